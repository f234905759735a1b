// Whether the tests that watch or fail system calls through strace can run,
// and the lines of the logs they read.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// strace is installed and allowed to trace here: /bin/true, traced with
// `strace -f -qq -o /dev/null <options> --`, ends with status 0 and leaves
// standard error empty (strace warns there when it cannot do what
// `options` ask, e.g. filter with --seccomp-bpf). Probed once per `options`.
bool StraceWorks(const std::vector<std::string>& options = {});

// One complete system call from a log of `strace -f -o <file>`:
// "PID  name(arguments) = result [ERRNO (text)]".
struct TTraceLine {
  int pid = 0;
  std::string name;       // as strace spells it
  std::string arguments;  // between the outer parentheses, as written
  long result = 0;        // in decimal, hex or octal as strace wrote it; 0 without one
  bool hasResult = false; // false for a result strace could not give ("?")
  std::string error;      // the errno name of a failed call, or empty
  std::string text;       // the whole line
};

// `line` as a complete call, or none: signals, exits, and the halves of a
// call that another process interrupted are not.
std::optional<TTraceLine> ParseTraceLine(const std::string& line);

// The complete calls of `log`, in its order.
std::vector<TTraceLine> ParseTrace(const std::string& log);

}  // namespace testsupport
