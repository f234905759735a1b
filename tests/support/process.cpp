#include "support/process.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "support/tempdir.h"

namespace testsupport {

std::string BinaryPath() {
  const char* fromEnvironment = std::getenv("KZQ_BINARY");
  // An empty environment variable counts as unset.
  return fromEnvironment && *fromEnvironment ? fromEnvironment : KZQ_BINARY;
}

namespace {

struct TChildEnd {
  int fd = -1;       // what the child gets (or -1 for closed)
  int parentFd = -1; // what the parent reads, or -1
  std::string file;  // captured through this file
};

std::string TempFileName() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/kzq-out-XXXXXX";
  // mkstemp fills in the name and creates the file, which stays until Wait unlinks it.
  int fd = mkstemp(pattern.data());
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  close(fd);
  return pattern;
}

TChildEnd Prepare(TStream kind) {
  TChildEnd end;
  switch (kind) {
    case TStream::Pipe: {
      int fds[2];
      // Close-on-exec keeps these originals out of the program; the copies dup2 makes on 1 and 2
      // do not inherit the flag.
      if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
      end.parentFd = fds[0];
      end.fd = fds[1];
      break;
    }
    case TStream::File:
      end.file = TempFileName();
      end.fd = open(end.file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
      break;
    case TStream::Terminal: {
      int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) throw std::runtime_error("no pty");
      int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
      termios attributes;
      tcgetattr(slave, &attributes);
      // Raw mode stops the terminal from turning "\n" into "\r\n", so the bytes read equal those
      // written.
      cfmakeraw(&attributes);
      tcsetattr(slave, TCSANOW, &attributes);
      end.parentFd = master;
      end.fd = slave;
      break;
    }
    case TStream::DevFull:
      end.fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
      break;
    case TStream::Closed:
      break;
  }
  return end;
}

void Place(int from, int to) {
  if (from < 0) {
    close(to);
  } else if (from == to) {
    // dup2 onto the same number does nothing and would leave close-on-exec set, so the stream
    // would vanish at exec.
    fcntl(to, F_SETFD, 0);
  } else {
    dup2(from, to);
  }
}

std::string Drain(int& fd, std::string& into) {
  char chunk[65536];
  for (;;) {
    ssize_t got = read(fd, chunk, sizeof chunk);
    if (got > 0) {
      into.append(chunk, static_cast<std::size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    // Nothing to read for now: the descriptor stays open for a later round.
    if (got < 0 && errno == EAGAIN) return into;
    close(fd);  // end of file, or EIO once a terminal's other side is gone
    fd = -1;
    return into;
  }
}

}  // namespace

TRunningProcess::TRunningProcess(const TLaunch& launch) {
  TChildEnd out = Prepare(launch.out);
  TChildEnd err = Prepare(launch.err);
  outFile_ = out.file;
  errFile_ = err.file;
  std::vector<std::string> words = launch.wrapper;
  words.push_back(launch.program.empty() ? BinaryPath() : launch.program);
  for (const auto& argument : launch.args) words.push_back(argument);
  std::vector<char*> argv;
  // These pointers reach into the strings of words, which must not change from here on.
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const bool terminal = launch.out == TStream::Terminal || launch.err == TStream::Terminal;
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // TIOCSCTTY below needs a session leader that has no controlling terminal yet.
    if (terminal) setsid();
    int input = open("/dev/null", O_RDONLY);
    dup2(input, 0);
    if (input != 0) close(input);
    Place(out.fd, 1);
    Place(err.fd, 2);
    if (terminal) ioctl(launch.out == TStream::Terminal ? 1 : 2, TIOCSCTTY, 0);
    if (!launch.cwd.empty() && chdir(launch.cwd.c_str()) != 0) _exit(126);
    // An ignored signal stays ignored across exec, so the default is restored here; inChild runs
    // afterwards and can still override it.
    signal(SIGPIPE, SIG_DFL);
    if (launch.inChild) launch.inChild();
    if (launch.emptyArgv) {
      char* none[] = {nullptr};
      execve(argv[0], none, environ);
    } else {
      execvp(argv[0], argv.data());
    }
    _exit(127);
  }
  // While the parent held a write end, the pipe would never report end of file.
  if (out.fd >= 0) close(out.fd);
  if (err.fd >= 0) close(err.fd);
  outFd_ = out.parentFd;
  errFd_ = err.parentFd;
}

TRunningProcess::~TRunningProcess() {
  // Without the kill, Wait would block until the program ended by itself.
  if (!waited_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    Wait();
  }
  if (outFd_ >= 0) close(outFd_);
  if (errFd_ >= 0) close(errFd_);
}

TRunResult TRunningProcess::Wait() {
  TRunResult result;
  for (int* fd : {&outFd_, &errFd_}) {
    // Non-blocking reads let one loop serve both streams; a blocking read on one could stall a
    // child that has filled the other.
    if (*fd >= 0) fcntl(*fd, F_SETFL, fcntl(*fd, F_GETFL) | O_NONBLOCK);
  }
  int status = 0;
  rusage usage{};
  bool ended = false;
  while (!ended || outFd_ >= 0 || errFd_ >= 0) {
    if (!ended) {
      pid_t done = wait4(pid_, &status, WNOHANG, &usage);
      ended = done == pid_;
    }
    pollfd fds[2];
    int count = 0;
    if (outFd_ >= 0) fds[count++] = {outFd_, POLLIN, 0};
    if (errFd_ >= 0) fds[count++] = {errFd_, POLLIN, 0};
    // The 20 ms limit makes the loop return to wait4 even when a silent child writes nothing.
    if (count > 0) poll(fds, count, ended ? 0 : 20);
    else if (!ended) usleep(1000);
    if (outFd_ >= 0) Drain(outFd_, result.out);
    if (errFd_ >= 0) Drain(errFd_, result.err);
    // A terminal master gives EAGAIN, not end of file, once the child is gone
    // and all is read.
    if (ended && count > 0) {
      bool more = poll(fds, count, 0) > 0;
      for (int i = 0; i < count && more; ++i) more = (fds[i].revents & POLLIN) != 0;
      if (!more) {
        if (outFd_ >= 0) close(outFd_);
        if (errFd_ >= 0) close(errFd_);
        outFd_ = errFd_ = -1;
      }
    }
  }
  waited_ = true;
  if (!outFile_.empty()) {
    result.out = ReadFile(outFile_);
    unlink(outFile_.c_str());
  }
  if (!errFile_.empty()) {
    result.err = ReadFile(errFile_);
    unlink(errFile_.c_str());
  }
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.termSignal = WTERMSIG(status);
  result.maxRssKiB = usage.ru_maxrss;
  return result;
}

TRunResult RunTool(const TLaunch& launch) {
  TRunningProcess process(launch);
  return process.Wait();
}

bool Ended(int pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

std::optional<TBlockedWrite> BlockedWrite(int pid) {
  // "NR 0xARG1 0xARG2 0xARG3 ..." while it sleeps in system call NR.
  std::istringstream in(ReadFile("/proc/" + std::to_string(pid) + "/syscall"));
  long number = -1;
  std::string arguments[3];
  if (!(in >> number >> arguments[0] >> arguments[1] >> arguments[2]) || number != SYS_write) return std::nullopt;
  return TBlockedWrite{static_cast<int>(std::stoul(arguments[0], nullptr, 16)), std::stoul(arguments[2], nullptr, 16)};
}

}  // namespace testsupport
