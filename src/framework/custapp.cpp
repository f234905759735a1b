#include "framework/custapp.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/options.h"
#include "framework/report.h"
#include "runtime/exceptions.h"
#include "runtime/raise.h"
#include "runtime/signals.h"
#include "runtime/system.h"

namespace custapp {

TCustomApplication::TCustomApplication(TComponent* owner) : TComponent(owner) {}

void TCustomApplication::SetTitle(std::string title) { title_ = std::move(title); }

std::string_view TCustomApplication::GetParams(std::int32_t index) const { return rtl::ParamStr(index); }

std::int32_t TCustomApplication::GetParamCount() const { return rtl::ParamCount(); }

void TCustomApplication::HandleException(rtl::TObject* /*sender*/) {
  rtl::TObject* object = rtl::ExceptObject();
  if (const auto* exception = dynamic_cast<const rtl::Exception*>(object)) {
    ShowException(*exception);
  } else {
    ReportWriter(object, rtl::ExceptAddr());
  }
  // Without stop-on-exception the flag stays as it was, so Run can call DoRun again after the
  // report.
  if (stopOnException_) Terminate(exceptionExitCode_);
}

void TCustomApplication::ShowException(const rtl::Exception& exception) {
  ReportWriter(&exception, rtl::ExceptAddr());
}

// Keeps the status already in ExitCode: after Terminate(1), a plain Terminate() still leaves 1.
void TCustomApplication::Terminate() { Terminate(rtl::ExitCode); }

// Only records the stop: control returns to the caller, so a step must itself return before Run
// can end.
void TCustomApplication::Terminate(std::int32_t exitStatus) {
  terminated_ = true;
  rtl::ExitCode = exitStatus;
}

void TCustomApplication::Run() {
  do {
    try {
      DoRun();
      // A fault signalled after the step's last check still belongs to it.
      rtl::RaisePendingFault();
    } catch (const rtl::TRaisedException& raised) {
      // This failure's report goes out whole: a later fault signal from
      // another process would cut it short. A real fault in the handler
      // still escapes, as does any exception it raises.
      rtl::StopRaisingSentFaults();
      const rtl::THandlingScope handling(raised);
      HandleException(this);
      if (!terminated_) rtl::ResumeRaisingSentFaults();
    }
  } while (!terminated_);
}

std::vector<std::string_view> TCustomApplication::Arguments() const {
  std::vector<std::string_view> arguments;
  for (std::int32_t i = 1; i <= GetParamCount(); ++i) arguments.push_back(GetParams(i));
  return arguments;
}

std::string TCustomApplication::CheckOptions(std::string_view shortOptions, std::string_view longOptions) const {
  const std::vector<std::string_view> arguments = Arguments();
  return CheckOptionsFirstFault(arguments, rules_, shortOptions, longOptions);
}

bool TCustomApplication::HasOption(char shortOption, std::string_view longOption) const {
  const std::vector<std::string_view> arguments = Arguments();
  return custapp::HasOption(arguments, rules_, shortOption, longOption);
}

}  // namespace custapp
