// The option check and the option query over argument lists.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/options.h"
#include "support/oracle.h"

using custapp::CheckOptionsFirstFault;
using custapp::HasOption;
using custapp::TOptionRules;
using testsupport::NoValueMessage;
using testsupport::RefusalMessage;

namespace {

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
  const struct {
    std::vector<std::string_view> args;
    std::string fault;          // empty: every option passes
    std::optional<bool> help;   // the query's answer, asked only when the check passed
  } cases[] = {
      {{"-h"}, "", true},
      {{"--help"}, "", true},
      {{"-hh"}, "", false},
      {{"-hhh"}, "", false},
      {{"-x"}, RefusalMessage(1, "x"), {}},
      {{"-hx"}, RefusalMessage(1, "x"), {}},
      {{"-xy"}, RefusalMessage(1, "x"), {}},
      {{"-H"}, RefusalMessage(1, "H"), {}},
      {{"-help"}, RefusalMessage(1, "e"), {}},
      {{"-h=1"}, RefusalMessage(1, "="), {}},
      {{"-h:"}, RefusalMessage(1, ":"), {}},
      {{"--HELP"}, RefusalMessage(1, "HELP"), {}},
      {{"--h"}, RefusalMessage(1, "h"), {}},
      {{"--x=1"}, RefusalMessage(1, "x"), {}},
      {{"--help=1"}, NoValueMessage(1, "help"), {}},
      {{"--help="}, NoValueMessage(1, "help"), {}},
      {{"--help=a=b"}, NoValueMessage(1, "help"), {}},
      {{"--"}, RefusalMessage(1, ""), {}},
      {{"--=x"}, RefusalMessage(1, ""), {}},
      {{"---help"}, RefusalMessage(1, "-help"), {}},
      {{"-"}, RefusalMessage(1, "-"), {}},
      {{"-5"}, RefusalMessage(1, "5"), {}},
      {{"-data.bin", "out", "key", "/e"}, RefusalMessage(1, "d"), {}},
      {{"in", "-data.bin", "key", "/e"}, RefusalMessage(2, "d"), {}},
      {{"in", "out", "key", "-x"}, RefusalMessage(4, "x"), {}},
      {{"in", "out", "key", "-h"}, "", true},
      {{"in", "out", "key", "--help"}, "", true},
      {{"-h", "out", "key", "/e"}, "", true},
      {{"-hh", "out", "key", "/e"}, "", false},
      {{"in", "out", "key", "/e"}, "", false},
      {{"/h"}, "", false},
      {{}, "", false},
      {{"", "-x"}, RefusalMessage(2, "x"), {}},
      {{"-x", "-y"}, RefusalMessage(1, "x"), {}},
      {{"-h", "-x"}, RefusalMessage(2, "x"), {}},
      {{"-h", "--help=1"}, NoValueMessage(2, "help"), {}},
      {{"-hh", "-h"}, "", true},
      {{"-\xC3\xA9"}, RefusalMessage(1, "\xC3"), {}},
      {{"--\xC3\xA9"}, RefusalMessage(1, "\xC3\xA9"), {}},
      {{longOption}, RefusalMessage(1, longOption.substr(2)), {}},
  };
  const TOptionRules rules;
  for (const auto& c : cases) {
    SCOPED_TRACE(Joined(c.args));
    EXPECT_EQ(CheckOptionsFirstFault(c.args, rules, "h", "help"), c.fault);
    if (c.help.has_value()) {
      EXPECT_EQ(HasOption(c.args, rules, 'h', "help"), *c.help);
    }
  }
}

TEST(OptionCheck, SplitsAcceptedLongNamesAtBlanksTabsAndLineEnds) {
  const TOptionRules rules;
  const std::string_view names = " help\tverbose\r\nquiet  ";
  for (std::string_view accepted : {"--help", "--verbose", "--quiet"}) {
    const std::vector<std::string_view> args = {accepted};
    EXPECT_EQ(CheckOptionsFirstFault(args, rules, "h", names), "") << accepted;
  }
  const std::vector<std::string_view> args = {"--help verbose"};
  EXPECT_EQ(CheckOptionsFirstFault(args, rules, "h", names), RefusalMessage(1, "help verbose"));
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
