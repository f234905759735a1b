// Start-up and shutdown of the process, its exit status and its command line.
#pragma once

#include <string_view>

namespace rtl {

// The exit status the process ends with; 0 at start-up.
extern int ExitCode;

// Arguments are numbered from 1; the program's name is not counted. The count
// is -1 for a process started with an empty argument vector.
void SetCommandLine(int argc, char** argv);
int ParamCount();
// Argument `index`, or the empty text when it is out of range.
std::string_view ParamStr(int index);

// Floating-point settings, fault signals, the pending number, the exception
// support and the standard text files, in that order.
void StartUp();

// Runs `mainProgram` between start-up and shutdown. An exception that escapes
// it is reported on standard error and ends the process with status 217.
[[noreturn]] void RunProgram(int argc, char** argv, void (*mainProgram)());

// Flushes the standard text files, ignoring failure, and ends the process.
[[noreturn]] void Shutdown(int exitStatus);

}  // namespace rtl
