#include "app/myapp.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "app/coder.h"
#include "app/usage.h"
#include "framework/custapp.h"
#include "runtime/bytefile.h"
#include "runtime/exceptions.h"
#include "runtime/ioerror.h"
#include "runtime/raise.h"
#include "runtime/textfile.h"

namespace app {

namespace {

// Upper-cases a..z only, whatever the locale.
std::string UpperCase(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
  }
  return result;
}

// Inlined so that each line's checks have call sites, and so error
// addresses, of their own.
__attribute__((always_inline)) inline void WriteUsageLine(std::string_view line) {
  rtl::TTextFile& out = rtl::StdOut();
  if (!line.empty()) {
    out.WriteText(line);
    rtl::InOutCheck();
  }
  out.WriteLineEnd();
  rtl::InOutCheck();
}

__attribute__((noinline)) void RaiseRefusal(const char* message) {
  rtl::RaiseAt(std::make_shared<rtl::Exception>(message),
               reinterpret_cast<std::uint64_t>(__builtin_return_address(0)));
}

// Both directions share these steps; inlined into each, so that every
// check has its own address inside EncodeFile or DecodeFile.
template <TDirection kDirection>
__attribute__((always_inline)) inline void CodeFile(const custapp::TCustomApplication& application) {
  // Not cleared: every byte used is read from the key file first.
  const std::unique_ptr<std::uint8_t[]> key(new std::uint8_t[kMaxKeyLength]);
  std::int32_t keyLength = 0;

  rtl::TByteFile keyFile;
  keyFile.NameByteFile(application.GetParams(3));
  keyFile.OpenForReading();
  rtl::InOutCheck();
  for (;;) {
    const bool atEnd = keyFile.IsAtEnd();
    rtl::InOutCheck();
    if (atEnd) break;
    const std::span<std::uint8_t> run = keyFile.ReadNextBytes();
    rtl::InOutCheck();
    if (run.size() > static_cast<std::size_t>(kMaxKeyLength - keyLength)) {
      RaiseRefusal("Key file is longer than 1000000 bytes");
    }
    std::copy(run.begin(), run.end(), key.get() + keyLength);
    keyLength += static_cast<std::int32_t>(run.size());
  }
  keyFile.CloseByteFile();
  rtl::InOutCheck();
  // An empty key would leave every byte combined with nothing.
  if (keyLength == 0) RaiseRefusal("Key file is empty");

  std::int32_t keyIndex = 0;
  rtl::TByteFile input;
  input.NameByteFile(application.GetParams(1));
  input.OpenForReading();
  rtl::InOutCheck();

  const std::string outputName(application.GetParams(2));
  // Creating the output would truncate the input before it is read.
  if (input.IsSameRegularFile(outputName)) RaiseRefusal("Input file and output file are the same file");
  rtl::TByteFile output;
  output.NameByteFile(outputName);
  output.CreateForWriting();
  rtl::InOutCheck();

  for (;;) {
    const bool atEnd = input.IsAtEnd();
    rtl::InOutCheck();
    if (atEnd) break;
    const std::span<std::uint8_t> run = input.ReadNextBytes();
    rtl::InOutCheck();
    CodeRun(kDirection, run, key.get(), keyLength, keyIndex);
    output.WriteNextBytes(run);
    rtl::InOutCheck();
  }
  output.CloseByteFile();
  rtl::InOutCheck();
  input.CloseByteFile();
  rtl::InOutCheck();
}

}  // namespace

TMyApplication::TMyApplication(custapp::TComponent* owner) : TCustomApplication(owner) {
  SetStopOnException(true);
  // A failure must not look like success to the caller.
  SetExceptionExitCode(1);
}

void TMyApplication::HandleCommandLine() {
  const std::string fault = CheckOptions("h", "help");
  if (!fault.empty()) {
    const rtl::Exception refused(fault);
    ShowException(refused);
    Terminate(ExceptionExitCode());
    return;
  }
  if (HasOption('h', "help")) {
    WriteUsage();
    Terminate();
    return;
  }
  if (GetParamCount() == 4) {
    const std::string mode = UpperCase(GetParams(4));
    if (mode == "/E") {
      EncodeFile();
    } else if (mode == "/D") {
      DecodeFile();
    } else {
      WriteUsage();
    }
  } else {
    WriteUsage();
  }
  Terminate();
}

void TMyApplication::WriteUsage() {
  WriteUsageLine(kUsageLines[0]);
  WriteUsageLine(kUsageLines[1]);
  WriteUsageLine(kUsageLines[2]);
  WriteUsageLine(kUsageLines[3]);
  WriteUsageLine(kUsageLines[4]);
  WriteUsageLine(kUsageLines[5]);
  WriteUsageLine(kUsageLines[6]);
  WriteUsageLine(kUsageLines[7]);
  WriteUsageLine(kUsageLines[8]);
  WriteUsageLine(kUsageLines[9]);
  WriteUsageLine(kUsageLines[10]);
  WriteUsageLine(kUsageLines[11]);
  WriteUsageLine(kUsageLines[12]);
  WriteUsageLine(kUsageLines[13]);
  WriteUsageLine(kUsageLines[14]);
}

void TMyApplication::EncodeFile() { CodeFile<TDirection::Encode>(*this); }

void TMyApplication::DecodeFile() { CodeFile<TDirection::Decode>(*this); }

}  // namespace app
