// An exception that escapes the run loop: the failure report cannot be
// written to a terminal, and the tool reports on standard error instead and
// ends with exit status 217.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/process.h"
#include "support/report_match.h"
#include "support/strace.h"
#include "support/tempdir.h"

using namespace testsupport;

namespace {

// Runs the tool on a terminal whose writes fail with EIO, the writes chosen
// by strace's `when` expression ("1": the first only, "1+": all). Only
// writes to the terminal fail: the path filter leaves standard error and
// every other descriptor alone.
TRunResult RunOnFailingTerminal(std::vector<std::string> args, const std::string& when,
                                TStream err = TStream::Pipe, const std::string& cwd = "") {
  TLaunch launch;
  launch.args = std::move(args);
  launch.out = TStream::Terminal;
  launch.err = err;
  launch.cwd = cwd;
  launch.wrapper = {"sh", "-c",
                  "exec strace -f -o /dev/null -P \"$(readlink /proc/$$/fd/1)\" "
                  "-e inject=write:error=EIO:when=" + when + " -- \"$@\"",
                  "sh"};
  return RunTool(launch);
}

bool IsAddress(const std::string& text) {
  return text.size() == 16 && text.find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

// Checks the unhandled-exception report for EInOutError "Disk Full".
void ExpectDiskFullReport(const std::string& err) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = err.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(err.substr(start, end - start));
  }
  ASSERT_EQ(start, err.size()) << "the report must end with a line feed:\n" << err;
  // The first line, the message, the error address, 0 to 16 frames, the empty line.
  ASSERT_GE(lines.size(), 4u) << err;
  ASSERT_LE(lines.size(), 4u + 16u) << err;
  const std::string head = "An unhandled exception occurred at $";
  ASSERT_EQ(lines[0].rfind(head, 0), 0u) << err;
  ASSERT_EQ(lines[0].size(), head.size() + 17) << err;
  const std::string address = lines[0].substr(head.size(), 16);
  EXPECT_TRUE(IsAddress(address)) << err;
  EXPECT_NE(address, std::string(16, '0'));
  EXPECT_EQ(lines[0].back(), ':');
  EXPECT_EQ(lines[1], "EInOutError: Disk Full");
  EXPECT_EQ(lines[2], "  $" + address);
  for (std::size_t i = 3; i + 1 < lines.size(); ++i) {
    EXPECT_EQ(lines[i].substr(0, 3), "  $") << lines[i];
    EXPECT_TRUE(IsAddress(lines[i].substr(3))) << lines[i];
  }
  EXPECT_EQ(lines.back(), "");
}

class Unhandled : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!StraceWorks()) GTEST_SKIP() << "strace cannot trace here; install strace and allow ptrace";
  }
  TTempDir dir_;
};

// Every failure report that the terminal refuses: the refused option's (made
// in the run step, so its failure is reported once more from the handler),
// the help screen's, and a failed file operation's.
TEST_F(Unhandled, ReportThatCannotBeWrittenEscapesTheRunLoop) {
  const std::vector<std::vector<std::string>> cases = {
      {"-x"},
      {},
      {"--help"},
      {"input", "output", "missing key", "/e"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(testing::PrintToString(args));
    const TRunResult result = RunOnFailingTerminal(args, "1+", TStream::Pipe, dir_.Path());
    EXPECT_EQ(result.out, "");
    ExpectDiskFullReport(result.err);
    EXPECT_EQ(result.termSignal, 0);
    EXPECT_EQ(result.exitCode, 217);
  }
}

// When only the first write fails, the report of that failure goes through:
// the run ends as any other failure does.
TEST_F(Unhandled, ReportThatGoesThroughAfterAFailedWriteIsAnOrdinaryFailure) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-x"}, std::vector<std::string>{}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    const TRunResult result = RunOnFailingTerminal(args, "1");
    EXPECT_TRUE(IsFailureReport(result.out, "EInOutError", "Disk Full", TReportAddress::Any));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitCode, 1);
  }
}

// The unhandled-exception report that cannot be written either: the process
// still ends, with the same status.
TEST_F(Unhandled, StandardErrorClosedOrFullStillEndsWith217) {
  for (TStream err : {TStream::Closed, TStream::DevFull}) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"-x"}, std::vector<std::string>{}}) {
      SCOPED_TRACE(testing::PrintToString(args) + (err == TStream::Closed ? " closed" : " full"));
      const TRunResult result = RunOnFailingTerminal(args, "1+", err);
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.termSignal, 0);
      EXPECT_EQ(result.exitCode, 217);
    }
  }
}

}  // namespace
