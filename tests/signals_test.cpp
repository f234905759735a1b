// Processor-fault signals: real faults and sent signals turned into
// exceptions in-process.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "runtime/ioerror.h"
#include "runtime/raise.h"
#include "runtime/signals.h"
#include "support/fault_fixture.h"
#include "support/process.h"
#include "support/report_match.h"
#include "support/tempdir.h"

using namespace testsupport;

namespace {

// Each routine faults at its first instruction, so the error address to
// expect is the routine's own. In assembly, so that the sanitizers' checks
// cannot pre-empt the fault.
asm(R"(
  .text
  .globl kzq_read_at
  .type kzq_read_at, @function
kzq_read_at:                 # the byte at rdi
  .cfi_startproc
  movzbl (%rdi), %eax
  ret
  .cfi_endproc
  .size kzq_read_at, .-kzq_read_at

  .globl kzq_illegal
  .type kzq_illegal, @function
kzq_illegal:
  .cfi_startproc
  ud2
  ret
  .cfi_endproc
  .size kzq_illegal, .-kzq_illegal
)");

extern "C" {
int kzq_read_at(const void* address);
void kzq_illegal();
}

std::uint64_t AddressOf(const void* code) { return reinterpret_cast<std::uint64_t>(code); }

// The fault handlers with the start-up settings, as the tool runs.
class FaultSignals : public TFaultHandlersTest {};

TEST_F(FaultSignals, HandlersTakeSignalInformationAndNothingElse) {
  for (int signalNumber : kSignals) {
    struct sigaction action {};
    sigaction(signalNumber, nullptr, &action);
    SCOPED_TRACE(strsignal(signalNumber));
    EXPECT_TRUE(action.sa_flags & SA_SIGINFO);
    EXPECT_EQ(action.sa_flags & (SA_ONSTACK | SA_RESTART | SA_NODEFER | SA_RESETHAND), 0);
    for (int other = 1; other < SIGRTMIN; ++other) EXPECT_FALSE(sigismember(&action.sa_mask, other)) << other;
  }
}

// Every road to SIGSEGV, SIGBUS and SIGILL that a fault takes, twice round:
// a second fault of the same kind is caught again. The code that goes on
// after the fault keeps the start-up floating-point settings.
TEST_F(FaultSignals, RealFaultsBecomeAccessViolationsAtTheFaultingInstruction) {
  void* noAccess = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(noAccess, MAP_FAILED);
  // A shared mapping of an empty file: its first page lies past the end.
  const int emptyFile = memfd_create("kzq-empty", 0);
  ASSERT_GE(emptyFile, 0);
  void* pastEnd = mmap(nullptr, 4096, PROT_READ, MAP_SHARED, emptyFile, 0);
  ASSERT_NE(pastEnd, MAP_FAILED);
  const std::uint64_t readAddress = AddressOf(reinterpret_cast<const void*>(kzq_read_at));

  struct {
    const char* what;
    std::function<void()> body;
    std::uint64_t address;
  } const cases[] = {
      {"null pointer read (SIGSEGV)", [] { kzq_read_at(nullptr); }, readAddress},
      {"read of a page without access (SIGSEGV)", [noAccess] { kzq_read_at(noAccess); }, readAddress},
      // A general-protection fault: the kernel's own code, not a sender's.
      {"non-canonical address (SIGSEGV)", [] { kzq_read_at(reinterpret_cast<void*>(0x8000000000000000ull)); },
       readAddress},
      {"read past the end of a mapped file (SIGBUS)", [pastEnd] { kzq_read_at(pastEnd); }, readAddress},
      {"undefined instruction (SIGILL)", [] { kzq_illegal(); },
       AddressOf(reinterpret_cast<const void*>(kzq_illegal))},
  };
  for (int round = 0; round < 2; ++round) {
    for (const auto& row : cases) {
      SCOPED_TRACE(std::string(row.what) + ", round " + std::to_string(round));
      const TCaught caught = Catch(row.body);
      ASSERT_TRUE(caught.raised);
      EXPECT_EQ(caught.className, "EAccessViolation");
      EXPECT_EQ(caught.message, "Access violation");
      EXPECT_EQ(caught.errorAddress, row.address);
      EXPECT_NE(caught.errorAddress, 0u);
      EXPECT_EQ(X87ControlWord(), rtl::kFpuControlWord);
      EXPECT_EQ(SseControlStatus(), rtl::kSseControlStatus);
      EXPECT_FALSE(rtl::FaultPending());
    }
  }
  munmap(pastEnd, 4096);
  close(emptyFile);
  munmap(noAccess, 4096);
}

// A fault signal sent to the process interrupts code that may not throw: the
// handler returns, and the next input/output check raises the fault.
TEST_F(FaultSignals, SentSignalsWaitForTheNextCheck) {
  struct {
    const char* what;
    void (*send)();
  } const cases[] = {
      {"raise SIGSEGV", [] { raise(SIGSEGV); }},
      {"kill SIGBUS", [] { kill(getpid(), SIGBUS); }},
      {"sigqueue SIGILL", [] { sigqueue(getpid(), SIGILL, sigval{}); }},
      {"raise SIGSEGV again", [] { raise(SIGSEGV); }},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.what);
    errno = EDOM;
    const TCaught atSend = Catch(row.send);
    EXPECT_FALSE(atSend.raised);
    EXPECT_EQ(errno, EDOM) << "the handler must leave errno alone";
    ASSERT_TRUE(rtl::FaultPending());
    const TCaught atCheck = Catch([] { rtl::InOutCheck(); });
    ASSERT_TRUE(atCheck.raised);
    EXPECT_EQ(atCheck.className, "EAccessViolation");
    EXPECT_EQ(atCheck.message, "Access violation");
    EXPECT_NE(atCheck.errorAddress, 0u);
    EXPECT_FALSE(rtl::FaultPending());
    // Raised once: the next check finds nothing.
    EXPECT_FALSE(Catch([] { rtl::InOutCheck(); }).raised);
  }
}

// A fault signalled before a file operation failed is the one reported, and
// the check leaves nothing pending either way.
TEST_F(FaultSignals, SentFaultComesBeforeAPendingInputOutputNumber) {
  raise(SIGSEGV);
  rtl::InOutRes = 2;
  const TCaught caught = Catch([] { rtl::InOutCheck(); });
  EXPECT_EQ(caught.className, "EAccessViolation");
  EXPECT_EQ(rtl::InOutRes, 0);
  EXPECT_FALSE(rtl::FaultPending());
}

// While a fault is pending a second one is dropped: the first is reported.
// Once sent faults are stopped, none is recorded until they are resumed.
TEST_F(FaultSignals, OnlyTheFirstSentFaultIsKeptAndNoneWhileStopped) {
  raise(SIGFPE);
  raise(SIGSEGV);
  TCaught caught = Catch([] { rtl::InOutCheck(); });
  EXPECT_EQ(caught.className, "EDivByZero");
  EXPECT_FALSE(rtl::FaultPending());

  raise(SIGBUS);
  rtl::StopRaisingSentFaults();
  EXPECT_FALSE(rtl::FaultPending()) << "stopping discards the pending fault";
  for (int signalNumber : kSignals) raise(signalNumber);
  EXPECT_FALSE(rtl::FaultPending());
  EXPECT_FALSE(Catch([] { rtl::InOutCheck(); }).raised);
  EXPECT_FALSE(Catch([] { rtl::RaisePendingFault(); }).raised);

  rtl::ResumeRaisingSentFaults();
  raise(SIGILL);
  caught = Catch([] { rtl::InOutCheck(); });
  EXPECT_EQ(caught.className, "EAccessViolation");
}

// A real fault is raised at once, also while sent ones are dropped: it is the
// code's own, and going on past it is impossible.
TEST_F(FaultSignals, RealFaultsAreRaisedWhileSentOnesAreDropped) {
  rtl::StopRaisingSentFaults();
  const TCaught caught = Catch([] { kzq_illegal(); });
  EXPECT_TRUE(caught.raised);
  EXPECT_EQ(caught.className, "EAccessViolation");
  EXPECT_EQ(caught.errorAddress, AddressOf(reinterpret_cast<const void*>(kzq_illegal)));
}

}  // namespace
