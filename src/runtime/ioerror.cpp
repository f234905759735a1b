#include "runtime/ioerror.h"

#include <cerrno>
#include <cstdint>

#include "runtime/raise.h"
#include "runtime/signals.h"

namespace rtl {

thread_local std::uint16_t InOutRes = 0;

// The run-time library's own table, kept as it stands because reports and
// callers know its numbers. Three rows look wrong and are kept all the same:
// ENOMEM and EFAULT become 217 and EINVAL 218, numbers that the exception map
// shares with processor faults, so they are reported as "Control-C hit" and
// "Privileged instruction"; and EPERM (1), passed through unchanged, meets
// the same exception as 203 and is reported as "Out of memory".
std::uint16_t TranslateErrno(int errorNumber) {
  std::uint16_t number;
  switch (errorNumber) {
    case ENOENT: number = 2; break;
    case EBADF: number = 6; break;
    case ENFILE:
    case EMFILE: number = 4; break;
    case EACCES:
    case EBUSY:
    case EEXIST:
    case ENOTDIR:
    case EISDIR:
    case EROFS:
    case ENOTEMPTY: number = 5; break;
    case EINTR:
    case EIO:
    case EAGAIN:
    case ENOSPC:
    case EPIPE: number = 101; break;
    case ENOMEM:
    case EFAULT: number = 217; break;
    case EINVAL: number = 218; break;
    case ENAMETOOLONG: number = 3; break;
    default: number = static_cast<std::uint16_t>(errorNumber); break;
  }
  InOutRes = number;
  return number;
}

namespace {

[[noreturn]] __attribute__((noinline)) void CheckFailed(std::uint64_t errorAddress) {
  const std::uint16_t number = InOutRes;
  // Cleared before anything is raised, since a number left pending would make file operations in
  // the handler do nothing.
  InOutRes = 0;
  RaisePendingFault();  // a fault signalled earlier comes first
  RunError(number, errorAddress);
}

}  // namespace

void InOutCheck() {
  if (InOutRes == 0 && !FaultPending()) [[likely]]
    return;
  // The address is taken here, not in CheckFailed, where it would point into this function instead
  // of its caller.
  CheckFailed(reinterpret_cast<std::uint64_t>(__builtin_return_address(0)));
}

}  // namespace rtl
