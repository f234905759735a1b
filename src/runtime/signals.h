// Processor-fault signals turned into exceptions, and the floating-point
// settings of the process.
#pragma once

#include <cerrno>
#include <cstdint>

namespace rtl {

inline constexpr std::uint16_t kFpuControlWord = 0x1332;
inline constexpr std::uint32_t kSseControlStatus = 0x1900;

// Loads the start-up floating-point settings into the x87 and SSE units.
void LoadFpuDefaults();

// Installs the fault handler for SIGFPE, SIGSEGV, SIGBUS and SIGILL, with no
// fault pending and sent faults raised.
void InstallFaultHandlers();

// The run-time error number for a SIGFPE, chosen by the x87 status word.
int FpuExceptionNumber(std::uint16_t statusWord);

// A fault signal sent by another process is not raised inside the handler,
// where the interrupted code may be anywhere, but at the next safe point:
// the input/output check or a repeat of an interrupted system call. While
// one is pending, later ones are dropped: the first is the one reported.
bool FaultPending();
// Raises the pending fault, if there is one.
void RaisePendingFault();
// From now on sent fault signals are dropped and nothing is pending: once a
// failure is being reported, or the run is over, the outcome is decided and
// the report must go out whole.
void StopRaisingSentFaults();
// Sent fault signals are held and raised again, for a run that goes on.
void ResumeRaisingSentFaults();

// How an interrupted system call is repeated.
enum class TRepeat {
  OnInterrupt,             // EINTR
  OnInterruptOrWouldBlock, // EINTR or EAGAIN: a descriptor left non-blocking is waited on by retrying
};

// Makes `call` (a system call answering -1 and errno on failure) until it
// is not interrupted; before each try a pending fault is raised, so a sent
// fault signal that ended a blocked call is reported instead of the call
// being repeated.
template <typename TCall>
auto RepeatSystemCall(TRepeat repeat, TCall call) {
  for (;;) {
    RaisePendingFault();
    auto result = call();
    if (result >= 0) return result;
    if (errno != EINTR && (repeat == TRepeat::OnInterrupt || errno != EAGAIN)) return result;
  }
}

}  // namespace rtl
