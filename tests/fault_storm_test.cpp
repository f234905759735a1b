// Fault signals sent by another process once a failure is being reported or
// the run has ended: the first failure's report arrives whole, with its exit
// status, and nothing goes to standard error. Bursts of signals at random
// moments of a long coding run; a signal sent while a report or the final
// flush is held in its write; and a signal the run step sends itself.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <sys/personality.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "framework/custapp.h"
#include "runtime/system.h"
#include "support/oracle.h"
#include "support/process.h"
#include "support/report_match.h"
#include "support/tempdir.h"

using namespace testsupport;

namespace {

using TClock = std::chrono::steady_clock;

// ---- What a signal turns into, and the coder's expected output ------------

struct TSignalKind {
  int number;
  const char* name;
  const char* className;
  const char* message;
};

// A sent SIGFPE finds the x87 status word clean, which reads as a division by zero.
constexpr TSignalKind kKinds[] = {
    {SIGSEGV, "SIGSEGV", "EAccessViolation", "Access violation"},
    {SIGBUS, "SIGBUS", "EAccessViolation", "Access violation"},
    {SIGILL, "SIGILL", "EAccessViolation", "Access violation"},
    {SIGFPE, "SIGFPE", "EDivByZero", "Division by zero"},
};

const TSignalKind& KindOf(int number) {
  for (const TSignalKind& kind : kKinds) {
    if (kind.number == number) return kind;
  }
  throw std::logic_error("not a fault signal");
}

// Control characters escaped, cut after `limit` bytes: for failure messages.
std::string Shown(const std::string& text, std::size_t limit = 160) {
  std::string shown = "\"";
  for (std::size_t i = 0; i < text.size() && i < limit; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      shown += "\\n";
    } else if (c < 0x20 || c >= 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      shown += escaped;
    } else {
      shown += static_cast<char>(c);
    }
  }
  shown += text.size() > limit ? "\"..." : "\"";
  return shown + " (" + std::to_string(text.size()) + " bytes)";
}

// ---- Watching the tool through /proc ---------------------------------------

std::string ProcFile(int pid, const char* name) { return "/proc/" + std::to_string(pid) + "/" + name; }

// Waits until `pid` sleeps in a write to `fd`, and gives that write's count;
// 0 when it ended first or never blocked.
unsigned long AwaitBlockedWrite(int pid, int fd) {
  const auto deadline = TClock::now() + std::chrono::seconds(20);
  while (TClock::now() < deadline && !Ended(pid)) {
    if (const auto write = BlockedWrite(pid); write && write->fd == fd) return write->count;
    usleep(100);
  }
  return 0;
}

// Whether `signalNumber` waits to be delivered to `pid`, sent to the process or to its thread.
bool SignalWaiting(int pid, int signalNumber) {
  const std::string status = ReadFile(ProcFile(pid, "status"));
  for (const char* field : {"\nSigPnd:", "\nShdPnd:"}) {
    const std::size_t at = status.find(field);
    if (at == std::string::npos) continue;
    const std::uint64_t mask = std::strtoull(status.c_str() + at + std::strlen(field), nullptr, 16);
    if (mask & (std::uint64_t{1} << (signalNumber - 1))) return true;
  }
  return false;
}

// Waits until the handler of `signalNumber` has been entered in `pid`: the
// write it interrupted has returned by then.
void AwaitDelivered(int pid, int signalNumber) {
  const auto deadline = TClock::now() + std::chrono::seconds(20);
  while (SignalWaiting(pid, signalNumber)) {
    if (TClock::now() >= deadline) {
      ADD_FAILURE() << "signal " << signalNumber << " was never delivered";
      return;
    }
    usleep(100);
  }
}

// Sleeps about `micros`, the last part spinning: a timed sleep overshoots by
// tens of microseconds, the size of the gaps that matter here.
void SleepMicros(long micros) {
  const auto end = TClock::now() + std::chrono::microseconds(micros);
  if (micros > 200) std::this_thread::sleep_for(std::chrono::microseconds(micros - 150));
  while (TClock::now() < end) {
  }
}

// In the child: the same addresses from run to run, so that a report can be
// compared with the one of a run without a signal.
void FixedAddresses() { personality(ADDR_NO_RANDOMIZE); }

// ---- 1. Bursts of signals while a large file is coded ---------------------

// A directory in memory where there is one: the coded file is written over
// and over, and a disk would make each run slower and its length erratic.
class TMemoryDir {
 public:
  TMemoryDir() {
    std::string pattern = "/dev/shm/kzq-storm-XXXXXX";
    if (access("/dev/shm", W_OK) == 0 && mkdtemp(pattern.data())) {
      path_ = pattern;
      owned_ = true;
    } else {
      fallBack_.emplace();
      path_ = fallBack_->Path();
    }
  }
  ~TMemoryDir() {
    std::error_code ignored;
    if (owned_) std::filesystem::remove_all(path_, ignored);
  }
  TMemoryDir(const TMemoryDir&) = delete;
  TMemoryDir& operator=(const TMemoryDir&) = delete;
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::optional<TTempDir> fallBack_;
  std::string path_;
  bool owned_ = false;
};

struct TBurst {
  std::vector<int> signals;     // in the order sent; those after the tool ended are dropped
  std::vector<long> gapMicros;  // before each signal after the first
  long startMicros = 0;         // after the output file appears
  TStream out = TStream::Pipe;
};

std::string Describe(const TBurst& burst, std::uint64_t seed, int index) {
  std::string text = "burst " + std::to_string(index) + " of seed " + std::to_string(seed) + ": stdout " +
                     (burst.out == TStream::Pipe ? "pipe" : burst.out == TStream::File ? "file" : "terminal") +
                     ", first signal " + std::to_string(burst.startMicros) + " us into the coding, then";
  for (std::size_t i = 0; i < burst.signals.size(); ++i) {
    if (i > 0) text += " +" + std::to_string(burst.gapMicros[i - 1]) + "us";
    text += std::string(" ") + KindOf(burst.signals[i]).name;
  }
  return text;
}

// Seeded, so that a failing schedule can be run again; KZQ_STORM_SEED picks another.
std::uint64_t StormSeed() {
  const char* chosen = std::getenv("KZQ_STORM_SEED");
  return chosen && *chosen ? std::strtoull(chosen, nullptr, 10) : 20240917;
}

class FaultStorm : public ::testing::Test {
 protected:
  // Large enough that a run codes for over ten milliseconds (several times
  // that under the sanitizers), so that a burst can start anywhere in it.
  static constexpr std::size_t kInputSize = std::size_t{16} << 20;

  void SetUp() override {
    input_ = RandomBytes(kInputSize, 41);
    // A length that no run of the coder is a multiple of: a run coded with
    // the key at the wrong place shows in the output.
    key_ = RandomBytes(97, 42);
    WriteFile(dir_ / "in", input_);
    WriteFile(dir_ / "key", key_);
    expected_ = ReferenceCode(true, input_, key_);
  }

  // Starts the tool and waits until it has created its output: the fault
  // handlers are installed by then, and the coding begins.
  std::optional<TClock::time_point> Start(TRunningProcess& tool) {
    const auto deadline = TClock::now() + std::chrono::seconds(30);
    struct stat status;
    while (stat((dir_ / "out").c_str(), &status) != 0) {
      if (Ended(tool.Pid()) || TClock::now() > deadline) return std::nullopt;
      usleep(20);
    }
    return TClock::now();
  }

  TLaunch Launch(TStream out) const {
    TLaunch launch;
    launch.args = {dir_ / "in", dir_ / "out", dir_ / "key", "/e"};
    launch.out = out;
    return launch;
  }

  // How long a run codes, from the output's creation to the end, without a signal.
  long MeasureCodingMicros() {
    unlink((dir_ / "out").c_str());
    TRunningProcess tool(Launch(TStream::Pipe));
    const auto started = Start(tool);
    if (!started) return 0;
    while (!Ended(tool.Pid())) usleep(100);
    const auto coding = std::chrono::duration_cast<std::chrono::microseconds>(TClock::now() - *started);
    const TRunResult result = tool.Wait();
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(CodedPrefixLength(dir_ / "out"), expected_.size()) << "the coded file differs without any signal";
    return static_cast<long>(coding.count());
  }

  // The length of the file at `path` when it is a prefix of the coded input.
  std::optional<std::size_t> CodedPrefixLength(const std::string& path) const {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::vector<char> chunk(1 << 20);
    std::size_t length = 0;
    bool prefix = true;
    ssize_t got;
    while (prefix && (got = read(fd, chunk.data(), chunk.size())) > 0) {
      const auto count = static_cast<std::size_t>(got);
      prefix = length + count <= expected_.size() && std::memcmp(chunk.data(), expected_.data() + length, count) == 0;
      length += count;
    }
    close(fd);
    if (!prefix) return std::nullopt;
    return length;
  }

  // Empty when the run ended as it may; else what was wrong.
  std::string Verdict(const TBurst& burst, const TRunResult& result) const {
    const std::optional<std::size_t> written = CodedPrefixLength(dir_ / "out");
    if (!written) return "the output file is not a prefix of the coded input";
    if (result.termSignal != 0) return "ended by signal " + std::to_string(result.termSignal);
    const std::string seen = "exit status " + std::to_string(result.exitCode) + ", stdout " + Shown(result.out) +
                             ", stderr " + Shown(result.err);
    if (!result.err.empty()) return seen;
    if (result.exitCode == 0) {
      if (!result.out.empty() || *written != expected_.size()) return seen + ", a completed run";
      return "";
    }
    if (result.exitCode != 1) return seen;
    // Each signal replaces the one still waiting for a check, so a mixed
    // burst may be reported as any of its kinds.
    std::string mismatch;
    for (int signalNumber : std::set<int>(burst.signals.begin(), burst.signals.end())) {
      const TSignalKind& kind = KindOf(signalNumber);
      const ::testing::AssertionResult report = IsFailureReport(result.out, kind.className, kind.message);
      if (report) return "";
      mismatch = report.message();
    }
    return seen + ": " + mismatch;
  }

  TMemoryDir dir_;
  std::string input_, key_, expected_;
};

// A second signal that arrives while the first one's failure is unwound or
// reported must neither reach standard error nor cut the report; one that
// arrives after the run step has ended must not drop the final flush. The
// gaps run from none to 3 ms; those of tens to hundreds of microseconds
// reach the report most often. A burst goes on until the tool has ended, so
// that it covers the unwinding, the report and the shutdown however long a
// busy machine makes them.
TEST_F(FaultStorm, BurstsWhileCodingEndInOneWholeReportOrACompletedRun) {
  const long coding = MeasureCodingMicros();
  ASSERT_GT(coding, 0) << "the tool did not start coding";
  const std::uint64_t seed = StormSeed();
  std::cout << "[          ] seed " << seed << " (KZQ_STORM_SEED), a run codes for " << coding << " us\n";
  RecordProperty("seed", std::to_string(seed));

  std::mt19937_64 random(seed);
  const auto uniform = [&random](long low, long high) {
    return std::uniform_int_distribution<long>(low, high)(random);
  };
  constexpr long kGapCeilings[] = {0, 30, 100, 300, 1000, 3000};
  constexpr TStream kOutputs[] = {TStream::Pipe, TStream::File, TStream::Terminal};
  constexpr int kBursts = 30;
  int failed = 0;
  for (int index = 0; index < kBursts; ++index) {
    // Every kind, and a mix, with every kind of standard output.
    TBurst burst;
    const std::size_t kind = static_cast<std::size_t>(index) % (std::size(kKinds) + 1);
    const long count = uniform(2, 32);
    const long gapCeiling = kGapCeilings[uniform(0, std::size(kGapCeilings) - 1)];
    for (long i = 0; i < count; ++i) {
      burst.signals.push_back(kind < std::size(kKinds) ? kKinds[kind].number
                                                       : kKinds[uniform(0, std::size(kKinds) - 1)].number);
      if (i > 0) burst.gapMicros.push_back(uniform(0, gapCeiling));
    }
    // Past the measured length too: the end of the coding, the final checks
    // and the shutdown are reached as well.
    burst.startMicros = uniform(0, coding + coding / 8);
    burst.out = kOutputs[index % std::size(kOutputs)];

    unlink((dir_ / "out").c_str());
    TRunningProcess tool(Launch(burst.out));
    if (!Start(tool)) {
      ADD_FAILURE() << Describe(burst, seed, index) << ": the tool ended before it created its output";
      continue;
    }
    SleepMicros(burst.startMicros);
    std::size_t sent = 0;
    while (sent < burst.signals.size() && !Ended(tool.Pid())) {
      if (sent > 0) SleepMicros(burst.gapMicros[sent - 1]);
      kill(tool.Pid(), burst.signals[sent++]);
    }
    burst.signals.resize(sent);
    const TRunResult result = tool.Wait();
    const std::string problem = Verdict(burst, result);
    if (!problem.empty()) {
      ++failed;
      ADD_FAILURE() << Describe(burst, seed, index) << ":\n  " << problem;
    }
  }
  EXPECT_EQ(failed, 0) << "of " << kBursts << " bursts";
}

// ---- 2 and 3. A signal sent while the report or the final flush is held ---

class HeldWrite : public ::testing::Test {
 protected:
  void SetUp() override { WriteFile(dir_ / "key", "secret"); }

  // Fails to open its input: reported as "File not found", exit status 1.
  TLaunch MissingInput(TStream out) const {
    TLaunch launch;
    launch.args = {dir_ / "missing", dir_ / "out", dir_ / "key", "/e"};
    launch.out = out;
    launch.inChild = FixedAddresses;
    return launch;
  }

  // What `launch` shows and ends with when no signal comes.
  static TRunResult Unsignalled(TLaunch launch) {
    launch.inChild = FixedAddresses;
    return RunTool(launch);
  }

  // Starts `launch`, waits until its write to standard output blocks and
  // checks that write's size, sends `signalNumber`, and lets the write go on
  // by `release` once the signal has interrupted it.
  static TRunResult SendWhileBlocked(const TLaunch& launch, unsigned long blockedCount, int signalNumber,
                                     const std::function<void(int pid)>& release) {
    TRunningProcess tool(launch);
    const unsigned long count = AwaitBlockedWrite(tool.Pid(), STDOUT_FILENO);
    EXPECT_EQ(count, blockedCount) << "the tool did not block in the write expected";
    kill(tool.Pid(), signalNumber);
    AwaitDelivered(tool.Pid(), signalNumber);
    if (release) release(tool.Pid());
    return tool.Wait();
  }

  TTempDir dir_;
};

// Lets a terminal stopped by TCOOFF write again, through the tool's own descriptor.
void ResumeTerminal(int pid) {
  const int fd = open(ProcFile(pid, "fd/1").c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(fd, 0) << "cannot open the tool's terminal";
  EXPECT_EQ(tcflow(fd, TCOON), 0);
  close(fd);
}

// On a terminal the report of a failed file operation is written from the
// exception handler, at its line end; the output is stopped, so that write
// waits there. A fault signal sent then comes after the failure was caught:
// it is not reported too, and the report goes out whole once the terminal
// writes again, with the failure's own status.
TEST_F(HeldWrite, FaultSentWhileAFailureIsReportedOnATerminalIsNotReported) {
  const TRunResult unsignalled = Unsignalled(MissingInput(TStream::Terminal));
  ASSERT_TRUE(IsFailureReport(unsignalled.out, "EInOutError", "File not found"));
  ASSERT_EQ(unsignalled.exitCode, 1);
  for (const TSignalKind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    TLaunch launch = MissingInput(TStream::Terminal);
    launch.inChild = [] {
      FixedAddresses();
      tcflow(STDOUT_FILENO, TCOOFF);
    };
    // The whole report, in its one write.
    const TRunResult result = SendWhileBlocked(launch, unsignalled.out.size(), kind.number, ResumeTerminal);
    EXPECT_EQ(result.out, unsignalled.out);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.termSignal, 0);
    EXPECT_EQ(result.exitCode, 1);
  }
}

// Standard output a pipe of one page with only `room` bytes free; nothing
// reads it until the test does.
std::function<void()> PipeWithRoom(std::size_t room) {
  return [room] {
    FixedAddresses();
    const int size = fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 4096);
    if (size < 0 || static_cast<std::size_t>(size) < room) _exit(125);
    const std::string filler(static_cast<std::size_t>(size) - room, 'f');
    if (write(STDOUT_FILENO, filler.data(), filler.size()) != static_cast<ssize_t>(filler.size())) _exit(125);
  };
}

// Off a terminal, what the buffer still holds is written by the final flush,
// after the run loop has ended; the pipe is full, so that write waits. A
// fault signal sent then has nothing left to interrupt: the rest arrives
// whole, and the exit status is the one the run ended with.
//  - The help screen: its 256-byte buffers, written from the run step, fill
//    the 512 bytes of room, and the final flush blocks on the rest. A signal
//    during those earlier writes would fail the run step itself, so it is
//    not sent then.
//  - The report of a failed file operation: it is written by the final
//    flush alone, so the pipe is left no room at all.
TEST_F(HeldWrite, FaultSentDuringTheFinalFlushLosesNothing) {
  const struct {
    const char* what;
    TLaunch launch;
    std::size_t room;
  } cases[] = {
      {"help screen", TLaunch{}, 512},
      {"report of a missing input", MissingInput(TStream::Pipe), 0},
  };
  for (const auto& row : cases) {
    const TRunResult unsignalled = Unsignalled(row.launch);
    ASSERT_GT(unsignalled.out.size(), row.room) << row.what;
    ASSERT_EQ(unsignalled.err, "") << row.what;
    for (const TSignalKind& kind : kKinds) {
      SCOPED_TRACE(std::string(row.what) + ", " + kind.name);
      TLaunch launch = row.launch;
      launch.inChild = PipeWithRoom(row.room);
      const TRunResult result = SendWhileBlocked(launch, unsignalled.out.size() - row.room, kind.number, {});
      const std::size_t filled = 4096 - row.room;
      ASSERT_GE(result.out.size(), filled);
      EXPECT_EQ(result.out.substr(0, filled), std::string(filled, 'f'));
      EXPECT_EQ(result.out.substr(filled), unsignalled.out);
      EXPECT_EQ(result.err, "");
      EXPECT_EQ(result.termSignal, 0);
      EXPECT_EQ(result.exitCode, unsignalled.exitCode);
    }
  }
}

// ---- 4. A fault signal the run step sends itself --------------------------

// Sent after the step's last check: it waits, and the step returns with it pending.
void (*g_sendFault)() = nullptr;

class TSelfSignalling : public custapp::TCustomApplication {
 public:
  TSelfSignalling() : TCustomApplication(nullptr) {
    // As the tool's application: a failure ends the run with status 1.
    SetStopOnException(true);
    SetExceptionExitCode(1);
  }
  void DoRun() override {
    g_sendFault();
    Terminate();
  }
};

void SelfSignallingProgram() {
  TSelfSignalling application;
  application.Run();
}

// Runs the program in a child process, its standard output and error pipes.
TRunResult RunInChild(void (*program)()) {
  TLaunch launch;
  launch.inChild = [program] {
    alarm(20);  // a run loop that never ends fails the test instead of hanging it
    char name[] = "self-signalling";
    char* argv[] = {name, nullptr};
    rtl::RunProgram(1, argv, program);
  };
  return RunTool(launch);
}

// No check follows the step's send: the fault is the step's failure all the
// same, reported once, with the failure's exit status.
TEST(SelfSentFault, AfterTheRunStepsLastCheckIsTheStepsFailure) {
  const struct {
    const char* what;
    void (*send)();
    const TSignalKind& kind;
  } cases[] = {
      {"raise SIGSEGV", [] { raise(SIGSEGV); }, KindOf(SIGSEGV)},
      {"kill SIGBUS", [] { kill(getpid(), SIGBUS); }, KindOf(SIGBUS)},
      {"sigqueue SIGILL", [] { sigqueue(getpid(), SIGILL, sigval{}); }, KindOf(SIGILL)},
      {"raise SIGFPE", [] { raise(SIGFPE); }, KindOf(SIGFPE)},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.what);
    g_sendFault = row.send;
    const TRunResult result = RunInChild(SelfSignallingProgram);
    EXPECT_TRUE(IsFailureReport(result.out, row.kind.className, row.kind.message));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.termSignal, 0);
    EXPECT_EQ(result.exitCode, 1);
  }
}

}  // namespace
