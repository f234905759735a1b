#include "runtime/bytefile.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <new>
#include <span>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "runtime/ioerror.h"
#include "runtime/signals.h"

namespace rtl {

namespace {

// The kernel's own value, so that the flag is visible in the open call.
constexpr int kOpenLargeFile = 0100000;
constexpr mode_t kCreateMode = 0666;

int AccessFlags(TFileMode mode) {
  switch (mode) {
    case TFileMode::ReadOnly: return O_RDONLY;
    case TFileMode::WriteOnly: return O_WRONLY;
    case TFileMode::ReadWrite: break;
  }
  return O_RDWR;
}

// The access mode is a field to be masked and compared, not a set of bits: O_RDONLY is 0 on Linux,
// so testing for it with `&` alone would never succeed.
TByteFile::TState StateFor(int flags) {
  switch (flags & O_ACCMODE) {
    case O_RDONLY: return TByteFile::TState::Input;
    case O_WRONLY: return TByteFile::TState::Output;
    default: return TByteFile::TState::InputOutput;
  }
}

int OpenRepeating(const char* name, int flags) {
  return RepeatSystemCall(TRepeat::OnInterrupt, [&] { return open(name, flags, kCreateMode); });
}

}  // namespace

// Forgets the old descriptor without closing it, so an open file must be closed before it is named
// again. Buffers already made are kept for reuse.
void TByteFile::NameByteFile(std::string_view name) {
  name_.assign(name);
  fd_ = -1;
  state_ = TState::Closed;
  recordSize_ = 0;
  head_ = tail_ = pending_ = 0;
}

void TByteFile::OpenForReading(TFileMode mode) {
  if (InOutRes != 0) return;
  // Non-blocking, so that a FIFO without a writer cannot hold the open.
  Open(AccessFlags(mode) | kOpenLargeFile | O_NONBLOCK);
  // Made here, so that reading allocates nothing.
  if (InOutRes == 0) EnsureBuffer(readBuffer_);
}

void TByteFile::CreateForWriting() {
  if (InOutRes != 0) return;
  Open(O_RDWR | O_CREAT | O_TRUNC | kOpenLargeFile);
}

void TByteFile::Open(int flags) {
  state_ = StateFor(flags);
  fd_ = -1;
  head_ = tail_ = pending_ = 0;
  int fd = OpenRepeating(name_.c_str(), flags);
  if (fd < 0 && errno == EROFS && (flags & O_ACCMODE) == O_RDWR) {
    flags = (flags & ~O_ACCMODE) | O_RDONLY;
    fd = OpenRepeating(name_.c_str(), flags);
  }
  if (fd >= 0 && ((flags & O_ACCMODE) != O_RDWR || (flags & O_NONBLOCK))) {
    // Write access would refuse a directory; read access must too.
    struct stat status;
    // The last test below also switches O_NONBLOCK off, as it was wanted for the open alone. Left
    // on, a FIFO with a writer but no data would answer EAGAIN and keep the loop in Fill spinning.
    int failure = 0;
    if (fstat(fd, &status) != 0) {  // NOLINT(bugprone-branch-clone): each branch keeps its own call's errno
      failure = errno;
    } else if (S_ISDIR(status.st_mode)) {
      failure = EISDIR;
    } else if ((flags & O_NONBLOCK) && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
      failure = errno;
    }
    if (failure != 0) {
      // The cause is put back into errno after the close, which may overwrite it, because
      // TranslateErrno reads it below.
      close(fd);
      fd = -1;
      errno = failure;
    }
  }
  if (fd < 0) {
    TranslateErrno(errno);
    state_ = TState::Closed;
  } else {
    fd_ = fd;
    InOutRes = 0;
  }
  recordSize_ = 1;
}

bool TByteFile::IsAtEnd() {
  if (InOutRes != 0) return false;
  if (state_ == TState::Closed) {
    InOutRes = 103;
    return false;
  }
  if (head_ < tail_) return false;
  struct stat status;
  if (fstat(fd_, &status) != 0) {
    TranslateErrno(errno);
    return false;
  }
  const off_t position = lseek(fd_, 0, SEEK_CUR);
  if (position < 0) {
    TranslateErrno(errno);
    return false;
  }
  return static_cast<std::int64_t>(status.st_size) <= static_cast<std::int64_t>(position);
}

void TByteFile::TBufferDelete::operator()(std::uint8_t* buffer) const {
  ::operator delete[](buffer, std::align_val_t{kBufferAlignment});
}

// Allocates without throwing, so that a lack of memory becomes the pending number 203 like other
// failures here. A buffer that exists is left as it is.
bool TByteFile::EnsureBuffer(TBuffer& buffer) {
  if (!buffer) {
    buffer.reset(static_cast<std::uint8_t*>(
        ::operator new[](kBufferSize, std::align_val_t{kBufferAlignment}, std::nothrow)));
  }
  if (!buffer) InOutRes = 203;
  return buffer != nullptr;
}

bool TByteFile::Fill() {
  if (!EnsureBuffer(readBuffer_)) return false;
  const ssize_t got = RepeatSystemCall(TRepeat::OnInterruptOrWouldBlock,
                                       [&] { return read(fd_, readBuffer_.get(), kBufferSize); });
  head_ = 0;
  tail_ = got > 0 ? static_cast<std::size_t>(got) : 0;
  // Every read that brings no byte, for whatever cause, is read past end.
  InOutRes = got > 0 ? 0 : 100;
  return got > 0;
}

// `byte` keeps its old value on failure. A closed file gives 103, one open without read access
// 104.
void TByteFile::ReadNextByte(std::uint8_t& byte) {
  if (InOutRes != 0) return;
  if (!CanRead()) {
    InOutRes = state_ == TState::Closed ? 103 : 104;
    return;
  }
  if (head_ == tail_ && !Fill()) return;
  byte = readBuffer_[head_++];
}

std::span<std::uint8_t> TByteFile::ReadNextBytes() {
  if (InOutRes != 0) return {};
  if (!CanRead()) {
    InOutRes = state_ == TState::Closed ? 103 : 104;
    return {};
  }
  if (head_ == tail_ && !Fill()) return {};
  const std::span<std::uint8_t> run(readBuffer_.get() + head_, tail_ - head_);
  head_ = tail_;
  return run;
}

bool TByteFile::WriteAll(const std::uint8_t* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t written =
        RepeatSystemCall(TRepeat::OnInterruptOrWouldBlock, [&] { return write(fd_, bytes, count); });
    if (written < 0) {
      TranslateErrno(errno);
      return false;
    }
    if (written == 0) {
      // No progress and no error: the device takes no more.
      InOutRes = 101;
      return false;
    }
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
  InOutRes = 0;
  return true;
}

bool TByteFile::FlushPending() {
  if (pending_ == 0) return true;
  const std::size_t pending = pending_;
  pending_ = 0;
  return WriteAll(writeBuffer_.get(), pending);
}

void TByteFile::WriteNextByte(std::uint8_t byte) {
  if (InOutRes != 0) return;
  if (!CanWrite()) {
    InOutRes = state_ == TState::Closed ? 103 : 105;
    return;
  }
  if (!EnsureBuffer(writeBuffer_)) return;
  // A full buffer is written only when another byte arrives, so the last bytes reach the file
  // through CloseByteFile or WriteNextBytes.
  if (pending_ == kBufferSize && !FlushPending()) return;
  writeBuffer_[pending_++] = byte;
  InOutRes = 0;
}

void TByteFile::WriteNextBytes(std::span<const std::uint8_t> bytes) {
  if (InOutRes != 0) return;
  if (!CanWrite()) {
    InOutRes = state_ == TState::Closed ? 103 : 105;
    return;
  }
  if (!FlushPending()) return;
  WriteAll(bytes.data(), bytes.size());
}

void TByteFile::CloseByteFile() {
  if (InOutRes != 0) return;
  if (state_ == TState::Closed) {
    InOutRes = 103;
    return;
  }
  const bool flushed = !CanWrite() || FlushPending();
  // On Linux the descriptor is released even when close reports EINTR, so
  // it is neither repeated nor taken as a failure.
  if (close(fd_) != 0 && errno != EINTR && flushed) TranslateErrno(errno);
  fd_ = -1;
  state_ = TState::Closed;
}

// Device and inode together identify a file, so a hard link, a symbolic link or another spelling
// of the path also matches. A failing call gives false and leaves InOutRes alone.
bool TByteFile::IsSameRegularFile(const std::string& name) const {
  struct stat mine;
  struct stat other;
  if (fd_ < 0 || fstat(fd_, &mine) != 0 || stat(name.c_str(), &other) != 0) return false;
  return S_ISREG(other.st_mode) && mine.st_dev == other.st_dev && mine.st_ino == other.st_ino;
}

}  // namespace rtl
