// Processor-fault signals: real faults and sent signals turned into
// exceptions in-process, and the built tool's answer to signals sent while it
// is held inside a long run.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "runtime/ioerror.h"
#include "runtime/raise.h"
#include "runtime/signals.h"
#include "support/fault_fixture.h"
#include "support/process.h"
#include "support/report_match.h"
#include "support/tempdir.h"

using namespace testsupport;

namespace {

// Each routine faults at its first instruction, so the error address to
// expect is the routine's own. In assembly, so that the sanitizers' checks
// cannot pre-empt the fault.
asm(R"(
  .text
  .globl kzq_read_at
  .type kzq_read_at, @function
kzq_read_at:                 # the byte at rdi
  .cfi_startproc
  movzbl (%rdi), %eax
  ret
  .cfi_endproc
  .size kzq_read_at, .-kzq_read_at

  .globl kzq_illegal
  .type kzq_illegal, @function
kzq_illegal:
  .cfi_startproc
  ud2
  ret
  .cfi_endproc
  .size kzq_illegal, .-kzq_illegal
)");

extern "C" {
int kzq_read_at(const void* address);
void kzq_illegal();
}

std::uint64_t AddressOf(const void* code) { return reinterpret_cast<std::uint64_t>(code); }

// The fault handlers with the start-up settings, as the tool runs.
class FaultSignals : public TFaultHandlersTest {};

TEST_F(FaultSignals, HandlersTakeSignalInformationAndNothingElse) {
  for (int signalNumber : kSignals) {
    struct sigaction action {};
    sigaction(signalNumber, nullptr, &action);
    SCOPED_TRACE(strsignal(signalNumber));
    EXPECT_TRUE(action.sa_flags & SA_SIGINFO);
    EXPECT_EQ(action.sa_flags & (SA_ONSTACK | SA_RESTART | SA_NODEFER | SA_RESETHAND), 0);
    for (int other = 1; other < SIGRTMIN; ++other) EXPECT_FALSE(sigismember(&action.sa_mask, other)) << other;
  }
}

// Every road to SIGSEGV, SIGBUS and SIGILL that a fault takes, twice round:
// a second fault of the same kind is caught again. The code that goes on
// after the fault keeps the start-up floating-point settings.
TEST_F(FaultSignals, RealFaultsBecomeAccessViolationsAtTheFaultingInstruction) {
  void* noAccess = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(noAccess, MAP_FAILED);
  // A shared mapping of an empty file: its first page lies past the end.
  const int emptyFile = memfd_create("kzq-empty", 0);
  ASSERT_GE(emptyFile, 0);
  void* pastEnd = mmap(nullptr, 4096, PROT_READ, MAP_SHARED, emptyFile, 0);
  ASSERT_NE(pastEnd, MAP_FAILED);
  const std::uint64_t readAddress = AddressOf(reinterpret_cast<const void*>(kzq_read_at));

  struct {
    const char* what;
    std::function<void()> body;
    std::uint64_t address;
  } const cases[] = {
      {"null pointer read (SIGSEGV)", [] { kzq_read_at(nullptr); }, readAddress},
      {"read of a page without access (SIGSEGV)", [noAccess] { kzq_read_at(noAccess); }, readAddress},
      // A general-protection fault: the kernel's own code, not a sender's.
      {"non-canonical address (SIGSEGV)", [] { kzq_read_at(reinterpret_cast<void*>(0x8000000000000000ull)); },
       readAddress},
      {"read past the end of a mapped file (SIGBUS)", [pastEnd] { kzq_read_at(pastEnd); }, readAddress},
      {"undefined instruction (SIGILL)", [] { kzq_illegal(); },
       AddressOf(reinterpret_cast<const void*>(kzq_illegal))},
  };
  for (int round = 0; round < 2; ++round) {
    for (const auto& row : cases) {
      SCOPED_TRACE(std::string(row.what) + ", round " + std::to_string(round));
      const TCaught caught = Catch(row.body);
      ASSERT_TRUE(caught.raised);
      EXPECT_EQ(caught.className, "EAccessViolation");
      EXPECT_EQ(caught.message, "Access violation");
      EXPECT_EQ(caught.errorAddress, row.address);
      EXPECT_NE(caught.errorAddress, 0u);
      EXPECT_EQ(X87ControlWord(), rtl::kFpuControlWord);
      EXPECT_EQ(SseControlStatus(), rtl::kSseControlStatus);
      EXPECT_FALSE(rtl::FaultPending());
    }
  }
  munmap(pastEnd, 4096);
  close(emptyFile);
  munmap(noAccess, 4096);
}

// A fault signal sent to the process interrupts code that may not throw: the
// handler returns, and the next input/output check raises the fault.
TEST_F(FaultSignals, SentSignalsWaitForTheNextCheck) {
  struct {
    const char* what;
    void (*send)();
  } const cases[] = {
      {"raise SIGSEGV", [] { raise(SIGSEGV); }},
      {"kill SIGBUS", [] { kill(getpid(), SIGBUS); }},
      {"sigqueue SIGILL", [] { sigqueue(getpid(), SIGILL, sigval{}); }},
      {"raise SIGSEGV again", [] { raise(SIGSEGV); }},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.what);
    errno = EDOM;
    const TCaught atSend = Catch(row.send);
    EXPECT_FALSE(atSend.raised);
    EXPECT_EQ(errno, EDOM) << "the handler must leave errno alone";
    ASSERT_TRUE(rtl::FaultPending());
    const TCaught atCheck = Catch([] { rtl::InOutCheck(); });
    ASSERT_TRUE(atCheck.raised);
    EXPECT_EQ(atCheck.className, "EAccessViolation");
    EXPECT_EQ(atCheck.message, "Access violation");
    EXPECT_NE(atCheck.errorAddress, 0u);
    EXPECT_FALSE(rtl::FaultPending());
    // Raised once: the next check finds nothing.
    EXPECT_FALSE(Catch([] { rtl::InOutCheck(); }).raised);
  }
}

// A fault signalled before a file operation failed is the one reported, and
// the check leaves nothing pending either way.
TEST_F(FaultSignals, SentFaultComesBeforeAPendingInputOutputNumber) {
  raise(SIGSEGV);
  rtl::InOutRes = 2;
  const TCaught caught = Catch([] { rtl::InOutCheck(); });
  EXPECT_EQ(caught.className, "EAccessViolation");
  EXPECT_EQ(rtl::InOutRes, 0);
  EXPECT_FALSE(rtl::FaultPending());
}

// ---- The built tool -------------------------------------------------------

// The tool encodes into a FIFO that no one reads, so its writes block once
// the FIFO is full: a long run that stays where it is until a signal comes.
class HeldTool : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(dir_ / "input", RandomBytes(1 << 20, 7));
    WriteFile(dir_ / "key", RandomBytes(97, 8));
    ASSERT_EQ(mkfifo((dir_ / "output").c_str(), 0600), 0);
  }

  // Waits until the tool sleeps in a write system call on the FIFO.
  void AwaitBlockedInFifoWrite(int pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    const std::string writePrefix = std::to_string(SYS_write) + " 0x";
    // Bounded so that a tool that never blocks fails the test instead of hanging it.
    for (int attempt = 0; attempt < 600000; ++attempt) {
      // "NR 0xFD ..." while it sleeps in system call NR, "running" otherwise.
      const std::string syscall = ReadFile(proc + "/syscall");
      if (syscall.empty()) FAIL() << "the tool ended before it blocked";
      if (syscall.rfind(writePrefix, 0) == 0) {
        const long fd = std::strtol(syscall.c_str() + writePrefix.size(), nullptr, 16);
        char target[4096];
        const ssize_t length =
            readlink((proc + "/fd/" + std::to_string(fd)).c_str(), target, sizeof target);
        if (length > 0 && std::string(target, static_cast<std::size_t>(length)) == dir_ / "output") return;
      }
      usleep(100);
    }
    FAIL() << "the tool never blocked in a write";
  }

  TRunResult RunAndSend(int signalNumber) {
    TLaunch launch;
    launch.args = {dir_ / "input", dir_ / "output", dir_ / "key", "/e"};
    TRunningProcess tool(launch);
    AwaitBlockedInFifoWrite(tool.Pid());
    kill(tool.Pid(), signalNumber);
    return tool.Wait();
  }

  TTempDir dir_;
};

TEST_F(HeldTool, FaultSignalsSentByAnotherProcessAreReportedLikeFaults) {
  struct {
    int signalNumber;
    const char* className;
    const char* message;
  } const cases[] = {
      {SIGSEGV, "EAccessViolation", "Access violation"},
      {SIGBUS, "EAccessViolation", "Access violation"},
      {SIGILL, "EAccessViolation", "Access violation"},
      // The tool leaves the x87 status word clean.
      {SIGFPE, "EDivByZero", "Division by zero"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(strsignal(row.signalNumber));
    const TRunResult result = RunAndSend(row.signalNumber);
    EXPECT_TRUE(IsFailureReport(result.out, row.className, row.message));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.termSignal, 0);
    EXPECT_EQ(result.exitCode, 1);
  }
}

TEST_F(HeldTool, OtherSignalsEndTheToolWithoutAReport) {
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1}) {
    SCOPED_TRACE(strsignal(signalNumber));
    const TRunResult result = RunAndSend(signalNumber);
    EXPECT_EQ(result.termSignal, signalNumber);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
  }
}

// Standard output a pipe whose reader has gone, made in the child.
void StdoutToPipeWithoutReader() {
  int fds[2];
  if (pipe(fds) != 0) _exit(125);
  close(fds[0]);
  dup2(fds[1], STDOUT_FILENO);
  close(fds[1]);
}

TEST(BrokenPipe, DefaultSigpipeEndsTheTool) {
  TLaunch launch;
  launch.inChild = StdoutToPipeWithoutReader;
  const TRunResult result = RunTool(launch);
  EXPECT_EQ(result.termSignal, SIGPIPE);
  EXPECT_EQ(result.err, "");
}

TEST(BrokenPipe, IgnoredSigpipeMakesTheWriteFail) {
  TLaunch launch;
  launch.inChild = [] {
    signal(SIGPIPE, SIG_IGN);
    StdoutToPipeWithoutReader();
  };
  const TRunResult result = RunTool(launch);
  // The help screen's write fails with 101, and so does the report's at exit.
  EXPECT_EQ(result.termSignal, 0);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, "");
}

}  // namespace
