// The floating-point side of the fault signals, in-process: the choice of
// exception by the x87 status word, the start-up settings, and real traps of
// both units turned into exceptions.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "runtime/ioerror.h"
#include "runtime/raise.h"
#include "runtime/signals.h"
#include "support/fault_fixture.h"

using namespace testsupport;

namespace {

// Each routine below faults at its global label, so a test knows the exact
// error address to expect. They are written in assembly so that neither the
// compiler nor the sanitizers move or pre-empt the faulting instruction.
asm(R"(
  .text
  .globl kzq_x87_divide, kzq_x87_divide_wait
  .type kzq_x87_divide, @function
kzq_x87_divide:              # x87 division of xmm0 by xmm1
  .cfi_startproc
  movsd %xmm0, -8(%rsp)
  movsd %xmm1, -16(%rsp)
  fldl -8(%rsp)
  fdivl -16(%rsp)
kzq_x87_divide_wait:         # an unmasked x87 exception is delivered here
  fwait
  fstpl -8(%rsp)
  movsd -8(%rsp), %xmm0
  ret
  .cfi_endproc
  .size kzq_x87_divide, .-kzq_x87_divide

  .globl kzq_x87_square_store, kzq_x87_square_store_wait
  .type kzq_x87_square_store, @function
kzq_x87_square_store:        # xmm0 squared, stored as a double
  .cfi_startproc
  movsd %xmm0, -8(%rsp)
  fldl -8(%rsp)
  fmul %st(0), %st
  fstpl -8(%rsp)
kzq_x87_square_store_wait:
  fwait
  movsd -8(%rsp), %xmm0
  ret
  .cfi_endproc
  .size kzq_x87_square_store, .-kzq_x87_square_store

  .globl kzq_x87_sqrt, kzq_x87_sqrt_wait
  .type kzq_x87_sqrt, @function
kzq_x87_sqrt:
  .cfi_startproc
  movsd %xmm0, -8(%rsp)
  fldl -8(%rsp)
  fsqrt
kzq_x87_sqrt_wait:           # delivered at the store, the next x87 instruction
  fstpl -8(%rsp)
  fwait
  movsd -8(%rsp), %xmm0
  ret
  .cfi_endproc
  .size kzq_x87_sqrt, .-kzq_x87_sqrt

  .globl kzq_sse_divide
  .type kzq_sse_divide, @function
kzq_sse_divide:
  .cfi_startproc
  divsd %xmm1, %xmm0
  ret
  .cfi_endproc
  .size kzq_sse_divide, .-kzq_sse_divide

  .globl kzq_sse_multiply
  .type kzq_sse_multiply, @function
kzq_sse_multiply:
  .cfi_startproc
  mulsd %xmm1, %xmm0
  ret
  .cfi_endproc
  .size kzq_sse_multiply, .-kzq_sse_multiply

  .globl kzq_sse_sqrt
  .type kzq_sse_sqrt, @function
kzq_sse_sqrt:
  .cfi_startproc
  sqrtsd %xmm0, %xmm0
  ret
  .cfi_endproc
  .size kzq_sse_sqrt, .-kzq_sse_sqrt

  .globl kzq_integer_divide, kzq_integer_divide_fault
  .type kzq_integer_divide, @function
kzq_integer_divide:          # edi / esi
  .cfi_startproc
  movl %edi, %eax
  cltd
kzq_integer_divide_fault:
  idivl %esi
  ret
  .cfi_endproc
  .size kzq_integer_divide, .-kzq_integer_divide
)");

extern "C" {
double kzq_x87_divide(double, double);
double kzq_x87_square_store(double);
double kzq_x87_sqrt(double);
double kzq_sse_divide(double, double);
double kzq_sse_multiply(double, double);
double kzq_sse_sqrt(double);
int kzq_integer_divide(int, int);
extern const char kzq_x87_divide_wait[], kzq_x87_square_store_wait[], kzq_x87_sqrt_wait[];
extern const char kzq_integer_divide_fault[];
}

std::uint64_t AddressOf(const void* code) { return reinterpret_cast<std::uint64_t>(code); }

std::uint16_t X87StatusWord() {
  std::uint16_t word;
  asm volatile("fnstsw %0" : "=m"(word));
  return word;
}

// Settings that differ from the start-up ones in every field that matters:
// everything masked, and a sticky flag raised in each unit.
void LoadForeignFpuState() {
  const std::uint16_t controlWord = 0x037F;
  const std::uint32_t controlStatus = 0x1F80 | 0x3F;
  asm volatile("fninit\n\tfldcw %0\n\tldmxcsr %1" : : "m"(controlWord), "m"(controlStatus));
  // A masked x87 division by zero leaves its flag in the status word.
  volatile double zero = 0.0;
  (void)kzq_x87_divide(1.0, zero);
}

// The fault handlers with the start-up settings, as the tool runs.
class FpuFaults : public TFaultHandlersTest {
 protected:
  void ExpectStartUpSettings() {
    EXPECT_EQ(X87ControlWord(), rtl::kFpuControlWord);
    // The exception flags, the summary bit and the stack fault: all clear.
    EXPECT_EQ(X87StatusWord() & 0xFF, 0);
    EXPECT_EQ(SseControlStatus(), rtl::kSseControlStatus);
  }
};

TEST(FpuExceptionNumber, FollowsTheStatusWordFlagsInOrder) {
  constexpr std::uint16_t IE = 0x01, DE = 0x02, ZE = 0x04, OE = 0x08, UE = 0x10, PE = 0x20, SF = 0x40;
  struct {
    std::uint16_t statusWord;
    int number;
  } const cases[] = {
      {0x0000, 200},           // clean, as after an integer division by zero
      {0x3880, 200},           // only bits outside the flags: top of stack, summary, busy
      {ZE, 200},
      {OE, 205},
      {UE, 206},
      {DE, 216},
      {IE, 207},
      {PE, 207},
      {SF, 207},
      {SF | IE, 207},          // a stack fault comes with the invalid-operation flag
      {ZE | DE, 200},          // division by zero is looked at first
      {ZE | OE | UE | IE, 200},
      {OE | UE, 205},
      {OE | PE, 205},
      {UE | PE, 206},
      {UE | DE, 206},          // underflow before denormal
      {DE | IE, 216},          // denormal before invalid operation
      {DE | PE | SF, 216},
      {IE | PE, 207},
      {0xFFFF, 200},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(rtl::FpuExceptionNumber(row.statusWord), row.number)
        << "status word 0x" << std::hex << row.statusWord;
  }
}

TEST_F(FpuFaults, LoadFpuDefaultsSetsBothUnits) {
  LoadForeignFpuState();
  ASSERT_NE(X87StatusWord() & 0x3F, 0) << "the foreign state should carry a flag";
  rtl::LoadFpuDefaults();
  ExpectStartUpSettings();
}

TEST_F(FpuFaults, StartUpSettingsTrapOnlyInvalidDivisionAndOverflow) {
  volatile double zero = 0.0, tiny = std::numeric_limits<double>::min(), third = 3.0;
  // Masked under the start-up settings: underflow, denormal and precision.
  EXPECT_FALSE(Catch([&] { (void)kzq_sse_multiply(tiny, tiny); }).raised);
  EXPECT_FALSE(Catch([&] { (void)kzq_sse_divide(1.0, third); }).raised);
  EXPECT_FALSE(Catch([&] { (void)kzq_x87_divide(1.0, third); }).raised);
  rtl::LoadFpuDefaults();
  // Unmasked: division by zero in both units.
  EXPECT_TRUE(Catch([&] { (void)kzq_sse_divide(1.0, zero); }).raised);
  EXPECT_TRUE(Catch([&] { (void)kzq_x87_divide(1.0, zero); }).raised);
}

// Real traps of both units, and the integer division, with the class the
// x87 status word selects; the SSE status is not looked at, so every SSE
// trap shows as a division by zero.
TEST_F(FpuFaults, TrapsBecomeTheExceptionOfTheirClassAtTheFaultingInstruction) {
  const double huge = std::numeric_limits<double>::max();
  struct {
    const char* what;
    std::function<void()> body;
    const char* className;
    const char* message;
    std::uint64_t address;
  } const cases[] = {
      {"x87 division by zero", [] { (void)kzq_x87_divide(1.0, 0.0); }, "EDivByZero", "Division by zero",
       AddressOf(kzq_x87_divide_wait)},
      {"x87 0/0", [] { (void)kzq_x87_divide(0.0, 0.0); }, "EInvalidOp", "Invalid floating point operation",
       AddressOf(kzq_x87_divide_wait)},
      {"x87 overflow on store", [huge] { (void)kzq_x87_square_store(huge); }, "EOverflow",
       "Floating point overflow", AddressOf(kzq_x87_square_store_wait)},
      {"x87 square root of -1", [] { (void)kzq_x87_sqrt(-1.0); }, "EInvalidOp",
       "Invalid floating point operation", AddressOf(kzq_x87_sqrt_wait)},
      {"SSE division by zero", [] { (void)kzq_sse_divide(1.0, 0.0); }, "EDivByZero", "Division by zero",
       AddressOf(reinterpret_cast<const void*>(kzq_sse_divide))},
      {"SSE overflow", [huge] { (void)kzq_sse_multiply(huge, huge); }, "EDivByZero", "Division by zero",
       AddressOf(reinterpret_cast<const void*>(kzq_sse_multiply))},
      {"SSE square root of -1", [] { (void)kzq_sse_sqrt(-1.0); }, "EDivByZero", "Division by zero",
       AddressOf(reinterpret_cast<const void*>(kzq_sse_sqrt))},
      {"integer division by zero", [] { (void)kzq_integer_divide(7, 0); }, "EDivByZero", "Division by zero",
       AddressOf(kzq_integer_divide_fault)},
      {"integer division overflow", [] { (void)kzq_integer_divide(std::numeric_limits<int>::min(), -1); },
       "EDivByZero", "Division by zero", AddressOf(kzq_integer_divide_fault)},
  };
  // Twice round: a second fault of the same kind is caught again.
  for (int round = 0; round < 2; ++round) {
    for (const auto& row : cases) {
      SCOPED_TRACE(std::string(row.what) + ", round " + std::to_string(round));
      const TCaught caught = Catch(row.body);
      ASSERT_TRUE(caught.raised);
      EXPECT_EQ(caught.className, row.className);
      EXPECT_EQ(caught.message, row.message);
      EXPECT_EQ(caught.errorAddress, row.address);
      ExpectStartUpSettings();
    }
  }
}

// A SIGFPE sent to the process returns into the interrupted code, which must
// resume with the start-up settings; the exception follows at the next check.
// Sent from a foreign state with a flag raised, and from the x87 initial
// state, whose saved image the kernel may not load back on return.
TEST_F(FpuFaults, SentSigfpeResetsBothUnitsAndIsRaisedByTheNextCheck) {
  struct {
    const char* what;
    void (*prepare)();
    void (*send)();
  } const cases[] = {
      {"foreign state, raise", LoadForeignFpuState, [] { raise(SIGFPE); }},
      {"foreign state, kill", LoadForeignFpuState, [] { kill(getpid(), SIGFPE); }},
      {"initial x87 state, raise", [] { asm volatile("fninit"); }, [] { raise(SIGFPE); }},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.what);
    row.prepare();
    row.send();
    ExpectStartUpSettings();
    ASSERT_TRUE(rtl::FaultPending());
    // A clean status word, or the masked division by zero: both give 200.
    const TCaught caught = Catch([] { rtl::InOutCheck(); });
    ASSERT_TRUE(caught.raised);
    EXPECT_EQ(caught.className, "EDivByZero");
    EXPECT_EQ(caught.message, "Division by zero");
    EXPECT_NE(caught.errorAddress, 0u);
    EXPECT_FALSE(rtl::FaultPending());
  }
}

}  // namespace
