// The option check and the option query over argument lists.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/options.h"

using custapp::CheckOptionsFirstFault;
using custapp::HasOption;
using custapp::TOptionRules;

namespace {

// Positions count from 1, the first argument after the program name. The text goes in unescaped,
// so "--=x", whose name is empty, expects a message ending in two adjacent quotes.
std::string Invalid(int position, const std::string& text) {
  return "Invalid option at position " + std::to_string(position) + ": \"" + text + "\"";
}

// The name is fixed because help is the only long option the table's check accepts. An unknown
// name with a value, such as "--x=1", is refused as invalid instead.
std::string NoValueAllowed(int position) {
  return "Option at position " + std::to_string(position) + " does not allow an argument: help";
}

// Quotes keep empty arguments visible in a trace: {"", "-x"} becomes '' '-x'. An empty text can
// mark the first argument because each one adds at least its two quotes.
std::string Joined(const std::vector<std::string_view>& args) {
  std::string text;
  for (std::string_view arg : args) text += (text.empty() ? "'" : " '") + std::string(arg) + "'";
  return text.empty() ? "(no arguments)" : text;
}

}  // namespace

TEST(OptionCheck, FirstFaultAndHelpRequest) {
  // A refused name goes into the message whole; only the report cuts it.
  const std::string longOption = "--" + std::string(1000, 'n');
  // The views only point at their characters, so longOption has to outlive this table.
  const struct {
    std::vector<std::string_view> args;
    std::string fault;          // empty: every option passes
    std::optional<bool> help;   // the query's answer, asked only when the check passed
  } cases[] = {
      {{"-h"}, "", true},
      {{"--help"}, "", true},
      {{"-hh"}, "", false},
      {{"-hhh"}, "", false},
      {{"-x"}, Invalid(1, "x"), {}},
      {{"-hx"}, Invalid(1, "x"), {}},
      {{"-xy"}, Invalid(1, "x"), {}},
      {{"-H"}, Invalid(1, "H"), {}},
      {{"-help"}, Invalid(1, "e"), {}},
      {{"-h=1"}, Invalid(1, "="), {}},
      {{"-h:"}, Invalid(1, ":"), {}},
      {{"--HELP"}, Invalid(1, "HELP"), {}},
      {{"--h"}, Invalid(1, "h"), {}},
      {{"--x=1"}, Invalid(1, "x"), {}},
      {{"--help=1"}, NoValueAllowed(1), {}},
      {{"--help="}, NoValueAllowed(1), {}},
      {{"--help=a=b"}, NoValueAllowed(1), {}},
      {{"--"}, Invalid(1, ""), {}},
      {{"--=x"}, Invalid(1, ""), {}},
      {{"---help"}, Invalid(1, "-help"), {}},
      {{"-"}, Invalid(1, "-"), {}},
      {{"-5"}, Invalid(1, "5"), {}},
      {{"-data.bin", "out", "key", "/e"}, Invalid(1, "d"), {}},
      {{"in", "-data.bin", "key", "/e"}, Invalid(2, "d"), {}},
      {{"in", "out", "key", "-x"}, Invalid(4, "x"), {}},
      {{"in", "out", "key", "-h"}, "", true},
      {{"in", "out", "key", "--help"}, "", true},
      {{"-h", "out", "key", "/e"}, "", true},
      {{"-hh", "out", "key", "/e"}, "", false},
      {{"in", "out", "key", "/e"}, "", false},
      {{"/h"}, "", false},
      {{}, "", false},
      {{"", "-x"}, Invalid(2, "x"), {}},
      {{"-x", "-y"}, Invalid(1, "x"), {}},
      {{"-h", "-x"}, Invalid(2, "x"), {}},
      {{"-h", "--help=1"}, NoValueAllowed(2), {}},
      {{"-hh", "-h"}, "", true},
      {{"-\xC3\xA9"}, Invalid(1, "\xC3"), {}},
      {{"--\xC3\xA9"}, Invalid(1, "\xC3\xA9"), {}},
      {{longOption}, Invalid(1, longOption.substr(2)), {}},
  };
  const TOptionRules rules;
  for (const auto& c : cases) {
    SCOPED_TRACE(Joined(c.args));
    // Short options are checked letter by letter and the scan ends at the first fault: "-hx"
    // passes h and reports x, while "-data.bin" reports just d.
    EXPECT_EQ(CheckOptionsFirstFault(c.args, rules, "h", "help"), c.fault);
    if (c.help.has_value()) {
      // The query compares the whole remainder, not single letters. "-hh" therefore passes the
      // check yet asks for no help, since "hh" is neither "h" nor "help".
      EXPECT_EQ(HasOption(c.args, rules, 'h', "help"), *c.help);
    }
  }
}

TEST(OptionCheck, SplitsAcceptedLongNamesAtBlanksTabsAndLineEnds) {
  const TOptionRules rules;
  // The separators include a leading blank, a two-character line end and trailing blanks, so runs
  // of them must not spoil the names beside them.
  const std::string_view names = " help\tverbose\r\nquiet  ";
  for (std::string_view accepted : {"--help", "--verbose", "--quiet"}) {
    const std::vector<std::string_view> args = {accepted};
    EXPECT_EQ(CheckOptionsFirstFault(args, rules, "h", names), "") << accepted;
  }
  // Only the accepted list is split. This single argument holds a blank, and its name is compared
  // whole, so two accepted words do not make it valid.
  const std::vector<std::string_view> args = {"--help verbose"};
  EXPECT_EQ(CheckOptionsFirstFault(args, rules, "h", names), Invalid(1, "help verbose"));
}

// By itself the query does not tell the short form from the long one; the
// check, which runs first, refuses what it would wrongly take.
TEST(OptionQuery, MatchesWhatRemainsAfterTheOptionCharacters) {
  const TOptionRules rules;
  // A value is cut off only after two dashes: "--h=1" leaves "h" and matches, but "-h=1" leaves
  // "h=1" and does not.
  const struct {
    std::string_view arg;
    bool found;
  } cases[] = {
      {"-h", true},     {"--help", true}, {"-help", true}, {"--h", true},  {"--h=1", true},
      {"--help=1", true}, {"-hh", false}, {"-", false},    {"--", false},  {"h", false},
      {"/h", false},    {"-H", false},    {"--HELP", false}, {"-h=1", false}, {"", false},
  };
  for (const auto& c : cases) {
    // Plain words on both sides show that the search passes over non-options and is not tied to
    // the first position.
    const std::vector<std::string_view> args = {"in", c.arg, "out"};
    EXPECT_EQ(HasOption(args, rules, 'h', "help"), c.found) << "'" << c.arg << "'";
  }
}
