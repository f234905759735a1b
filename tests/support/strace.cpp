#include "support/strace.h"

#include <map>
#include <mutex>

#include "support/process.h"

namespace testsupport {

bool StraceWorks(const std::vector<std::string>& options) {
  static std::mutex mutex;
  static std::map<std::vector<std::string>, bool> known;
  const std::lock_guard<std::mutex> lock(mutex);
  auto found = known.find(options);
  if (found != known.end()) return found->second;
  TLaunch probe;
  probe.program = "/bin/true";
  probe.wrapper = {"strace", "-f", "-qq", "-o", "/dev/null"};
  probe.wrapper.insert(probe.wrapper.end(), options.begin(), options.end());
  probe.wrapper.push_back("--");
  const TRunResult result = RunTool(probe);
  return known[options] = result.exitCode == 0 && result.err.empty();
}

}  // namespace testsupport
