/*
 * Gives tests scratch storage and the bytes to fill it. Two classes tie a directory and a tmpfs
 * mount to an object's lifetime, created in the constructor and removed in the destructor. A
 * directory that cannot be made throws, while a failed mount only leaves its error text for the
 * test to query.
 */
#include "support/tempdir.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

TTempDir::TTempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/kzq-test-XXXXXX";
  // mkdtemp replaces the X's in place, so pattern holds the real name afterwards.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  // Tests may run the tool as an unprivileged user inside it.
  chmod(path_.c_str(), 0777);
}

TTempDir::~TTempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

TTmpfsMount::TTmpfsMount(const std::string& where, const std::string& options) : where_(where), options_(options) {
  if (mkdir(where_.c_str(), 0777) != 0) {
    error_ = std::strerror(errno);
    return;
  }
  mounted_ = mount("tmpfs", where_.c_str(), "tmpfs", 0, options_.c_str()) == 0;
  if (!mounted_) {
    error_ = std::strerror(errno);
    return;
  }
  // Done after mounting, so it changes the root of the tmpfs and not the directory beneath it.
  chmod(where_.c_str(), 0777);
}

TTmpfsMount::~TTmpfsMount() {
  // Detached, so that a descriptor left open cannot keep it.
  if (mounted_) umount2(where_.c_str(), MNT_DETACH);
  rmdir(where_.c_str());
}

bool TTmpfsMount::RemountReadOnly() {
  return mounted_ && mount("tmpfs", where_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, options_.c_str()) == 0;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  // A file that cannot be opened yields an empty string, as an empty file does.
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

bool FileExists(const std::string& path) {
  struct stat status;
  // lstat does not follow links, so a dangling symbolic link counts as existing.
  return lstat(path.c_str(), &status) == 0;
}

std::string RandomBytes(std::size_t count, unsigned seed) {
  // splitmix64, eight bytes a step: fast enough for inputs of many megabytes.
  std::uint64_t state = seed;
  std::string bytes(count, '\0');
  for (std::size_t i = 0; i < count; i += 8) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // The last step copies only what remains: for count 10, eight bytes and then two.
    std::memcpy(bytes.data() + i, &z, std::min<std::size_t>(8, count - i));
  }
  return bytes;
}

}  // namespace testsupport
