// The built tool coding real files: round trips, the combining edges, the
// key's cycle, the three files' roles, order and modes, long names, growing
// and large inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <string>
#include <utility>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/oracle.h"
#include "support/process.h"
#include "support/report_match.h"
#include "support/strace.h"
#include "support/tempdir.h"

using namespace testsupport;

namespace {

TRunResult Code(bool encode, const std::string& input, const std::string& output, const std::string& key) {
  return RunTool({input, output, key, encode ? "/e" : "/d"});
}

// ---------------------------------------------------------------------------

class Coder : public ::testing::Test {
 protected:
  TTempDir dir_;
  std::string key_ = dir_ / "key";
  std::string in_ = dir_ / "input";
  std::string out_ = dir_ / "output";
};

TEST_F(Coder, CombinesAtTheEdgesOfTheSumAndTheDifference) {
  struct TRow {
    int b, k, encoded, decoded;
  };
  const TRow rows[] = {
      {200, 55, 255, 145},  // sum 255
      {200, 56, 0, 144},    // sum 256
      {255, 255, 254, 0},   // sum 510, difference 0
      {0, 1, 1, 255},       // difference -1
      {0, 255, 255, 1},     // difference -255
      {255, 0, 255, 255},
      {0, 0, 0, 0},
      {1, 255, 0, 2},
      {127, 128, 255, 255},
  };
  std::string input, key, encoded, decoded;
  for (const TRow& row : rows) {
    input.push_back(static_cast<char>(row.b));
    key.push_back(static_cast<char>(row.k));
    encoded.push_back(static_cast<char>(row.encoded));
    decoded.push_back(static_cast<char>(row.decoded));
  }
  // Three rounds of the key, so that each edge is met again after it wraps.
  WriteFile(in_, input + input + input);
  WriteFile(key_, key);
  EXPECT_TRUE(IsCompleted(Code(true, in_, out_, key_)));
  EXPECT_EQ(ReadFile(out_), encoded + encoded + encoded);
  EXPECT_TRUE(IsCompleted(Code(false, in_, out_, key_)));
  EXPECT_EQ(ReadFile(out_), decoded + decoded + decoded);
}

TEST_F(Coder, RoundTripsForKeysOfManyLengthsAndInputsAroundTheirMultiplesAndTheRunSize) {
  constexpr std::size_t kRun = 128 * 1024;
  struct TRow {
    std::size_t keyLength, inputLength;
  };
  const TRow rows[] = {
      {1, 1},          {1, 1000},           {2, 3},
      {3, kRun},       {7, 7000},           {7, 7001},
      {7, 6999},       {255, kRun - 1},     {256, kRun + 1},
      {4093, 2 * kRun}, {4093, 2 * kRun + 1}, {kRun, 2 * kRun},
      {kRun - 1, 2 * kRun + 1}, {kRun + 1, 3 * kRun - 1}, {1000000, 999999},
      {1000000, 1000000}, {1000000, 2000003}, {999999, 2000000},
  };
  unsigned seed = 1;
  for (const TRow& row : rows) {
    SCOPED_TRACE("key " + std::to_string(row.keyLength) + ", input " + std::to_string(row.inputLength));
    const std::string key = RandomBytes(row.keyLength, seed++);
    const std::string input = RandomBytes(row.inputLength, seed++);
    WriteFile(key_, key);
    WriteFile(in_, input);
    const std::string coded = dir_ / "coded";
    const std::string back = dir_ / "back";
    for (bool encodeFirst : {true, false}) {
      EXPECT_TRUE(IsCompleted(Code(encodeFirst, in_, coded, key_)));
      EXPECT_TRUE(ReadFile(coded) == ReferenceCode(encodeFirst, input, key)) << "coded bytes differ";
      EXPECT_TRUE(IsCompleted(Code(!encodeFirst, coded, back, key_)));
      EXPECT_TRUE(ReadFile(back) == input) << "not given back";
    }
  }
}

TEST_F(Coder, AKeyLongerThanTheInputIsUsedFromItsStart) {
  const std::string key = RandomBytes(1000000, 11);
  WriteFile(key_, key);
  WriteFile(in_, "short");
  EXPECT_TRUE(IsCompleted(Code(true, in_, out_, key_)));
  EXPECT_EQ(ReadFile(out_), ReferenceCode(true, "short", key));
}

TEST_F(Coder, TheKeyFileMayBeTheOutputOrTheInput) {
  const std::string key = RandomBytes(5, 12);
  const std::string input = RandomBytes(12, 13);

  // Read whole and closed before the output replaces it.
  WriteFile(key_, key);
  WriteFile(in_, input);
  EXPECT_TRUE(IsCompleted(Code(true, in_, key_, key_)));
  EXPECT_EQ(ReadFile(key_), ReferenceCode(true, input, key));

  WriteFile(key_, key);
  EXPECT_TRUE(IsCompleted(Code(false, key_, out_, key_)));
  EXPECT_EQ(ReadFile(out_), std::string(5, '\0'));
  EXPECT_TRUE(IsCompleted(Code(true, key_, out_, key_)));
  EXPECT_EQ(ReadFile(out_), ReferenceCode(true, key, key));
  EXPECT_EQ(ReadFile(key_), key);
}

TEST_F(Coder, AnEmptyInputGivesAnEmptyOutput) {
  WriteFile(key_, "k");
  WriteFile(in_, "");
  for (const std::string& input : {in_, std::string("/dev/null"), std::string("/dev/zero")}) {
    SCOPED_TRACE(input);
    EXPECT_TRUE(IsCompleted(Code(true, input, out_, key_)));
    ASSERT_TRUE(FileExists(out_));
    EXPECT_EQ(ReadFile(out_), "");
    unlink(out_.c_str());
  }
  WriteFile(out_, "earlier contents");
  EXPECT_TRUE(IsCompleted(Code(false, in_, out_, key_)));
  EXPECT_EQ(ReadFile(out_), "") << "an existing output is cut to nothing";
}

TEST_F(Coder, ANewOutputGetsTheUmaskedModeAndAnExistingOneKeepsItsOwn) {
  WriteFile(key_, "key");
  WriteFile(in_, "input");
  for (mode_t mask : {022, 077, 0}) {
    SCOPED_TRACE("umask " + std::to_string(mask));
    unlink(out_.c_str());
    TLaunch launch;
    launch.args = {in_, out_, key_, "/e"};
    launch.inChild = [mask] { umask(mask); };
    EXPECT_TRUE(IsCompleted(RunTool(launch)));
    struct stat status;
    ASSERT_EQ(stat(out_.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0666 & ~mask);
  }
  WriteFile(out_, "a longer earlier output");
  ASSERT_EQ(chmod(out_.c_str(), 0640), 0);
  TLaunch launch;
  launch.args = {in_, out_, key_, "/e"};
  launch.inChild = [] { umask(0); };
  EXPECT_TRUE(IsCompleted(RunTool(launch)));
  struct stat status;
  ASSERT_EQ(stat(out_.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_EQ(ReadFile(out_), ReferenceCode(true, "input", "key"));
}

TEST_F(Coder, NamesOf255BytesAndPathsLongerThanThatAreUsedWhole) {
  const std::string key = RandomBytes(9, 14);
  const std::string input = RandomBytes(100, 15);
  // Components of 200 bytes each: a path cut at 255 bytes names another file.
  const std::string deep = dir_ / std::string(200, 'd');
  ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
  struct TRow {
    std::string key, input, output;
  };
  const TRow rows[] = {
      {dir_ / std::string(255, 'k'), dir_ / std::string(255, 'i'), dir_ / std::string(255, 'o')},
      {deep + "/" + std::string(200, 'k'), deep + "/" + std::string(200, 'i'), deep + "/" + std::string(200, 'o')},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(std::to_string(row.key.size()) + "-byte paths");
    WriteFile(row.key, key);
    WriteFile(row.input, input);
    EXPECT_TRUE(IsCompleted(Code(true, row.input, row.output, row.key)));
    EXPECT_EQ(ReadFile(row.output), ReferenceCode(true, input, key));
  }
}

// ---------------------------------------------------------------------------
// Outputs read through a FIFO, so that the test sees the bytes as they are
// written, and the tool waits for the test while the pipe is full.

class TFifo {
 public:
  explicit TFifo(const std::string& path) {
    if (mkfifo(path.c_str(), 0600) != 0) return;
    fd_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  }
  ~TFifo() {
    if (fd_ >= 0) close(fd_);
  }
  int Fd() const { return fd_; }
  int SetCapacity(int bytes) { return fcntl(fd_, F_SETPIPE_SZ, bytes); }

  // Waits until `bytes` are in the pipe, or the process `pid` has ended.
  bool WaitUntilHolding(int bytes, pid_t pid) {
    for (;;) {
      int held = 0;
      if (ioctl(fd_, FIONREAD, &held) != 0) return false;
      if (held >= bytes) return true;
      siginfo_t info{};
      if (waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) return false;
      poll(nullptr, 0, 1);
    }
  }

  // Waits until the process `pid` has opened the FIFO and written to it,
  // and makes reads wait for more; false when it ended before.
  bool StartReading(pid_t pid) {
    // Before the first writer comes, a read would see the end at once.
    if (!WaitUntilHolding(1, pid)) return false;
    return fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK) == 0;
  }

  // What a read(2) gives: 0 once every writer has gone.
  ssize_t Read(char* into, std::size_t count) {
    ssize_t got;
    do got = read(fd_, into, count);
    while (got < 0 && errno == EINTR);
    return got;
  }

  // Passes up to `count` bytes to `sink` without copying them here.
  ssize_t Skip(std::size_t count, int sink) {
    ssize_t moved;
    do moved = splice(fd_, nullptr, sink, nullptr, count, 0);
    while (moved < 0 && errno == EINTR);
    return moved;
  }

  // Once `pid` writes, reads until every writer has gone, handing each chunk to `take`.
  template <typename TTake>
  void ReadToEnd(pid_t pid, TTake take) {
    if (!StartReading(pid)) return;
    std::vector<char> chunk(1 << 16);
    for (;;) {
      const ssize_t got = Read(chunk.data(), chunk.size());
      if (got <= 0) return;
      take(chunk.data(), static_cast<std::size_t>(got));
    }
  }

 private:
  int fd_ = -1;
};

TEST_F(Coder, AnInputThatGrowsWhileItIsCodedIsReadToItsNewEnd) {
  const std::string key = RandomBytes(5, 16);
  const std::string first = RandomBytes(16384, 17);
  const std::string more = RandomBytes(5000, 18);
  WriteFile(key_, key);
  WriteFile(in_, first);
  TFifo fifo(out_);
  ASSERT_GE(fifo.Fd(), 0);
  const int capacity = fifo.SetCapacity(4096);
  ASSERT_GT(capacity, 0);
  ASSERT_LT(static_cast<std::size_t>(capacity), first.size());

  TLaunch launch;
  launch.args = {in_, out_, key_, "/e"};
  TRunningProcess tool(launch);
  // With the pipe full the tool waits inside the write of the first bytes,
  // which it has read before: the end of the input has not been asked since.
  ASSERT_TRUE(fifo.WaitUntilHolding(capacity, tool.Pid()));
  const int appender = open(in_.c_str(), O_WRONLY | O_APPEND);
  ASSERT_EQ(write(appender, more.data(), more.size()), static_cast<ssize_t>(more.size()));
  close(appender);
  std::string output;
  fifo.ReadToEnd(tool.Pid(), [&](const char* bytes, std::size_t count) { output.append(bytes, count); });
  EXPECT_TRUE(IsCompleted(tool.Wait()));
  EXPECT_TRUE(output == ReferenceCode(true, first + more, key)) << output.size() << " bytes";
}

TEST_F(Coder, ASparseInputOver2GiBIsCodedToItsEnd) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "coding 2 GiB is too slow under the sanitizers";
#endif
  constexpr off_t k2GiB = off_t{1} << 31;
  constexpr off_t kMiB = 1 << 20;
  const off_t size = k2GiB + 3 * 65536 + 5;
  // 2^31 is no multiple of the key's length, so the key's place across the
  // boundary counts.
  const std::string key = RandomBytes(4097, 19);
  const off_t keyLength = static_cast<off_t>(key.size());
  const std::string across = RandomBytes(100000, 20);
  const off_t acrossAt = k2GiB - 50000;
  const std::string tail = RandomBytes(1000, 21);
  const off_t tailAt = size - 1000;
  WriteFile(key_, key);
  // Holes read fastest from a tmpfs, where they take no room either; the
  // disk does too, only slower.
  TTmpfsMount tmpfs(dir_ / "tmpfs", "size=16m");
  const std::string input = tmpfs.Mounted() ? tmpfs / "input" : in_;
  {
    const int fd = open(input.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    const bool made = ftruncate(fd, size) == 0 &&
                      pwrite(fd, across.data(), across.size(), acrossAt) == static_cast<ssize_t>(across.size()) &&
                      pwrite(fd, tail.data(), tail.size(), tailAt) == static_cast<ssize_t>(tail.size());
    close(fd);
    if (!made) GTEST_SKIP() << "no sparse file of " << size << " bytes here: " << std::strerror(errno);
  }
  // The coded bytes from offset `at` on, `count` of them: the input there is
  // zeros but where `across` and `tail` were written.
  auto expectedAt = [&](off_t at, std::size_t count) {
    std::string plain(count, '\0');
    for (const auto& [bytes, from] : {std::pair{&across, acrossAt}, std::pair{&tail, tailAt}}) {
      const off_t begin = std::max(at, from);
      const off_t end = std::min(at + static_cast<off_t>(count), from + static_cast<off_t>(bytes->size()));
      if (begin < end) plain.replace(begin - at, end - begin, *bytes, begin - from, end - begin);
    }
    return ReferenceCode(true, plain, key, static_cast<std::size_t>(at % keyLength));
  };
  // The output is looked at byte for byte at its start, across 2 GiB and at
  // its end; the zeros between only pass through, so the test stays quick.
  auto looked = [&](off_t n) {
    return n < kMiB || (n >= acrossAt - kMiB && n < acrossAt + static_cast<off_t>(across.size()) + kMiB) ||
           n >= tailAt - kMiB;
  };
  TFifo fifo(out_);
  ASSERT_GE(fifo.Fd(), 0);
  const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(devNull, 0);
  TLaunch launch;
  launch.args = {input, out_, key_, "/e"};
  TRunningProcess tool(launch);
  off_t received = 0;
  off_t firstWrong = -1;
  if (fifo.StartReading(tool.Pid())) {
    std::vector<char> chunk(kMiB);
    for (;;) {
      if (!looked(received)) {
        const off_t next = received < acrossAt ? acrossAt - kMiB : tailAt - kMiB;
        const ssize_t moved = fifo.Skip(static_cast<std::size_t>(std::min(next - received, kMiB)), devNull);
        if (moved <= 0) break;
        received += moved;
        continue;
      }
      const ssize_t got = fifo.Read(chunk.data(), chunk.size());
      if (got <= 0) break;
      const std::string expected = expectedAt(received, static_cast<std::size_t>(got));
      const auto wrong = std::mismatch(expected.begin(), expected.end(), chunk.begin()).first;
      if (firstWrong < 0 && wrong != expected.end()) firstWrong = received + (wrong - expected.begin());
      received += got;
    }
  }
  close(devNull);
  EXPECT_TRUE(IsCompleted(tool.Wait()));
  EXPECT_EQ(received, size);
  EXPECT_EQ(firstWrong, -1) << "first wrong byte at offset " << firstWrong;
}

// ---------------------------------------------------------------------------

// One traced system call on one of the three files.
struct TCall {
  std::string name;  // read, write, openat, close, ...
  char file;         // 'k', 'i' or 'o'
  std::string line;
};

std::vector<TCall> TracedCalls(const std::string& log, const std::string& key, const std::string& input,
                               const std::string& output) {
  std::vector<TCall> calls;
  for (const TTraceLine& traced : ParseTrace(log)) {
    const std::string& line = traced.text;
    // The first file the call names is the one it works on.
    std::size_t best = std::string::npos;
    char file = 0;
    for (const auto& [path, tag] : {std::pair{key, 'k'}, std::pair{input, 'i'}, std::pair{output, 'o'}}) {
      for (const std::string& form : {"<" + path + ">", "\"" + path + "\""}) {
        const std::size_t at = line.find(form);
        if (at < best) {
          best = at;
          file = tag;
        }
      }
    }
    if (file) calls.push_back({traced.name, file, line});
  }
  return calls;
}

TEST_F(Coder, UsesTheThreeFilesInTheirOrderAndWritesEachRunBeforeTheNextRead) {
  if (!StraceWorks()) GTEST_SKIP() << "strace is not installed or may not trace here";
  const std::string key = RandomBytes(200000, 21);   // two runs of the key
  const std::string input = RandomBytes(300000, 22);  // three runs of the input
  WriteFile(key_, key);
  WriteFile(in_, input);
  for (bool encode : {true, false}) {
    SCOPED_TRACE(encode ? "encode" : "decode");
    unlink(out_.c_str());
    const std::string log = dir_ / "trace";
    TLaunch launch;
    launch.wrapper = {"strace", "-f", "-y", "-o", log, "-P", key_, "-P", in_, "-P", out_, "--"};
    launch.args = {in_, out_, key_, encode ? "/e" : "/d"};
    EXPECT_TRUE(IsCompleted(RunTool(launch)));
    EXPECT_TRUE(ReadFile(out_) == ReferenceCode(encode, input, key));

    const std::vector<TCall> calls = TracedCalls(ReadFile(log), key_, in_, out_);
    std::string sequence;  // one letter per call: the file, upper case for reads and writes
    for (const TCall& call : calls) {
      const bool transfer = call.name == "read" || call.name == "write";
      const bool open = call.name == "openat" || call.name == "open";
      if (call.name == "close") sequence += std::string("c") + call.file;
      if (open) sequence += std::string("o") + call.file;
      if (transfer) sequence += std::string(call.name == "read" ? "R" : "W") + call.file;
      if (call.name == "lseek") sequence += std::string("e") + call.file;  // the end-of-file test
    }
    // Key: opened, end tested before each of its two reads and once more at
    // its end, closed; then the input opened and the output created; then
    // each run of the input read after an end test and written before the
    // next end test; the output closed first, then the input.
    EXPECT_EQ(sequence,
              "ok" "ekRk" "ekRk" "ek" "ck"
              "oi" "oo"
              "eiRiWo" "eiRiWo" "eiRiWo" "ei"
              "co" "ci");

    for (const TCall& call : calls) {
      if (call.name != "openat" && call.name != "open") continue;
      if (call.file == 'o') {
        EXPECT_NE(call.line.find("O_RDWR|O_CREAT|O_TRUNC|O_LARGEFILE, 0666)"), std::string::npos) << call.line;
      } else {
        EXPECT_NE(call.line.find("O_RDONLY|O_NONBLOCK|O_LARGEFILE)"), std::string::npos) << call.line;
      }
    }
    // The flag that keeps a FIFO from holding the open is taken off at once.
    int cleared = 0;
    for (const TCall& call : calls) {
      if (call.name == "fcntl" && call.line.find("F_SETFL") != std::string::npos) {
        EXPECT_EQ(call.line.find("O_NONBLOCK"), std::string::npos) << call.line;
        ++cleared;
      }
    }
    EXPECT_EQ(cleared, 2);
  }
}

TEST_F(Coder, MemoryStaysTheSameWhateverTheInputsLength) {
  WriteFile(key_, RandomBytes(1000000, 23));
  // Written a MiB at a time: the child's peak counts the test's own memory
  // from before the exec, which must not grow with the input.
  const std::string mebibyte = RandomBytes(1 << 20, 24);
  long peak[2] = {0, 0};
  const int mebibytes[2] = {1, 64};
  for (int i = 0; i < 2; ++i) {
    {
      std::ofstream input(in_, std::ios::binary | std::ios::trunc);
      for (int m = 0; m < mebibytes[i]; ++m) input.write(mebibyte.data(), static_cast<std::streamsize>(mebibyte.size()));
      ASSERT_TRUE(input.good());
    }
    const TRunResult result = Code(true, in_, out_, key_);
    EXPECT_TRUE(IsCompleted(result));
    peak[i] = result.maxRssKiB;
  }
  EXPECT_LT(peak[1] - peak[0], 4096) << "KiB more for an input 64 times as long: " << peak[0] << " then " << peak[1];
}

}  // namespace
