// A temporary directory for one test, and small file helpers.
#pragma once

#include <string>
#include <string_view>

namespace testsupport {

class TTempDir {
 public:
  TTempDir();
  ~TTempDir();
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;

  const std::string& Path() const { return path_; }
  // `name` inside the directory.
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

// A tmpfs mounted on a new directory `where` for one test (root only), and
// taken away again however the test ends.
class TTmpfsMount {
 public:
  // `options` as for mount -o, e.g. "size=64k".
  TTmpfsMount(const std::string& where, const std::string& options);
  ~TTmpfsMount();
  TTmpfsMount(const TTmpfsMount&) = delete;
  TTmpfsMount& operator=(const TTmpfsMount&) = delete;

  bool Mounted() const { return mounted_; }
  const std::string& Error() const { return error_; }  // why the mount failed
  const std::string& Path() const { return where_; }
  std::string operator/(std::string_view name) const { return where_ + "/" + std::string(name); }
  bool RemountReadOnly();

 private:
  std::string where_;
  std::string options_;
  bool mounted_ = false;
  std::string error_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, std::string_view bytes);
bool FileExists(const std::string& path);
// Random bytes from a fixed seed, so that a failure can be repeated.
std::string RandomBytes(std::size_t count, unsigned seed);

}  // namespace testsupport
