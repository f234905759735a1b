// How standard output reaches its descriptor: the write calls the tool makes
// on a terminal, a file, a pipe, a full device and a closed descriptor, seen
// through strace.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "support/oracle.h"
#include "support/process.h"
#include "support/report_match.h"
#include "support/strace.h"
#include "support/tempdir.h"

using namespace testsupport;

namespace {

// One system call from an strace log written with -xx (every string byte as \xHH).
struct TCall {
  std::string name;
  std::vector<std::string> words;    // the arguments that are not strings, as written
  std::vector<std::string> strings;  // the string arguments, decoded
  long result = 0;
  std::string error;                 // the errno name of a failed call
};

std::string DecodeString(const std::string& line, std::size_t& i) {
  std::string bytes;
  ++i;  // the opening quote
  while (i < line.size() && line[i] != '"') {
    if (line[i] == '\\' && i + 3 < line.size() && line[i + 1] == 'x') {
      bytes += static_cast<char>(std::strtol(line.substr(i + 2, 2).c_str(), nullptr, 16));
      i += 4;
    } else if (line[i] == '\\' && i + 1 < line.size()) {
      bytes += line[i + 1];
      i += 2;
    } else {
      bytes += line[i++];
    }
  }
  ++i;  // the closing quote
  if (line.compare(i, 3, "...") == 0) i += 3;
  return bytes;
}

// The call of a complete trace line, its arguments split and decoded.
TCall Split(const TTraceLine& line) {
  TCall call;
  call.name = line.name;
  call.result = line.result;
  call.error = line.error;
  const std::string& arguments = line.arguments;
  std::size_t i = 0;
  std::string word;
  int depth = 0;
  while (i < arguments.size()) {
    const char c = arguments[i];
    if (c == '"') {
      call.strings.push_back(DecodeString(arguments, i));
      continue;
    }
    if (c == '{' || c == '[') ++depth;
    if (c == '}' || c == ']') --depth;
    if (c == ',' && depth == 0) {
      if (!word.empty()) call.words.push_back(word);
      word.clear();
    } else if (c != ' ' || depth > 0) {
      word += c;
    }
    ++i;
  }
  if (!word.empty()) call.words.push_back(word);
  return call;
}

struct TTraced {
  TRunResult result;
  std::vector<TCall> calls;

  // The writes to `fd` made while it was held by `holder`: the call that made
  // that descriptor (an open, a pipe, a dup), or none for the descriptor the
  // process started with. A sanitizer's own pipes are kept apart this way.
  std::vector<const TCall*> WritesWhileHeldBy(int fd, const TCall* holder) const {
    std::map<long, const TCall*> holders;
    std::vector<const TCall*> writes;
    for (const TCall& call : calls) {
      const long first = call.words.empty() ? -1 : std::strtol(call.words[0].c_str(), nullptr, 10);
      if (call.name == "write" && first == fd && holders[fd] == holder) writes.push_back(&call);
      if (call.name == "close") holders.erase(first);
      if (call.result < 0) continue;
      if (call.name == "openat" || call.name == "dup" || call.name == "dup2" || call.name == "dup3" ||
          (call.name == "fcntl" && call.words.size() > 1 && call.words[1].starts_with("F_DUPFD"))) {
        holders[call.result] = &call;
      }
      if ((call.name == "pipe" || call.name == "pipe2") && !call.words.empty()) {
        // "[3, 4]"
        const char* ends = call.words[0].c_str() + 1;
        char* next = nullptr;
        holders[std::strtol(ends, &next, 10)] = &call;
        holders[std::strtol(next + 1, nullptr, 10)] = &call;
      }
    }
    return writes;
  }
  // The writes to the descriptor the process started with as `fd`.
  std::vector<const TCall*> Writes(int fd) const { return WritesWhileHeldBy(fd, nullptr); }
  std::vector<std::size_t> WriteSizes(int fd) const {
    std::vector<std::size_t> sizes;
    for (const TCall* call : Writes(fd)) sizes.push_back(call->strings.at(0).size());
    return sizes;
  }
  // The open of `path`, or none.
  const TCall* OpenOf(const std::string& path) const {
    for (const TCall& call : calls) {
      if (call.name == "openat" && !call.strings.empty() && call.strings[0] == path) return &call;
    }
    return nullptr;
  }
  long OpenedAs(const std::string& path) const {
    const TCall* open = OpenOf(path);
    return open ? open->result : -1;
  }
};

// Runs the tool under strace, after the words of `launcher` if there are any.
TTraced RunTraced(TLaunch launch, const std::vector<std::string>& launcher = {}) {
  TTempDir logDir;
  const std::string log = logDir / "strace.log";
  launch.wrapper = {"strace", "-f", "-qq", "-s", "65536", "-xx", "-e",
                  "trace=write,ioctl,openat,close,dup,dup2,dup3,fcntl,pipe,pipe2", "-o", log, "--"};
  launch.wrapper.insert(launch.wrapper.end(), launcher.begin(), launcher.end());
  TTraced traced;
  traced.result = RunTool(launch);
  for (const TTraceLine& line : ParseTrace(ReadFile(log))) traced.calls.push_back(Split(line));
  return traced;
}

#define REQUIRE_STRACE() \
  if (!StraceWorks()) GTEST_SKIP() << "strace is missing or cannot trace here"

}  // namespace

TEST(StandardOutput, HelpScreenWritePatternByKindOfOutput) {
  REQUIRE_STRACE();
  const struct {
    const char* name;
    TStream kind;
    std::vector<std::size_t> sizes;
  } cases[] = {
      // One write per line end on a terminal.
      {"terminal", TStream::Terminal, {1, 80, 23, 17, 80, 1, 8, 76, 1, 78, 78, 1, 80, 80, 1}},
      // Elsewhere a write whenever the buffer fills, and the rest at exit.
      {"file", TStream::File, {256, 256, 93}},
      {"pipe", TStream::Pipe, {256, 256, 93}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TLaunch launch;
    launch.out = c.kind;
    const TTraced traced = RunTraced(launch);
    EXPECT_EQ(traced.result.exitCode, 0);
    EXPECT_EQ(traced.result.out.size(), 605u);
    EXPECT_EQ(traced.WriteSizes(1), c.sizes);
    std::string written;
    for (const TCall* call : traced.Writes(1)) {
      written += call->strings.at(0);
      EXPECT_EQ(static_cast<std::size_t>(call->result), call->strings.at(0).size());
    }
    EXPECT_EQ(written, traced.result.out);
    EXPECT_TRUE(traced.Writes(2).empty());
  }
}

TEST(StandardOutput, TerminalTestIsMadeOnDescriptorsOneAndTwoOnly) {
  REQUIRE_STRACE();
  const struct {
    const char* name;
    TStream kind;
  } cases[] = {{"terminal", TStream::Terminal}, {"pipe", TStream::Pipe}, {"closed", TStream::Closed}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TLaunch launch;
    launch.out = c.kind;
    const TTraced traced = RunTraced(launch);
    std::vector<std::string> asked;
    for (const TCall& call : traced.calls) {
      if (call.name == "ioctl") asked.push_back(call.words.at(0) + " " + call.words.at(1));
    }
    EXPECT_EQ(asked, (std::vector<std::string>{"1 TCGETS", "2 TCGETS"}));
  }
}

TEST(StandardOutput, HelpScreenOnAFullDeviceShowsNothing) {
  REQUIRE_STRACE();
  TLaunch launch;
  launch.out = TStream::DevFull;
  const TTraced traced = RunTraced(launch);
  const std::vector<const TCall*> writes = traced.Writes(1);
  ASSERT_EQ(traced.WriteSizes(1), (std::vector<std::size_t>{256, 84}));
  for (const TCall* call : writes) {
    EXPECT_EQ(call->result, -1);
    EXPECT_EQ(call->error, "ENOSPC");
  }
  // The rest of line 8, then the report of the help screen's failed write.
  const std::string last = writes[1]->strings[0];
  const std::string lineRest = std::string(19, '.') + " this help";
  ASSERT_EQ(last.substr(0, 29), lineRest);
  EXPECT_TRUE(IsFailureReport(last.substr(29), "EInOutError", "Disk Full"));
  EXPECT_EQ(traced.result.err, "");
  EXPECT_EQ(traced.result.exitCode, 1);
}

TEST(StandardOutput, RefusalOnAFullDeviceWaitsForTheFinalFlush) {
  REQUIRE_STRACE();
  TLaunch launch;
  launch.args = {"-x"};
  launch.out = TStream::DevFull;
  const TTraced traced = RunTraced(launch);
  const std::vector<const TCall*> writes = traced.Writes(1);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0]->strings[0], RefusalReport(RefusalMessage(1, "x")));
  EXPECT_EQ(writes[0]->error, "ENOSPC");
  EXPECT_EQ(traced.result.err, "");
  EXPECT_EQ(traced.result.exitCode, 1);
}

TEST(StandardOutput, ShortWriteCountsAsFailed) {
  REQUIRE_STRACE();
  // A file-size limit of 100 bytes cuts the first write short.
  TLaunch launch;
  launch.out = TStream::File;
  launch.inChild = [] { signal(SIGXFSZ, SIG_IGN); };
  const TTraced traced = RunTraced(launch, {"prlimit", "--fsize=100", "--"});
  const std::vector<const TCall*> writes = traced.Writes(1);
  ASSERT_EQ(traced.WriteSizes(1), (std::vector<std::size_t>{256, 84}));
  EXPECT_EQ(writes[0]->result, 100);
  EXPECT_EQ(writes[1]->error, "EFBIG");
  EXPECT_TRUE(IsFailureReport(writes[1]->strings[0].substr(29), "EInOutError", "Disk Full"));
  EXPECT_EQ(traced.result.out.size(), 100u);
  EXPECT_EQ(traced.result.exitCode, 1);
}

TEST(StandardOutput, WriteThatWouldBlockIsRepeated) {
  // A non-blocking pipe, filled before the tool starts: its writes meet
  // EAGAIN until the reader has made room.
  TLaunch launch;
  launch.inChild = [] {
    fcntl(1, F_SETFL, fcntl(1, F_GETFL) | O_NONBLOCK);
    const std::string filler(4096, 'j');
    while (write(1, filler.data(), filler.size()) > 0) {
    }
  };
  const TRunResult result = RunTool(launch);
  ASSERT_GE(result.out.size(), 605u);
  const std::size_t filled = result.out.size() - 605;
  EXPECT_EQ(result.out.substr(0, filled), std::string(filled, 'j'));
  EXPECT_EQ(result.out.substr(filled).substr(0, 9), "\n========");
  EXPECT_EQ(result.exitCode, 0);
}

TEST(StandardOutput, RefusedOptionGoesOutInOneWrite) {
  REQUIRE_STRACE();
  const std::string report = RefusalReport(RefusalMessage(1, "x"));
  const struct {
    const char* name;
    TStream kind;
  } cases[] = {{"terminal", TStream::Terminal}, {"file", TStream::File}, {"pipe", TStream::Pipe}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TLaunch launch;
    launch.args = {"-x"};
    launch.out = c.kind;
    const TTraced traced = RunTraced(launch);
    const std::vector<const TCall*> writes = traced.Writes(1);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0]->strings[0], report);
    EXPECT_EQ(traced.result.out, report);
    EXPECT_EQ(traced.result.exitCode, 1);
  }
}

TEST(StandardOutput, ClosedDescriptorIsNeverWritten) {
  REQUIRE_STRACE();
  const struct {
    const char* name;
    std::vector<std::string> args;
    TStream out;
    TStream err;
    int exitCode;
  } cases[] = {
      // The help screen fails and so does its report: nothing to show, status 1.
      {"help, stdout closed", {}, TStream::Closed, TStream::Pipe, 1},
      {"refusal, stdout closed", {"-x"}, TStream::Closed, TStream::Pipe, 1},
      {"help, stderr closed", {}, TStream::Pipe, TStream::Closed, 0},
      {"refusal, stderr closed", {"-x"}, TStream::Pipe, TStream::Closed, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TLaunch launch;
    launch.args = c.args;
    launch.out = c.out;
    launch.err = c.err;
    const TTraced traced = RunTraced(launch);
    if (c.out == TStream::Closed) {
      EXPECT_TRUE(traced.Writes(1).empty());
    } else {
      EXPECT_EQ(traced.result.out.size(), c.args.empty() ? 605u : 77u);
    }
    if (c.err == TStream::Closed) {
      EXPECT_TRUE(traced.Writes(2).empty());
    }
    EXPECT_EQ(traced.result.err, "");
    EXPECT_EQ(traced.result.exitCode, c.exitCode);
  }
}

// With descriptor 1 closed at start-up the input file takes its number; the
// report of the failure that follows must not end up in that file.
TEST(StandardOutput, FileHoldingDescriptorOneGetsNoReport) {
  TTempDir dir;
  const std::string input = RandomBytes(500, 11);
  WriteFile(dir / "in", input);
  WriteFile(dir / "key", "secret");
  TLaunch launch;
  launch.args = {"in", "missing-dir/out", "key", "/e"};
  launch.cwd = dir.Path();
  launch.out = TStream::Closed;

  const TRunResult result = RunTool(launch);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(ReadFile(dir / "in"), input);
  EXPECT_EQ(ReadFile(dir / "key"), "secret");

  REQUIRE_STRACE();
  const TTraced traced = RunTraced(launch);
  ASSERT_EQ(traced.OpenedAs("key"), 1);
  ASSERT_EQ(traced.OpenedAs("in"), 1);
  EXPECT_TRUE(traced.Writes(1).empty());
  EXPECT_TRUE(traced.WritesWhileHeldBy(1, traced.OpenOf("key")).empty());
  EXPECT_TRUE(traced.WritesWhileHeldBy(1, traced.OpenOf("in")).empty());
  EXPECT_EQ(traced.result.exitCode, 1);
}

// With descriptors 0 and 1 closed the output file takes number 1, and its
// write fails; only the coded bytes may go to it, never the report.
TEST(StandardOutput, OutputHoldingDescriptorOneGetsOnlyItsBytes) {
  REQUIRE_STRACE();
  TTempDir dir;
  WriteFile(dir / "in", "plain");
  WriteFile(dir / "key", std::string(1, '\x01'));
  TLaunch launch;
  launch.args = {"in", "/dev/full", "key", "/e"};
  launch.cwd = dir.Path();
  launch.out = TStream::Closed;
  launch.inChild = [] { close(0); };
  const TTraced traced = RunTraced(launch);
  ASSERT_EQ(traced.OpenedAs("/dev/full"), 1) << "the output did not receive descriptor 1";
  EXPECT_TRUE(traced.Writes(1).empty());
  const std::vector<const TCall*> writes = traced.WritesWhileHeldBy(1, traced.OpenOf("/dev/full"));
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0]->strings[0], "qmbjo");
  EXPECT_EQ(writes[0]->error, "ENOSPC");
  EXPECT_EQ(traced.result.exitCode, 1);
}
