#include "support/fault_fixture.h"

#include "runtime/ioerror.h"
#include "runtime/raise.h"
#include "runtime/signals.h"

namespace testsupport {

std::uint16_t X87ControlWord() {
  std::uint16_t word;
  asm volatile("fnstcw %0" : "=m"(word));
  return word & ~0x0040;
}

std::uint32_t SseControlStatus() {
  std::uint32_t word;
  asm volatile("stmxcsr %0" : "=m"(word));
  return word;
}

TCaught Catch(const std::function<void()>& body) {
  TCaught caught;
  try {
    body();
  } catch (const rtl::TRaisedException& raised) {
    caught.raised = true;
    caught.errorAddress = raised.errorAddress;
    caught.className = raised.object->ClassName();
    // An object of another class carries no message to read, so the message stays empty.
    if (const auto* exception = dynamic_cast<const rtl::Exception*>(raised.object.get())) {
      caught.message = exception->Message();
    }
  }
  return caught;
}

void TFaultHandlersTest::SetUp() {
  // Saving comes first, because the two rtl calls below replace these settings.
  for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], nullptr, &saved_[i]);
  savedControlWord_ = X87ControlWord();
  savedControlStatus_ = SseControlStatus();
  rtl::LoadFpuDefaults();
  rtl::InstallFaultHandlers();
}

void TFaultHandlersTest::TearDown() {
  rtl::StopRaisingSentFaults();  // the next SetUp installs the handlers anew
  rtl::InOutRes = 0;
  for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &saved_[i], nullptr);
  // Without the sticky exception flags, so that no later test starts with one raised.
  const std::uint16_t controlWord = savedControlWord_;
  const std::uint32_t controlStatus = savedControlStatus_ & ~0x3Fu;
  asm volatile("fninit\n\tfldcw %0\n\tldmxcsr %1" : : "m"(controlWord), "m"(controlStatus));
}

}  // namespace testsupport
