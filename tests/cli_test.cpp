// The command line as a user meets it: the help screen, refused options and
// their reports, and which arguments lead to coding.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

#include "support/oracle.h"
#include "support/process.h"
#include "support/report_match.h"
#include "support/tempdir.h"

using namespace testsupport;

namespace {

const std::string kRule(79, '=');

const std::vector<std::string> kHelpLines = {
    "",
    kRule,
    "ENCODE AND DECODE FILE",
    "version: 2021.01",
    kRule,
    "",
    "Syntax:",
    "kzq_enc_dec /h .................................................. this help",
    "",
    "kzq_enc_dec <input file> <output file> <key file> /e ............ encode file",
    "kzq_enc_dec <input file> <output file> <key file> /d ............ decode file",
    "",
    kRule,
    "Made by the kzq_enc_dec team, mail kzq@example.org, web https://www.example.com",
    "",
};

std::string HelpScreen() {
  std::string screen;
  for (const std::string& line : kHelpLines) screen += line + "\n";
  return screen;
}

// Quotes each argument so that blanks and empty arguments stay visible in a failure trace: "/e "
// differs from "/e", and an empty last argument prints as ''.
std::string Joined(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& arg : args) text += (text.empty() ? "'" : " '") + arg + "'";
  return text.empty() ? "(no arguments)" : text;
}

}  // namespace

TEST(HelpScreen, IsTheFifteenLinesByteForByte) {
  const std::string screen = HelpScreen();
  // The fifteen lines hold 590 characters, and each adds one line end. Checking the expected text
  // first keeps a slip in the table from being blamed on the tool.
  ASSERT_EQ(screen.size(), 605u);
  ASSERT_EQ(kHelpLines[13].size(), 79u);
  // The descriptions start at column 67, right after a blank that follows the dots.
  for (std::size_t line : {7u, 9u, 10u}) {
    SCOPED_TRACE(kHelpLines[line]);
    EXPECT_EQ(kHelpLines[line][64], '.');
    EXPECT_EQ(kHelpLines[line][65], ' ');
    EXPECT_NE(kHelpLines[line][66], ' ');
  }

  // The runtime's text file writes to a terminal at each line end, but to a pipe or file only when
  // its 256 bytes are full and at exit. For a pipe the 605 bytes go out as 256, 256 and 93, and
  // all three targets must receive the same text.
  for (TStream kind : {TStream::Pipe, TStream::File, TStream::Terminal}) {
    TLaunch launch;
    launch.out = kind;
    const TRunResult result = RunTool(launch);
    EXPECT_EQ(result.out, screen);
    EXPECT_EQ(result.out.find('\r'), std::string::npos);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitCode, 0);
  }
}

// Started through a symbolic link, the tool sees another program name. The help must still show
// the fixed one, so it cannot be built from the name in the argument vector.
TEST(HelpScreen, NamesTheToolWhateverItIsStartedAs) {
  TTempDir dir;
  const std::string alias = dir / "another-name";
  ASSERT_EQ(symlink(BinaryPath().c_str(), alias.c_str()), 0);
  TLaunch launch;
  launch.program = alias;
  const TRunResult result = RunTool(launch);
  EXPECT_EQ(result.out, HelpScreen());
  EXPECT_EQ(result.exitCode, 0);
}

// With argc 0 ParamCount gives -1 and not 0, so a test for exactly zero arguments would miss this
// case; it must still lead to the help screen.
TEST(HelpScreen, ShownForAnEmptyArgumentVector) {
  TLaunch launch;
  launch.emptyArgv = true;
  const TRunResult result = RunTool(launch);
  EXPECT_EQ(result.out, HelpScreen());
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exitCode, 0);
}

// What one command line leads to. Every case runs in a directory holding the
// files "in", "key" and "-hh" and no "out".
enum class TOutcome { Help, Refused, Encoded, Decoded, InputNotFound };

// The message defaults to empty, so rows with other outcomes can leave it out.
struct TRunStepCase {
  std::vector<std::string> args;
  TOutcome outcome;
  std::string message = {};  // the option check's message, for Refused
};

TEST(RunStep, EachCommandLineHasItsOutcome) {
  const std::vector<TRunStepCase> cases = {
      // Count and mode switch.
      {{}, TOutcome::Help},
      {{"in", "out", "key", "/e"}, TOutcome::Encoded},
      {{"in", "out", "key", "/E"}, TOutcome::Encoded},
      {{"in", "out", "key", "/d"}, TOutcome::Decoded},
      {{"in", "out", "key", "/D"}, TOutcome::Decoded},
      {{"in", "out", "key", "/x"}, TOutcome::Help},
      {{"in", "out", "key", "/ex"}, TOutcome::Help},
      {{"in", "out", "key", "/EX"}, TOutcome::Help},
      {{"in", "out", "key", "e"}, TOutcome::Help},
      {{"in", "out", "key", "\\e"}, TOutcome::Help},
      {{"in", "out", "key", "//e"}, TOutcome::Help},
      {{"in", "out", "key", "/e "}, TOutcome::Help},
      {{"in", "out", "key", " /e"}, TOutcome::Help},
      {{"in", "out", "key", ""}, TOutcome::Help},
      {{"in", "out", "/e"}, TOutcome::Help},
      {{"in", "out", "key", "/e", "more"}, TOutcome::Help},
      {{"in", "out", "key", "/e", ""}, TOutcome::Help},
      {{"/h"}, TOutcome::Help},
      {{"/h", "out", "key", "/e"}, TOutcome::InputNotFound},
      // Help requests win over a complete command line.
      {{"-h"}, TOutcome::Help},
      {{"--help"}, TOutcome::Help},
      {{"-h", "out", "key", "/e"}, TOutcome::Help},
      {{"in", "out", "key", "-h"}, TOutcome::Help},
      {{"in", "out", "key", "--help"}, TOutcome::Help},
      {{"in", "out", "key", "/e", "-h"}, TOutcome::Help},
      {{"-hh", "-h"}, TOutcome::Help},
      // A cluster of h's passes the check but is no help request.
      {{"-hh"}, TOutcome::Help},
      {{"-hhh"}, TOutcome::Help},
      {{"-hh", "out", "key", "/e"}, TOutcome::Encoded},
      // Refused options, reported before anything else is looked at.
      {{"-x"}, TOutcome::Refused, RefusalMessage(1, "x")},
      {{"-x", "-h"}, TOutcome::Refused, RefusalMessage(1, "x")},
      {{"-h", "-x"}, TOutcome::Refused, RefusalMessage(2, "x")},
      {{"-x", "-y"}, TOutcome::Refused, RefusalMessage(1, "x")},
      {{"in", "out", "key", "-e"}, TOutcome::Refused, RefusalMessage(4, "e")},
      {{"in", "out", "key", "-x"}, TOutcome::Refused, RefusalMessage(4, "x")},
      {{"-in", "out", "key", "/e"}, TOutcome::Refused, RefusalMessage(1, "i")},
      {{"-", "out", "key", "/e"}, TOutcome::Refused, RefusalMessage(1, "-")},
      {{"-"}, TOutcome::Refused, RefusalMessage(1, "-")},
      {{"-hx"}, TOutcome::Refused, RefusalMessage(1, "x")},
      {{"-xy"}, TOutcome::Refused, RefusalMessage(1, "x")},
      {{"-H"}, TOutcome::Refused, RefusalMessage(1, "H")},
      {{"-help"}, TOutcome::Refused, RefusalMessage(1, "e")},
      {{"-h=1"}, TOutcome::Refused, RefusalMessage(1, "=")},
      {{"-h:"}, TOutcome::Refused, RefusalMessage(1, ":")},
      {{"-h.txt"}, TOutcome::Refused, RefusalMessage(1, ".")},
      {{"-5"}, TOutcome::Refused, RefusalMessage(1, "5")},
      {{"--HELP"}, TOutcome::Refused, RefusalMessage(1, "HELP")},
      {{"--h"}, TOutcome::Refused, RefusalMessage(1, "h")},
      {{"--x=1"}, TOutcome::Refused, RefusalMessage(1, "x")},
      {{"--data"}, TOutcome::Refused, RefusalMessage(1, "data")},
      {{"--"}, TOutcome::Refused, RefusalMessage(1, "")},
      {{"--=x"}, TOutcome::Refused, RefusalMessage(1, "")},
      {{"---help"}, TOutcome::Refused, RefusalMessage(1, "-help")},
      {{"--help=1"}, TOutcome::Refused, NoValueMessage(1, "help")},
      {{"--help="}, TOutcome::Refused, NoValueMessage(1, "help")},
      {{"-h", "--help=1"}, TOutcome::Refused, NoValueMessage(2, "help")},
      {{"-data.bin", "out", "key", "/e"}, TOutcome::Refused, RefusalMessage(1, "d")},
      {{"in", "-data.bin", "key", "/e"}, TOutcome::Refused, RefusalMessage(2, "d")},
      {{"", "-x"}, TOutcome::Refused, RefusalMessage(2, "x")},
      // A letter is one byte; a long name is quoted whole.
      {{"-\xC3\xA9"}, TOutcome::Refused, RefusalMessage(1, "\xC3")},
      {{"--\xC3\xA9t\xC3\xA9"}, TOutcome::Refused, RefusalMessage(1, "\xC3\xA9t\xC3\xA9")},
  };

  const std::string input = RandomBytes(1000, 1);
  const std::string key = RandomBytes(7, 2);
  const std::string clusterInput = RandomBytes(300, 3);
  for (const TRunStepCase& c : cases) {
    SCOPED_TRACE(Joined(c.args));
    TTempDir dir;
    WriteFile(dir / "in", input);
    WriteFile(dir / "key", key);
    WriteFile(dir / "-hh", clusterInput);
    TLaunch launch;
    launch.args = c.args;
    launch.cwd = dir.Path();
    const TRunResult result = RunTool(launch);

    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out.find("File Diraza"), std::string::npos);
    const bool coded = c.outcome == TOutcome::Encoded || c.outcome == TOutcome::Decoded;
    EXPECT_EQ(FileExists(dir / "out"), coded);
    switch (c.outcome) {
      case TOutcome::Help:
        EXPECT_EQ(result.out, HelpScreen());
        EXPECT_EQ(result.exitCode, 0);
        break;
      case TOutcome::Refused:
        EXPECT_EQ(result.out, RefusalReport(c.message));
        EXPECT_EQ(result.exitCode, 1);
        break;
      case TOutcome::Encoded:
      case TOutcome::Decoded: {
        const std::string source = c.args[0] == "in" ? input : clusterInput;
        EXPECT_EQ(ReadFile(dir / "out"), ReferenceCode(c.outcome == TOutcome::Encoded, source, key));
        EXPECT_TRUE(IsCompleted(result));
        break;
      }
      case TOutcome::InputNotFound:
        // The coder got as far as opening the named input file.
        if (FileExists(c.args[0])) {
          ADD_FAILURE() << c.args[0] << " exists on this machine";
          break;
        }
        EXPECT_TRUE(IsFailureReport(result.out, "EInOutError", "File not found"));
        EXPECT_EQ(result.exitCode, 1);
        break;
    }
  }
}

TEST(FailureReport, RefusedOptionIsExactlyTheSeventySevenBytes) {
  const std::string expected = RefusalReport(RefusalMessage(1, "x"));
  ASSERT_EQ(expected.size(), 77u);
  // A file gets at exit what a terminal gets at the line end.
  for (TStream kind : {TStream::Pipe, TStream::File, TStream::Terminal}) {
    TLaunch launch;
    launch.args = {"-x"};
    launch.out = kind;
    const TRunResult result = RunTool(launch);
    EXPECT_EQ(result.out, expected);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitCode, 1);
  }
}

TEST(FailureReport, IsCutAfterTwoHundredFiftyFiveBytes) {
  // The first line and the message's fixed part take 74 bytes; 180 letters
  // leave just room for the period.
  const struct {
    std::size_t letters;
    std::string ending;
  } cases[] = {
      {180, "a\".\n"},
      {181, "a\"\n"},
      {182, "aa\n"},
      {400, "aa\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.letters);
    const std::string name(c.letters, 'a');
    TLaunch launch;
    launch.args = {"--" + name};
    const TRunResult result = RunTool(launch);
    const std::string whole = RefusalReport(RefusalMessage(1, name));
    ASSERT_EQ(result.out.size(), 256u);
    EXPECT_EQ(result.out, whole.substr(0, 255) + "\n");
    EXPECT_EQ(result.out.substr(result.out.size() - c.ending.size()), c.ending);
    EXPECT_EQ(result.exitCode, 1);
  }
}

// Either missing file must stop the run before "out" is created. The address depends on the build,
// so the report is matched by its form, while its length is fixed: 29 bytes up to the address's
// end, 15 for the class line's rest and 16 for the message with its period and line end.
TEST(FailureReport, FailedFileOperationShowsItsCodeAddress) {
  // A missing key file and a missing input file, the other one present.
  for (const char* missing : {"key", "in"}) {
    SCOPED_TRACE(missing);
    TTempDir dir;
    WriteFile(dir / "in", "data");
    WriteFile(dir / "key", "k");
    ASSERT_EQ(unlink((dir / missing).c_str()), 0);
    TLaunch launch;
    launch.args = {"in", "out", "key", "/e"};
    launch.cwd = dir.Path();
    const TRunResult result = RunTool(launch);
    EXPECT_EQ(result.out.size(), 60u);
    EXPECT_TRUE(IsFailureReport(result.out, "EInOutError", "File not found"));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_FALSE(FileExists(dir / "out"));
  }
}
