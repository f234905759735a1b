// Buffered text output on a standard descriptor.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace rtl {

class TTextFile {
 public:
  static constexpr std::size_t kBufferSize = 256;

  // Binds the file to `fd`. Whether it is a terminal is decided here, once.
  // A descriptor that is not open now is never written: a file opened later
  // may receive its number.
  void Assign(int fd);

  // Both leave the input/output error number: 101 when a write of the
  // buffer failed or fell short. They do nothing while a number is pending.
  void WriteText(std::string_view text);
  void WriteLineEnd();

  // Writes out what the buffer holds; the caller decides whether the outcome matters.
  void Flush();

  bool IsTerminal() const { return terminal_; }

 private:
  void Place(std::string_view bytes);
  void WriteBuffer();

  int fd_ = -1;
  bool openAtStart_ = false;
  bool terminal_ = false;
  std::size_t fill_ = 0;
  std::array<char, kBufferSize> buffer_{};
};

TTextFile& StdOut();
TTextFile& StdErr();

}  // namespace rtl
