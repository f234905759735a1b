// The built tool's answer to signals: fault signals sent while it is held
// inside a long run, other signals, and a broken pipe.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "support/process.h"
#include "support/report_match.h"
#include "support/tempdir.h"

using namespace testsupport;

namespace {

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
    // Bounded so that a tool that never blocks fails the test instead of hanging it.
    for (int attempt = 0; attempt < 600000; ++attempt) {
      if (Ended(pid)) FAIL() << "the tool ended before it blocked";
      if (const auto write = BlockedWrite(pid)) {
        char target[4096];
        const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(write->fd);
        const ssize_t length = readlink(link.c_str(), target, sizeof target);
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
