// Runs the built tool as a user would: real files, pipes and terminals.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// The tool under test.
std::string BinaryPath();

// Where a standard descriptor of the child goes.
enum class TStream {
  Pipe,     // captured through a pipe
  File,     // captured through a regular file
  Terminal, // captured through a pseudo-terminal in raw mode (no line-end conversion)
  DevFull,  // /dev/full: every write fails with ENOSPC
  Closed,   // not open in the child
};

struct TLaunch {
  std::vector<std::string> args;  // the arguments after the program's name
  bool emptyArgv = false;         // start with an argument vector of no entries at all
  TStream out = TStream::Pipe;
  TStream err = TStream::Pipe;
  std::string cwd;                // empty: the test's own
  // Put before the tool's path, e.g. {"strace", "-o", log, "--"}.
  std::vector<std::string> wrapper;
  // Runs in the child just before exec: rlimits, signal dispositions, user.
  // One that never returns runs in place of the tool, e.g. the run-time's
  // RunProgram with a program of the test's own.
  std::function<void()> inChild;
  std::string program;            // empty: BinaryPath()
};

struct TRunResult {
  std::string out;       // what reached standard output, when captured
  std::string err;       // what reached standard error, when captured
  int exitCode = -1;     // -1 when ended by a signal
  int termSignal = 0;    // the signal that ended it, or 0
  long maxRssKiB = 0;    // peak resident memory of the child
};

class TRunningProcess {
 public:
  explicit TRunningProcess(const TLaunch& launch);
  ~TRunningProcess();
  TRunningProcess(const TRunningProcess&) = delete;
  TRunningProcess& operator=(const TRunningProcess&) = delete;

  int Pid() const { return pid_; }
  // Collects what the child writes until it ends, then its status.
  TRunResult Wait();

 private:
  int pid_ = -1;
  int outFd_ = -1;  // pipe or terminal master, when captured that way
  int errFd_ = -1;
  std::string outFile_, errFile_;
  bool waited_ = false;
};

TRunResult RunTool(const TLaunch& launch);

// Whether child `pid` has ended; it is left to be waited for.
bool Ended(int pid);

// The write system call that `pid` sleeps in, read from /proc/<pid>/syscall;
// none while it runs, sleeps in another call, or has ended.
struct TBlockedWrite {
  int fd = -1;
  unsigned long count = 0;
};
std::optional<TBlockedWrite> BlockedWrite(int pid);
inline TRunResult RunTool(std::vector<std::string> args) {
  TLaunch launch;
  launch.args = std::move(args);
  return RunTool(launch);
}

}  // namespace testsupport
