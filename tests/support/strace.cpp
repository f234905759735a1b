/*
 * Decides whether strace can be used with given options, and turns its log text into calls.
 * StraceWorks runs a probe through RunTool and remembers the answer for the life of the process.
 * ParseTrace feeds a log line by line to ParseTraceLine and drops the lines it refuses.
 */
#include "support/strace.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <sstream>

#include "support/process.h"

namespace testsupport {

bool StraceWorks(const std::vector<std::string>& options) {
  static std::mutex mutex;
  static std::map<std::vector<std::string>, bool> known;
  // Held during the probe too, so that threads asking at once do not run it twice.
  const std::lock_guard<std::mutex> lock(mutex);
  auto found = known.find(options);
  if (found != known.end()) return found->second;
  TLaunch probe;
  probe.program = "/bin/true";
  probe.wrapper = {"strace", "-f", "-qq", "-o", "/dev/null"};
  probe.wrapper.insert(probe.wrapper.end(), options.begin(), options.end());
  probe.wrapper.push_back("--");
  const TRunResult result = RunTool(probe);
  // A failed probe is remembered as well and is not tried again.
  return known[options] = result.exitCode == 0 && result.err.empty();
}

std::optional<TTraceLine> ParseTraceLine(const std::string& line) {
  std::size_t i = 0;
  while (i < line.size() && line[i] >= '0' && line[i] <= '9') ++i;
  if (i == 0) return std::nullopt;
  TTraceLine call;
  call.pid = static_cast<int>(std::strtol(line.c_str(), nullptr, 10));
  while (i < line.size() && line[i] == ' ') ++i;
  const std::size_t open = line.find('(', i);
  // The name must start right after the pid and its spaces; signal and exit lines usually have no
  // parenthesis and stop here.
  if (open == std::string::npos || open == i) return std::nullopt;
  call.name = line.substr(i, open - i);
  if (call.name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") != std::string::npos) return std::nullopt;
  // strace pads short calls so that " = " stands in one column.
  const std::size_t equals = line.rfind(" = ");
  // The last " = " is taken, since an argument may contain one itself. An unfinished half has none
  // after its parenthesis.
  if (equals == std::string::npos || equals < open) return std::nullopt;
  // The search runs backwards from the space that begins " = ", over the padding. In "7  close(3)
  // = -1 EBADF (Bad file descriptor)" it lands on the ")", which leaves "3" as the arguments.
  const std::size_t close = line.find_last_not_of(' ', equals);
  if (close == std::string::npos || close <= open || line[close] != ')') return std::nullopt;
  call.arguments = line.substr(open + 1, close - open - 1);
  const std::string result = line.substr(equals + 3);
  call.hasResult = !result.empty() && ((result[0] >= '0' && result[0] <= '9') || result[0] == '-');
  if (call.hasResult) {
    char* rest = nullptr;
    // Base 0 lets the prefix choose: 0x for hex, a leading 0 for octal.
    call.result = std::strtol(result.c_str(), &rest, 0);
    // After "-1", `rest` is " EBADF (Bad file descriptor)"; the extraction skips the space and
    // stops at the next one.
    if (call.result < 0) std::istringstream(rest) >> call.error;
  }
  call.text = line;
  return call;
}

std::vector<TTraceLine> ParseTrace(const std::string& log) {
  std::vector<TTraceLine> calls;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    if (std::optional<TTraceLine> call = ParseTraceLine(line)) calls.push_back(std::move(*call));
  }
  return calls;
}

}  // namespace testsupport
