#include "runtime/signals.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <signal.h>
#include <sys/ucontext.h>

#include "runtime/raise.h"

namespace rtl {

namespace {

// Written by the handler and by the operations below only. The handler runs
// on the one thread, between any two instructions of the code below, so
// each write is ordered to leave a state the handler can meet.
volatile std::sig_atomic_t g_faultPending = 0;
volatile std::sig_atomic_t g_sentFaultsDropped = 0;
volatile int g_pendingNumber = 0;
volatile std::uint64_t g_pendingAddress = 0;

int FaultNumber(int signalNumber, const ucontext_t* context) {
  if (signalNumber != SIGFPE) return 216;
  std::uint16_t statusWord = 0;
  if (context && context->uc_mcontext.fpregs) statusWord = context->uc_mcontext.fpregs->swd;
  return FpuExceptionNumber(statusWord);
}

// The state that LoadFpuDefaults gives, written into a saved context so that
// the interrupted code resumes with it.
void ResetSavedFpu(ucontext_t* context) {
  if (!context || !context->uc_mcontext.fpregs) return;
  auto* fp = context->uc_mcontext.fpregs;
  fp->cwd = kFpuControlWord;
  fp->swd = 0;
  fp->ftw = 0;
  fp->mxcsr = kSseControlStatus;
}

// A handler starts with the kernel's fresh floating-point state, and only a
// return would bring back the interrupted code's; leaving by a throw, the
// handler loads its control settings itself.
void LoadSavedFpuControl(const ucontext_t* context) {
  if (!context || !context->uc_mcontext.fpregs) {
    LoadFpuDefaults();
    return;
  }
  const auto* fp = context->uc_mcontext.fpregs;
  asm volatile("fldcw %0\n\tldmxcsr %1" : : "m"(fp->cwd), "m"(fp->mxcsr));
}

void FaultHandler(int signalNumber, siginfo_t* info, void* rawContext) {
  auto* context = static_cast<ucontext_t*>(rawContext);
  const int number = FaultNumber(signalNumber, context);
  const std::uint64_t address = context ? static_cast<std::uint64_t>(context->uc_mcontext.gregs[REG_RIP]) : 0;
  if (signalNumber == SIGFPE) {
    LoadFpuDefaults();
    ResetSavedFpu(context);
  }
  if (info && info->si_code <= 0) {
    // Sent by a process: the interrupted code may be anywhere, where a throw
    // is not safe, so the raise waits for the next safe point. Returning
    // unblocks the signal.
    if (g_sentFaultsDropped || g_faultPending) return;
    g_pendingNumber = number;
    g_pendingAddress = address;
    g_faultPending = 1;
    return;
  }
  const int savedErrno = errno;
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signalNumber);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  errno = savedErrno;
  if (signalNumber != SIGFPE) LoadSavedFpuControl(context);
  RunError(number, address);
}

}  // namespace

void LoadFpuDefaults() {
  const std::uint16_t controlWord = kFpuControlWord;
  const std::uint32_t controlStatus = kSseControlStatus;
  asm volatile("fninit\n\tfldcw %0\n\tldmxcsr %1" : : "m"(controlWord), "m"(controlStatus));
}

void InstallFaultHandlers() {
  g_faultPending = 0;
  g_sentFaultsDropped = 0;
  for (const int signalNumber : {SIGFPE, SIGSEGV, SIGBUS, SIGILL}) {
    struct sigaction action {};
    action.sa_sigaction = FaultHandler;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(signalNumber, &action, nullptr);
  }
}

int FpuExceptionNumber(std::uint16_t statusWord) {
  constexpr std::uint16_t kInvalid = 0x01, kDenormal = 0x02, kZeroDivide = 0x04, kOverflow = 0x08,
                          kUnderflow = 0x10, kPrecision = 0x20, kStackFault = 0x40;
  constexpr std::uint16_t kAny = kInvalid | kDenormal | kZeroDivide | kOverflow | kUnderflow |
                                 kPrecision | kStackFault;
  if ((statusWord & kAny) == 0) return 200;
  if (statusWord & kZeroDivide) return 200;
  if (statusWord & kOverflow) return 205;
  if (statusWord & kUnderflow) return 206;
  if (statusWord & kDenormal) return 216;
  return 207;
}

bool FaultPending() { return g_faultPending != 0; }

void RaisePendingFault() {
  if (!g_faultPending) return;
  // Read before the flag is cleared: a signal after that may record anew.
  const int number = g_pendingNumber;
  const std::uint64_t address = g_pendingAddress;
  g_faultPending = 0;
  RunError(number, address);
}

void StopRaisingSentFaults() {
  // Dropped first, so that no signal can be recorded after the discard.
  g_sentFaultsDropped = 1;
  g_faultPending = 0;
}

void ResumeRaisingSentFaults() { g_sentFaultsDropped = 0; }

}  // namespace rtl
