// Processor-fault signals turned into exceptions, and the floating-point
// settings of the process.
#pragma once

#include <csignal>
#include <cstdint>

namespace rtl {

inline constexpr std::uint16_t kFpuControlWord = 0x1332;
inline constexpr std::uint32_t kSseControlStatus = 0x1900;

// Loads the start-up floating-point settings into the x87 and SSE units.
void LoadFpuDefaults();

// Installs the fault handler for SIGFPE, SIGSEGV, SIGBUS and SIGILL.
void InstallFaultHandlers();

// The run-time error number for a SIGFPE, chosen by the x87 status word.
int FpuExceptionNumber(std::uint16_t statusWord);

// A fault signal sent by another process is not raised inside the handler,
// where the interrupted code may be anywhere, but at the next safe point:
// the input/output check or a repeat of an interrupted system call.
extern volatile std::sig_atomic_t g_faultPending;
inline bool FaultPending() { return g_faultPending != 0; }
// Raises the pending fault, if there is one.
void RaisePendingFault();

}  // namespace rtl
