// Fails every system call of a clean run in turn, one occurrence at a time,
// and checks what the user is left with: one failure report naming the right
// class and message (or none where the failure is ignored or the call is
// repeated), the exit status, untouched key and input, and an output that is
// a prefix of the complete one.
//
// The calls come from tracing a clean run, so the sweep follows the code as
// it changes; the failures are injected with strace.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/oracle.h"
#include "support/process.h"
#include "support/report_match.h"
#include "support/strace.h"
#include "support/tempdir.h"

using namespace testsupport;

namespace {

// ---------------------------------------------------------------------------
// What a failed call must turn into, written out independently of the tool.

// errno to input/output error number; an errno without a row passes unchanged.
int NumberForErrno(int errorNumber) {
  static const std::map<int, int> kTable = {
      {ENOENT, 2},   {EINTR, 101},  {EIO, 101},    {EBADF, 6},    {EAGAIN, 101},       {ENOMEM, 217},
      {EACCES, 5},   {EFAULT, 217}, {EBUSY, 5},    {EEXIST, 5},   {ENOTDIR, 5},        {EISDIR, 5},
      {EINVAL, 218}, {ENFILE, 4},   {EMFILE, 4},   {ENOSPC, 101}, {EROFS, 5},          {EPIPE, 101},
      {ENAMETOOLONG, 3},            {ENOTEMPTY, 5},
  };
  auto row = kTable.find(errorNumber);
  return row == kTable.end() ? errorNumber : row->second;
}

struct TReport {
  std::string className;
  std::string message;
};

TReport ReportForNumber(int number) {
  switch (number) {
    case 1:
    case 203: return {"EOutOfMemory", "Out of memory"};
    case 217: return {"EControlC", "Control-C hit"};
    case 218: return {"EPrivilege", "Privileged instruction"};
    default: break;
  }
  static const std::map<int, std::string> kMessages = {
      {2, "File not found"},      {3, "Invalid filename"}, {4, "Too many open files"},
      {5, "Access denied"},       {6, "Invalid file handle"}, {100, "Read past end of file"},
      {101, "Disk Full"},
  };
  auto row = kMessages.find(number);
  if (row != kMessages.end()) return {"EInOutError", row->second};
  char digits[16];
  std::snprintf(digits, sizeof digits, "%03d", number);
  return {"EInOutError", std::string("Unknown Run-Time error : ") + digits};
}

// The errors injected into every call. EBADF is left out: on a standard
// descriptor at start-up it means "closed", which changes the run itself.
struct TErrno {
  int number;
  const char* name;
};
const TErrno kErrnos[] = {
    {EPERM, "EPERM"},   {ENOENT, "ENOENT"}, {EINTR, "EINTR"},   {EIO, "EIO"},         {EAGAIN, "EAGAIN"},
    {ENOMEM, "ENOMEM"}, {EACCES, "EACCES"}, {EISDIR, "EISDIR"}, {EINVAL, "EINVAL"},   {EMFILE, "EMFILE"},
    {ENOSPC, "ENOSPC"}, {ESPIPE, "ESPIPE"}, {ENAMETOOLONG, "ENAMETOOLONG"},           {EDQUOT, "EDQUOT"},
    {EROFS, "EROFS"},   {EFBIG, "EFBIG"},
};

// ---------------------------------------------------------------------------
// The calls of a clean run, and what the failure of each one means.

enum class TRole {
  Ignored,      // start-up settings, the terminal test, the same-file test
  FinalFlush,   // the last write of standard output, at exit: failure ignored
  Open,         // open of a named file: repeated on EINTR
  Query,        // fstat, lseek, fcntl on an open file: never repeated
  Read,         // repeated on EINTR and EAGAIN; any other failure is 100
  Write,        // repeated on EINTR and EAGAIN
  Close,        // EINTR means closed
  StdoutWrite,  // a full buffer of standard output: repeated on EINTR and EAGAIN, else 101
  Memory,       // the memory manager's own calls
};

const char* RoleName(TRole role) {
  switch (role) {
    case TRole::Ignored: return "ignored";
    case TRole::FinalFlush: return "final flush";
    case TRole::Open: return "open";
    case TRole::Query: return "query";
    case TRole::Read: return "read";
    case TRole::Write: return "write";
    case TRole::Close: return "close";
    case TRole::StdoutWrite: return "stdout write";
    case TRole::Memory: return "memory";
  }
  return "?";
}

struct TCall {
  std::string name;    // as strace spells it
  int occurrence = 0;  // 1-based count of this call from the start of the trace
  TRole role = TRole::Ignored;
  long result = 0;
  std::size_t stdoutBefore = 0;  // bytes that standard output took before this call
  std::string line;
};

std::string FirstArgument(const std::string& arguments) { return arguments.substr(0, arguments.find(',')); }

// The first quoted string among the arguments, without its quotes.
std::string QuotedArgument(const std::string& arguments) {
  std::size_t start = arguments.find('"');
  if (start == std::string::npos) return {};
  std::size_t end = arguments.find('"', start + 1);
  return end == std::string::npos ? std::string() : arguments.substr(start + 1, end - start - 1);
}

int Descriptor(const std::string& argument) {
  if (argument.empty() || !std::all_of(argument.begin(), argument.end(), ::isdigit)) return -1;
  return std::atoi(argument.c_str());
}

// The calls of the clean trace `log` that the tool makes for itself: from its
// own start-up on (its fault handlers, which the sanitizer runtime installs
// with SA_ONSTACK and the tool without, or else its terminal test of
// standard output), those on the files it was given, the standard
// descriptors, and, when `withMemory`, the memory manager's.
std::vector<TCall> SweptCalls(const std::string& log, const std::set<std::string>& names, bool withMemory) {
  std::vector<TCall> calls;
  std::map<std::string, int> seen;
  std::set<int> openFiles;
  bool started = false;
  bool previousWasFileStatus = false;
  std::size_t stdoutWritten = 0;
  for (const TTraceLine& line : ParseTrace(log)) {
    const int occurrence = ++seen[line.name];
    const std::string first = FirstArgument(line.arguments);
    const int fd = Descriptor(first);
    const bool faultHandler = line.name == "rt_sigaction" &&
                              (first == "SIGFPE" || first == "SIGSEGV" || first == "SIGBUS" || first == "SIGILL") &&
                              line.arguments.find("SA_SIGINFO") != std::string::npos &&
                              line.arguments.find("SA_ONSTACK") == std::string::npos;
    if (faultHandler || (line.name == "ioctl" && fd == 1)) started = true;
    if (!started) continue;

    TCall call{line.name, occurrence, TRole::Ignored, line.result, stdoutWritten, line.text};
    bool swept = true;
    bool fileStatus = false;
    const bool byName = line.name == "open" || line.name == "openat" || line.name == "creat" ||
                        line.name == "stat" || line.name == "lstat" || line.name == "statx" ||
                        ((line.name == "newfstatat" || line.name == "fstatat64") && first == "AT_FDCWD");
    if (faultHandler) {
      call.role = TRole::Ignored;
    } else if (byName && names.count(QuotedArgument(line.arguments))) {
      if (line.name == "open" || line.name == "openat" || line.name == "creat") {
        call.role = TRole::Open;
        if (line.result >= 0) openFiles.insert(static_cast<int>(line.result));
      } else {
        // The same-file test asks fstat of the open input, then the status of
        // the output's name; failing either only means "not shown the same".
        call.role = TRole::Ignored;
        if (previousWasFileStatus && !calls.empty()) calls.back().role = TRole::Ignored;
      }
    } else if (line.name == "ioctl" && fd >= 0 && fd <= 2) {
      call.role = TRole::Ignored;  // not a terminal
    } else if (line.name == "write" && fd == 1) {
      call.role = TRole::StdoutWrite;
      if (line.result > 0) stdoutWritten += static_cast<std::size_t>(line.result);
    } else if (fd >= 0 && openFiles.count(fd)) {
      if (line.name == "read") {
        call.role = TRole::Read;
      } else if (line.name == "write") {
        call.role = TRole::Write;
      } else if (line.name == "close") {
        call.role = TRole::Close;
        openFiles.erase(fd);
      } else {
        call.role = TRole::Query;
        fileStatus = line.name == "newfstatat" || line.name == "fstat";
      }
    } else if (withMemory && (line.name == "mmap" || line.name == "munmap")) {
      call.role = TRole::Memory;
    } else {
      swept = false;
    }
    previousWasFileStatus = fileStatus;
    if (swept) calls.push_back(call);
  }
  // Standard output on a regular file is written when its buffer fills and
  // the rest at exit; a line end always leaves something for that last write.
  for (auto call = calls.rbegin(); call != calls.rend(); ++call) {
    if (call->role == TRole::StdoutWrite) {
      call->role = TRole::FinalFlush;
      break;
    }
  }
  return calls;
}

// ---------------------------------------------------------------------------
// The runs swept.

enum class TKind { Encode, Decode, Help, RefusedOption };

struct TScenario {
  const char* title;
  TKind kind;
  std::size_t keyLength;
  std::size_t inputLength;
};

void PrintTo(const TScenario& scenario, std::ostream* out) { *out << scenario.title; }

bool HasFiles(TKind kind) { return kind == TKind::Encode || kind == TKind::Decode; }

struct TFixture {
  std::vector<std::string> args;
  std::string key;
  std::string input;
  std::string completeOutput;
};

TFixture MakeFixture(const TScenario& scenario) {
  TFixture fixture;
  switch (scenario.kind) {
    case TKind::Encode: fixture.args = {"in", "out", "key", "/e"}; break;
    case TKind::Decode: fixture.args = {"in", "out", "key", "/D"}; break;
    case TKind::Help: fixture.args = {"-h"}; break;
    case TKind::RefusedOption: fixture.args = {"-x"}; break;
  }
  if (HasFiles(scenario.kind)) {
    fixture.key = RandomBytes(scenario.keyLength, 7);
    fixture.input = RandomBytes(scenario.inputLength, 11);
    fixture.completeOutput = ReferenceCode(scenario.kind == TKind::Encode, fixture.input, fixture.key);
  }
  return fixture;
}

struct TOutcome {
  TRunResult run;
  bool keyUnchanged = true;
  bool inputUnchanged = true;
  bool outputExists = false;
  std::string output;
};

// One run of the tool in `dir`, with fresh files, under `wrapper`.
TOutcome RunOnce(const TFixture& fixture, bool files, const TTempDir& dir, std::vector<std::string> wrapper,
                 std::function<void()> inChild = {}) {
  if (files) {
    WriteFile(dir / "key", fixture.key);
    WriteFile(dir / "in", fixture.input);
  }
  unlink((dir / "out").c_str());
  TLaunch launch;
  launch.args = fixture.args;
  launch.out = TStream::File;
  launch.err = TStream::Pipe;
  launch.cwd = dir.Path();
  launch.wrapper = std::move(wrapper);
  launch.inChild = std::move(inChild);
  TOutcome outcome;
  outcome.run = RunTool(launch);
  if (files) {
    outcome.keyUnchanged = ReadFile(dir / "key") == fixture.key;
    outcome.inputUnchanged = ReadFile(dir / "in") == fixture.input;
    outcome.outputExists = FileExists(dir / "out");
    if (outcome.outputExists) outcome.output = ReadFile(dir / "out");
  }
  return outcome;
}

bool IsPrefix(const std::string& part, const std::string& whole) {
  return part.size() <= whole.size() && whole.compare(0, part.size(), part) == 0;
}

// Splits `out` into what came before the failure report and the report;
// adds a problem when the report is not exactly one, of the expected form.
void CheckReport(const std::string& out, const TReport& expected, std::string& before,
                 std::vector<std::string>& problems) {
  const std::string opening = "Exception at ";
  const std::size_t at = out.find(opening);
  if (at == std::string::npos) {
    problems.push_back("no failure report; expected " + expected.className + ": " + expected.message);
    return;
  }
  before = out.substr(0, at);
  const ::testing::AssertionResult report = IsFailureReport(out.substr(at), expected.className, expected.message);
  if (!report) problems.push_back(report.message());
}

struct TExpectation {
  bool clean = false;       // the run ends as the clean run did
  std::size_t dropped = 0;  // bytes of standard output lost with a failed final flush
  bool memory = false;      // clean, or the out-of-memory report
  TReport report;           // otherwise: this report, exit status 1
  // A failed write of standard output's buffer drops these bytes of the
  // clean output; the rest of the text being placed stays before the report.
  std::size_t lostFrom = 0;
  std::size_t lostCount = 0;
};

TExpectation Expect(const TCall& call, int errorNumber) {
  TExpectation expectation;
  const bool interrupted = errorNumber == EINTR;
  const bool again = errorNumber == EAGAIN;
  switch (call.role) {
    case TRole::Ignored: expectation.clean = true; break;
    case TRole::FinalFlush:
      expectation.clean = true;
      if (!interrupted && !again) expectation.dropped = static_cast<std::size_t>(call.result);
      break;
    case TRole::Memory: expectation.memory = true; break;
    case TRole::Open:
      expectation.clean = interrupted;
      expectation.report = ReportForNumber(NumberForErrno(errorNumber));
      // A read-only file system is tried once more without write access; that
      // open succeeds here, and the first write to it fails with EBADF.
      if (errorNumber == EROFS && call.line.find("O_RDWR") != std::string::npos) {
        expectation.report = ReportForNumber(NumberForErrno(EBADF));
      }
      break;
    case TRole::Query: expectation.report = ReportForNumber(NumberForErrno(errorNumber)); break;
    case TRole::Read:
      expectation.clean = interrupted || again;
      expectation.report = ReportForNumber(100);
      break;
    case TRole::Write:
      expectation.clean = interrupted || again;
      expectation.report = ReportForNumber(NumberForErrno(errorNumber));
      break;
    case TRole::Close:
      expectation.clean = interrupted;
      expectation.report = ReportForNumber(NumberForErrno(errorNumber));
      break;
    case TRole::StdoutWrite:
      expectation.clean = interrupted || again;
      expectation.report = ReportForNumber(101);
      expectation.lostFrom = call.stdoutBefore;
      expectation.lostCount = static_cast<std::size_t>(call.result);
      break;
  }
  return expectation;
}

std::vector<std::string> Judge(const TOutcome& outcome, const TOutcome& clean, const TFixture& fixture, bool files,
                               const TExpectation& expectation) {
  std::vector<std::string> problems;
  const TRunResult& run = outcome.run;
  if (!run.err.empty()) problems.push_back("standard error: " + ::testing::PrintToString(run.err));
  if (run.termSignal != 0) problems.push_back("ended by signal " + std::to_string(run.termSignal));
  if (!outcome.keyUnchanged) problems.push_back("the key file changed");
  if (!outcome.inputUnchanged) problems.push_back("the input file changed");
  if (outcome.outputExists && !IsPrefix(outcome.output, fixture.completeOutput)) {
    problems.push_back("the output is not a prefix of the complete output (" + std::to_string(outcome.output.size()) +
                       " bytes)");
  }

  auto checkClean = [&](std::size_t dropped) {
    const std::string& full = clean.run.out;
    const std::string expectedOut = full.substr(0, full.size() - std::min(dropped, full.size()));
    if (run.out != expectedOut) problems.push_back("standard output: " + ::testing::PrintToString(run.out));
    if (run.exitCode != clean.run.exitCode) {
      problems.push_back("exit status " + std::to_string(run.exitCode) + ", the clean run's " +
                         std::to_string(clean.run.exitCode));
    }
    if (files && (!outcome.outputExists || outcome.output != fixture.completeOutput)) {
      problems.push_back("the output is not complete");
    }
  };
  auto checkReport = [&](const TReport& report) {
    std::string before;
    CheckReport(run.out, report, before, problems);
    // What was written before the failure, then at most the rest of the one
    // text whose placing met the failed write.
    const std::string& full = clean.run.out;
    const std::size_t written = std::min(expectation.lostFrom, full.size());
    const std::string rest = full.substr(std::min(full.size(), written + expectation.lostCount));
    const bool fits = before.size() >= written && before.compare(0, written, full, 0, written) == 0 &&
                      IsPrefix(before.substr(written), rest) && before.size() - written < 256;
    if (!fits) problems.push_back("before the report: " + ::testing::PrintToString(before));
    if (run.exitCode != 1) problems.push_back("exit status " + std::to_string(run.exitCode) + " after a report");
  };

  if (expectation.memory) {
    // The memory manager may meet a refused request another way.
    if (run.out.find("Exception at ") == std::string::npos) {
      checkClean(0);
    } else {
      checkReport(ReportForNumber(203));
    }
  } else if (expectation.clean) {
    checkClean(expectation.dropped);
  } else {
    checkReport(expectation.report);
  }
  return problems;
}

// The sanitizer runtime's own allocator and pipes do not survive failed
// calls; there only the tool's own calls are failed.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kWithMemory = false;
#else
constexpr bool kWithMemory = true;
#endif

class FaultSweep : public ::testing::TestWithParam<TScenario> {};

TEST_P(FaultSweep, EveryCallFailedInTurn) {
  if (!StraceWorks()) GTEST_SKIP() << "strace cannot trace here (not installed, or ptrace refused)";
  // Stopping only at the one call injected makes a run several times faster,
  // where the kernel lets strace filter with seccomp.
  const bool filtered = StraceWorks({"--seccomp-bpf", "-e", "trace=write"});
  const TScenario& scenario = GetParam();
  const bool files = HasFiles(scenario.kind);
  const TFixture fixture = MakeFixture(scenario);

  // The clean run, untraced and traced.
  TTempDir cleanDir;
  const TOutcome clean = RunOnce(fixture, files, cleanDir, {});
  ASSERT_EQ(clean.run.err, "");
  ASSERT_EQ(clean.run.exitCode, scenario.kind == TKind::RefusedOption ? 1 : 0);
  if (files) {
    ASSERT_EQ(clean.output, fixture.completeOutput);
  }
  const std::string log = cleanDir / "trace.log";
  const TOutcome traced = RunOnce(fixture, files, cleanDir, {"strace", "-f", "-qq", "-s", "256", "-o", log, "--"});
  ASSERT_EQ(traced.run.out, clean.run.out);
  ASSERT_EQ(traced.run.exitCode, clean.run.exitCode);
  ASSERT_EQ(traced.run.err, "");

  const std::vector<TCall> calls = SweptCalls(ReadFile(log), {"in", "out", "key"}, kWithMemory);
  ASSERT_FALSE(calls.empty()) << ReadFile(log);
  if (std::getenv("KZQ_SWEEP_VERBOSE")) {
    for (const TCall& call : calls) std::printf("%-12s %s\n", RoleName(call.role), call.line.substr(0, 110).c_str());
  }
  // A run that touches its files must be seen doing so, or the sweep proves nothing.
  if (files) {
    for (TRole role : {TRole::Open, TRole::Query, TRole::Read, TRole::Write, TRole::Close}) {
      EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [role](const TCall& c) { return c.role == role; }))
          << "no " << RoleName(role) << " call found in the trace:\n" << ReadFile(log);
    }
  } else {
    EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [](const TCall& c) { return c.role == TRole::FinalFlush; }));
  }

  struct TInjection {
    const TCall* call;
    const TErrno* error;
    std::vector<std::string> problems;
  };
  std::vector<TInjection> injections;
  for (const TCall& call : calls) {
    for (const TErrno& error : kErrnos) injections.push_back({&call, &error, {}});
  }

  std::atomic<std::size_t> next{0};
  auto worker = [&] {
    TTempDir dir;
    for (std::size_t i = next++; i < injections.size(); i = next++) {
      TInjection& injection = injections[i];
      const TCall& call = *injection.call;
      const std::string inject = "inject=" + call.name + ":error=" + injection.error->name +
                                 ":when=" + std::to_string(call.occurrence);
      std::vector<std::string> wrapper = {"strace", "-f", "-qq", "-o", "/dev/null"};
      if (filtered) wrapper.insert(wrapper.end(), {"--seccomp-bpf", "-e", "trace=" + call.name});
      wrapper.insert(wrapper.end(), {"-e", inject, "--"});
      const TOutcome outcome = RunOnce(fixture, files, dir, wrapper);
      injection.problems = Judge(outcome, clean, fixture, files, Expect(call, injection.error->number));
    }
  };
  const unsigned threads = std::max(2u, std::min(16u, std::thread::hardware_concurrency()));
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(worker);
  for (std::thread& thread : pool) thread.join();

  std::map<TRole, int> perRole;
  for (const TCall& call : calls) ++perRole[call.role];
  std::ostringstream summary;
  summary << scenario.title << ": " << calls.size() << " call occurrences, " << injections.size() << " injections;";
  for (const auto& [role, count] : perRole) summary << " " << RoleName(role) << " " << count << ";";
  std::printf("%s\n", summary.str().c_str());
  RecordProperty("injections", static_cast<int>(injections.size()));

  for (const TInjection& injection : injections) {
    for (const std::string& problem : injection.problems) {
      ADD_FAILURE() << injection.call->name << " #" << injection.call->occurrence << " ("
                    << RoleName(injection.call->role) << ") failed with " << injection.error->name << ": " << problem
                    << "\n  clean call: " << injection.call->line.substr(0, 160);
    }
  }
}

// The encode's input spans two of the byte files' buffered runs, and so
// does the decode's key, so that a failure between runs leaves a part.
INSTANTIATE_TEST_SUITE_P(Runs, FaultSweep,
                         ::testing::Values(TScenario{"encode", TKind::Encode, 7, 140000},
                                           TScenario{"decode", TKind::Decode, 131081, 1000},
                                           TScenario{"help", TKind::Help, 0, 0},
                                           TScenario{"refused option", TKind::RefusedOption, 0, 0}),
                         [](const ::testing::TestParamInfo<TScenario>& info) {
                           switch (info.param.kind) {
                             case TKind::Encode: return std::string("Encode");
                             case TKind::Decode: return std::string("Decode");
                             case TKind::Help: return std::string("Help");
                             case TKind::RefusedOption: return std::string("RefusedOption");
                           }
                           return std::string("Unknown");
                         });

// Real shortage instead of injected failures: a ladder of address-space
// limits, from one at which the tool can just start up to one at which it
// completes. At every rung the run completes or reports "Out of memory".
TEST(MemoryShortage, AddressSpaceLimits) {
  if (!kWithMemory) GTEST_SKIP() << "the sanitizer runtime needs far more address space than any rung";
  constexpr rlim_t kStep = 64 * 1024;
  constexpr rlim_t kHighest = 16 * 1024 * 1024;
  auto limited = [](rlim_t bytes) {
    return [bytes] {
      const rlimit limit{bytes, bytes};
      setrlimit(RLIMIT_AS, &limit);
    };
  };
  TTempDir dir;
  const TFixture help = MakeFixture({"help", TKind::Help, 0, 0});
  const TOutcome cleanHelp = RunOnce(help, false, dir, {});
  ASSERT_EQ(cleanHelp.run.exitCode, 0);

  // The lowest rung is the first at which the help screen comes out whole:
  // below it the executable itself does not fit.
  rlim_t lowest = kStep;
  while (lowest < kHighest && RunOnce(help, false, dir, {}, limited(lowest)).run.out != cleanHelp.run.out) {
    lowest += kStep;
  }
  ASSERT_LT(lowest, kHighest) << "the help screen needs more than " << kHighest << " bytes of address space";

  int reported = 0;
  int completed = 0;
  for (const TScenario& scenario : {TScenario{"encode", TKind::Encode, 7, 300000},
                                    TScenario{"decode", TKind::Decode, 200000, 300000}}) {
    const TFixture fixture = MakeFixture(scenario);
    const TOutcome clean = RunOnce(fixture, true, dir, {});
    ASSERT_EQ(clean.output, fixture.completeOutput);
    TExpectation expectation;
    expectation.memory = true;
    bool lastCompleted = false;
    for (rlim_t bytes = lowest; bytes <= kHighest && !lastCompleted; bytes += kStep) {
      const TOutcome outcome = RunOnce(fixture, true, dir, {}, limited(bytes));
      for (const std::string& problem : Judge(outcome, clean, fixture, true, expectation)) {
        ADD_FAILURE() << scenario.title << " with " << bytes / 1024 << " KiB of address space: " << problem;
      }
      lastCompleted = static_cast<bool>(IsCompleted(outcome.run));
      ++(lastCompleted ? completed : reported);
    }
    EXPECT_TRUE(lastCompleted) << scenario.title << " did not complete with " << kHighest << " bytes";
  }
  EXPECT_GT(reported, 0) << "no rung was short of memory";
  std::printf("address-space limits from %lu KiB: %d runs reported Out of memory, %d completed\n",
              static_cast<unsigned long>(lowest / 1024), reported, completed);
}

}  // namespace

