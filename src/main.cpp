#include "app/myapp.h"
#include "runtime/system.h"

namespace {

// The main program's one object, created and destroyed here only.
app::TMyApplication* Application = nullptr;

void MainProgram() {
  Application = new app::TMyApplication(nullptr);
  Application->SetTitle("File Diraza");
  Application->Run();
  delete Application;
  Application = nullptr;
}

}  // namespace

int main(int argc, char** argv) { rtl::RunProgram(argc, argv, MainProgram); }
