/*
 * Collects text in a 256-byte buffer and writes it out when more arrives than fits, at a line end
 * on a terminal, or on Flush. Assign comes first, since without it nothing reaches a descriptor. A
 * failed write leaves 101 in InOutRes, which stops WriteText and WriteLineEnd but not Flush.
 */
#include "runtime/textfile.h"

#include <cerrno>
#include <cstring>
#include <string_view>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "runtime/ioerror.h"
#include "runtime/signals.h"

namespace rtl {

void TTextFile::Assign(int fd) {
  fd_ = fd;
  fill_ = 0;
  termios attributes;
  terminal_ = ioctl(fd, TCGETS, &attributes) == 0;
  openAtStart_ = terminal_ || errno != EBADF;
}

void TTextFile::WriteText(std::string_view text) {
  if (InOutRes != 0) return;
  Place(text);
}

void TTextFile::WriteLineEnd() {
  if (InOutRes != 0) return;
  Place("\n");
  if (terminal_) WriteBuffer();
}

void TTextFile::Flush() { WriteBuffer(); }

void TTextFile::Place(std::string_view bytes) {
  // With 250 bytes held and 10 given, 6 fill the buffer and go out and 4 stay; an exact fit waits.
  while (bytes.size() > kBufferSize - fill_) {
    const std::size_t room = kBufferSize - fill_;
    std::memcpy(buffer_.data() + fill_, bytes.data(), room);
    fill_ = kBufferSize;
    bytes.remove_prefix(room);
    WriteBuffer();
  }
  std::memcpy(buffer_.data() + fill_, bytes.data(), bytes.size());
  fill_ += bytes.size();
}

void TTextFile::WriteBuffer() {
  if (fill_ == 0) return;
  ssize_t written = -1;
  if (openAtStart_) {
    written = RepeatSystemCall(TRepeat::OnInterruptOrWouldBlock, [&] { return write(fd_, buffer_.data(), fill_); });
  }
  // Unwritten bytes are dropped, never tried again.
  if (written != static_cast<ssize_t>(fill_)) InOutRes = 101;
  fill_ = 0;
}

TTextFile& StdOut() {
  static TTextFile file;
  return file;
}

TTextFile& StdErr() {
  static TTextFile file;
  return file;
}

}  // namespace rtl
