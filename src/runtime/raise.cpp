/*
 * Throws an object, or the exception for an error number, as a TRaisedException with its error
 * address and up to 16 stack addresses. RaiseException and RunError both end in RaiseAt, which
 * walks the stack through RecordFrame before it throws. g_recording is set during that walk.
 * g_handling points to the raise that the innermost THandlingScope made current, and ExceptObject
 * and ExceptAddr read it.
 */
#include "runtime/raise.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unwind.h>
#include <utility>

#include "runtime/exceptions.h"
#include "runtime/system.h"

namespace rtl {

namespace {

const TRaisedException* g_handling = nullptr;
bool g_recording = false;

struct TFrameWalk {
  TRaisedException* raised;
  bool pastErrorFrame;
};

_Unwind_Reason_Code RecordFrame(_Unwind_Context* context, void* argument) {
  auto* walk = static_cast<TFrameWalk*>(argument);
  int beforeInstruction = 0;
  const std::uint64_t ip = _Unwind_GetIPInfo(context, &beforeInstruction);
  if (!walk->pastErrorFrame) {
    // Frames up to the one holding the error address belong to the raise itself.
    walk->pastErrorFrame = ip == walk->raised->errorAddress;
    return _URC_NO_REASON;
  }
  if (ip == 0) return _URC_END_OF_STACK;
  walk->raised->frames[walk->raised->frameCount++] = ip;
  // Ending the walk at the 16th address keeps the next store inside the array.
  return walk->raised->frameCount == kMaxRecordedFrames ? _URC_END_OF_STACK : _URC_NO_REASON;
}

}  // namespace

std::string HexAddress(std::uint64_t address) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text(16, '0');
  // Digits are filled from the right: 0x1F puts F at 15 and 1 at 14, then zeros.
  for (int i = 15; i >= 0; --i, address >>= 4) text[i] = kDigits[address & 0xF];
  return text;
}

void RaiseAt(std::shared_ptr<TObject> object, std::uint64_t errorAddress) {
  // A raise inside a raise cannot be reported: the record is half made.
  if (g_recording) Shutdown(217);
  g_recording = true;
  TRaisedException raised;
  raised.object = std::move(object);
  raised.errorAddress = errorAddress;
  TFrameWalk walk{&raised, false};
  _Unwind_Backtrace(RecordFrame, &walk);
  if (!walk.pastErrorFrame) raised.frameCount = 0;
  g_recording = false;
  throw raised;  // NOLINT(misc-throw-by-value-catch-by-reference): by value; the local is moved into the exception
}

// Inlined, it would take its caller's return address instead of its own.
__attribute__((noinline)) void RaiseException(std::shared_ptr<TObject> object) {
  RaiseAt(std::move(object), reinterpret_cast<std::uint64_t>(__builtin_return_address(0)));
}

void RunError(int number, std::uint64_t errorAddress) {
  RaiseAt(ExceptionForNumber(number), errorAddress);
}

// The record is borrowed and must outlive the scope. Nested scopes end in reverse order, so
// previous_ brings back the outer raise.
THandlingScope::THandlingScope(const TRaisedException& raised) : previous_(g_handling) {
  g_handling = &raised;
}

THandlingScope::~THandlingScope() { g_handling = previous_; }

TObject* ExceptObject() { return g_handling ? g_handling->object.get() : nullptr; }

std::uint64_t ExceptAddr() { return g_handling ? g_handling->errorAddress : 0; }

}  // namespace rtl
