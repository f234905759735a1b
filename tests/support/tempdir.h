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

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, std::string_view bytes);
bool FileExists(const std::string& path);
// Random bytes from a fixed seed, so that a failure can be repeated.
std::string RandomBytes(std::size_t count, unsigned seed);

}  // namespace testsupport
