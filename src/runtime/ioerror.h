// The input/output error number and the check that turns it into an exception.
#pragma once

#include <cstdint>

namespace rtl {

// The pending input/output error number of this thread; 0 when none is pending.
// Local-exec: only executables link this code, and with the default model the
// linker rewrites the address computation into one that leaves the flags
// stale, so the sanitizer's null test after it fires at random.
extern thread_local std::uint16_t InOutRes __attribute__((tls_model("local-exec")));

// Leaves the input/output error number for a failed system call's errno
// pending, and returns it.
std::uint16_t TranslateErrno(int errorNumber);

// The input/output check. Returns when nothing is pending; otherwise clears
// the number and raises its exception at the address just behind the call.
// Each call site gives its own address, so it must never be inlined.
__attribute__((noinline)) void InOutCheck();

}  // namespace rtl
