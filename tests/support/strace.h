// Whether the tests that watch or fail system calls through strace can run.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

// strace is installed and allowed to trace here: /bin/true, traced with
// `strace -f -qq -o /dev/null <options> --`, ends with status 0 and leaves
// standard error empty (strace warns there when it cannot do what
// `options` ask, e.g. filter with --seccomp-bpf). Probed once per `options`.
bool StraceWorks(const std::vector<std::string>& options = {});

}  // namespace testsupport
