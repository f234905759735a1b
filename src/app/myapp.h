// The tool's application: the run step, the help screen and the coder.
#pragma once

#include "framework/custapp.h"

namespace app {

class TMyApplication : public custapp::TCustomApplication {
 public:
  explicit TMyApplication(custapp::TComponent* owner);
  ~TMyApplication() override = default;
  const char* ClassName() const override { return "TMyApplication"; }

  // The run step.
  void DoRun() override { HandleCommandLine(); }

  virtual void WriteUsage();
  virtual void EncodeFile();
  virtual void DecodeFile();

 private:
  void HandleCommandLine();
};

}  // namespace app
