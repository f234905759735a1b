// The console-application base class: settings, run loop, terminate, the
// command line, the option check and the exception handler.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/options.h"
#include "runtime/exceptions.h"

namespace custapp {

class TComponent : public rtl::TObject {
 public:
  explicit TComponent(TComponent* owner) : owner_(owner) {}
  const char* ClassName() const override { return "TComponent"; }
  TComponent* Owner() const { return owner_; }

 private:
  TComponent* owner_;
};

class TCustomApplication : public TComponent {
 public:
  explicit TCustomApplication(TComponent* owner);
  ~TCustomApplication() override = default;
  const char* ClassName() const override { return "TCustomApplication"; }

  virtual void SetTitle(std::string title);
  // The run step; the run loop calls it until the application is terminated.
  virtual void DoRun() {}
  // Argument `index` (from 1), or the empty text when out of range.
  virtual std::string_view GetParams(std::int32_t index) const;
  virtual std::int32_t GetParamCount() const;
  // Reports the exception being handled; with stop-on-exception, terminates
  // with the exception exit status.
  virtual void HandleException(rtl::TObject* sender);
  // The failure report for `exception` at the current error address.
  virtual void ShowException(const rtl::Exception& exception);
  virtual void Terminate();
  virtual void Terminate(std::int32_t exitStatus);

  // The run loop.
  void Run();

  // Empty when every option argument is acceptable, else the first fault.
  std::string CheckOptions(std::string_view shortOptions, std::string_view longOptions) const;
  // Whether an argument is the short option or the long option.
  bool HasOption(char shortOption, std::string_view longOption) const;

  bool Terminated() const { return terminated_; }
  bool StopOnException() const { return stopOnException_; }
  std::int32_t ExceptionExitCode() const { return exceptionExitCode_; }
  char OptionChar() const { return rules_.optionChar; }
  bool CaseSensitiveOptions() const { return rules_.caseSensitive; }
  const std::string& Title() const { return title_; }

 protected:
  void SetStopOnException(bool on) { stopOnException_ = on; }
  void SetExceptionExitCode(std::int32_t status) { exceptionExitCode_ = status; }

 private:
  std::vector<std::string_view> Arguments() const;

  bool terminated_ = false;
  bool stopOnException_ = false;
  std::int32_t exceptionExitCode_ = 0;
  TOptionRules rules_;
  std::string title_;
};

}  // namespace custapp
