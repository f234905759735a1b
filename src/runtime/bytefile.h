// Files read or written as a sequence of bytes, buffered inside.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace rtl {

enum class TFileMode { ReadOnly, WriteOnly, ReadWrite };

// The access with which OpenForReading opens a file unless told otherwise:
// the key and the input are only read.
inline constexpr TFileMode kDefaultFileMode = TFileMode::ReadOnly;

// Every operation but naming leaves the input/output error number (0 on
// success) and does nothing while a number is pending; the caller runs the
// input/output check straight after each one.
class TByteFile {
 public:
  enum class TState { Closed, Input, Output, InputOutput };
  static constexpr std::size_t kBufferSize = std::size_t{128} * 1024;

  TByteFile() = default;
  TByteFile(const TByteFile&) = delete;
  TByteFile& operator=(const TByteFile&) = delete;
  ~TByteFile() = default;  // a file left open is closed by the end of the process

  // The whole name is kept: a shortened one would name another file.
  void NameByteFile(std::string_view name);
  void OpenForReading(TFileMode mode = kDefaultFileMode);
  void CreateForWriting();
  // True when the position has reached the size (fstat against lseek),
  // asked only once the bytes already buffered are used up.
  bool IsAtEnd();
  void ReadNextByte(std::uint8_t& byte);
  void WriteNextByte(std::uint8_t byte);
  void CloseByteFile();

  // The next run of buffered bytes, at least one; they are the caller's to
  // change until the next read. A read that brings no byte leaves 100.
  std::span<std::uint8_t> ReadNextBytes();
  // Writes `bytes` through, after any bytes that WriteNextByte buffered.
  void WriteNextBytes(std::span<const std::uint8_t> bytes);

  // Whether `name` refers to the regular file that this open file is.
  bool IsSameRegularFile(const std::string& name) const;

  const std::string& Name() const { return name_; }
  TState State() const { return state_; }
  int Descriptor() const { return fd_; }
  std::int64_t RecordSize() const { return recordSize_; }

 private:
  void Open(int flags);
  // Runs start on a page boundary: the kernel copies whole pages to and from
  // the page cache markedly faster when the user side is aligned with them.
  static constexpr std::size_t kBufferAlignment = 4096;
  struct TBufferDelete {
    void operator()(std::uint8_t* buffer) const;
  };
  using TBuffer = std::unique_ptr<std::uint8_t[], TBufferDelete>;

  bool EnsureBuffer(TBuffer& buffer);
  bool Fill();
  bool WriteAll(const std::uint8_t* bytes, std::size_t count);
  bool FlushPending();
  bool CanRead() const { return state_ == TState::Input || state_ == TState::InputOutput; }
  bool CanWrite() const { return state_ == TState::Output || state_ == TState::InputOutput; }

  std::string name_;
  int fd_ = -1;
  TState state_ = TState::Closed;
  std::int64_t recordSize_ = 0;
  // The read buffer is made at open, so that reading allocates nothing; the
  // write buffer at the first WriteNextByte, since runs are written through.
  TBuffer readBuffer_;
  std::size_t head_ = 0;  // next unread byte
  std::size_t tail_ = 0;  // end of the bytes read ahead
  TBuffer writeBuffer_;
  std::size_t pending_ = 0;  // bytes WriteNextByte buffered, not yet written
};

}  // namespace rtl
