#include "runtime/system.h"

#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <unistd.h>

#include "runtime/exceptions.h"
#include "runtime/ioerror.h"
#include "runtime/raise.h"
#include "runtime/signals.h"
#include "runtime/textfile.h"

namespace rtl {

int ExitCode = 0;

namespace {

int g_argc = 0;
char** g_argv = nullptr;

// The memory manager's error path: a request that cannot be met is run-time
// error 203, raised just behind the failed request.
__attribute__((noinline)) void OutOfMemory() {
  RunError(203, reinterpret_cast<std::uint64_t>(__builtin_return_address(0)));
}

void WriteErrorLine(std::string_view text) {
  TTextFile& out = StdErr();
  out.WriteText(text);
  // Checked after each step, because a number left pending would make the next write do nothing.
  InOutCheck();
  out.WriteLineEnd();
  InOutCheck();
}

void ReportUnhandled(const TRaisedException* raised) {
  const std::string address = HexAddress(raised ? raised->errorAddress : 0);
  WriteErrorLine("An unhandled exception occurred at $" + address + ":");
  const TObject* object = raised ? raised->object.get() : nullptr;
  if (const auto* exception = dynamic_cast<const Exception*>(object)) {
    WriteErrorLine(std::string(exception->ClassName()) + ": " + exception->Message());
  } else if (object) {
    WriteErrorLine(std::string("Exception object ") + object->ClassName() + " is not of class Exception.");
  } else {
    WriteErrorLine("Exception object is not a valid class.");
  }
  WriteErrorLine("  $" + address);
  if (raised) {
    for (int i = 0; i < raised->frameCount; ++i) WriteErrorLine("  $" + HexAddress(raised->frames[i]));
  }
  WriteErrorLine("");
}

[[noreturn]] void EndUnhandled(const TRaisedException* raised) {
  StopRaisingSentFaults();
  try {
    ReportUnhandled(raised);
  } catch (...) {  // NOLINT(bugprone-empty-catch)
    // The report could not be written; the process still ends.
  }
  Shutdown(217);
}

}  // namespace

void SetCommandLine(int argc, char** argv) {
  // Only the pointer is kept and ParamStr returns views into it, so the vector must outlive their
  // use.
  g_argc = argc;
  g_argv = argv;
}

int ParamCount() { return g_argc - 1; }

std::string_view ParamStr(int index) {
  // Index 0 gives the program's name. With argc 4 the last valid index is 3; with argc 0 the count
  // is -1, so even index 0 gives the empty text.
  if (index < 0 || index > ParamCount() || !g_argv || !g_argv[index]) return {};
  return g_argv[index];
}

void StartUp() {
  LoadFpuDefaults();
  InstallFaultHandlers();
  InOutRes = 0;
  InitExceptions();
  std::set_new_handler(OutOfMemory);
  StdOut().Assign(STDOUT_FILENO);
  StdErr().Assign(STDERR_FILENO);
}

void RunProgram(int argc, char** argv, void (*mainProgram)()) {
  SetCommandLine(argc, argv);
  StartUp();
  try {
    mainProgram();
  } catch (const TRaisedException& raised) {
    EndUnhandled(&raised);
  } catch (...) {
    EndUnhandled(nullptr);
  }
  Shutdown(ExitCode);
}

void Shutdown(int exitStatus) {
  static bool shuttingDown = false;
  if (shuttingDown) _exit(exitStatus);
  shuttingDown = true;
  // The run is over, whichever way it ended: a fault signalled from now on
  // has nothing left to interrupt, and the final flush must not raise.
  StopRaisingSentFaults();
  try {
    StdOut().Flush();
    StdErr().Flush();
  } catch (...) {  // NOLINT(bugprone-empty-catch)
    // A flush that fails has no one left to report to; the process still ends.
  }
  InOutRes = 0;
  DoneExceptions();
  _exit(exitStatus);
}

}  // namespace rtl
