// Arbitrary argument vectors through the option check, the option query and
// the run step's decisions, each compared with a model of the rules written
// here from scratch.
//
// Input: the arguments, each ended by a zero byte (a last one may lack it).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/myapp.h"
#include "framework/options.h"
#include "framework/report.h"
#include "runtime/raise.h"
#include "runtime/system.h"
#include "support/oracle.h"

namespace {

using testsupport::NoValueMessage;
using testsupport::RefusalMessage;

// Aborting ends the process at the first mismatch, so the fuzzer keeps the input that caused it.
[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "MISMATCH: %s\n", what.c_str());
  std::abort();
}

// ---------------------------------------------------------------------------
// The model.

std::vector<std::string> LongNames(const std::string& names) {
  // Runs of blanks add no empty entry, so "a  b" gives two names. ModelCheck relies on this to
  // refuse a bare "--", whose name is empty and matches nothing in the list.
  std::vector<std::string> list;
  std::string current;
  for (char c : names) {
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
      if (!current.empty()) list.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) list.push_back(current);
  return list;
}

// Returns the message for the first fault, or an empty string when there is none. Arguments
// without a leading dash are passed over, and n counts from one as in the messages.
std::string ModelCheck(const std::vector<std::string>& args, const std::string& shortOptions,
                       const std::string& longOptions) {
  const std::vector<std::string> names = LongNames(longOptions);
  for (std::size_t n = 1; n <= args.size(); ++n) {
    const std::string& a = args[n - 1];
    if (a.empty() || a[0] != '-') continue;
    // A lone dash is refused as a whole, before a[1] is looked at.
    if (a.size() == 1) return RefusalMessage(n, a);
    if (a[1] == '-') {
      const std::string rest = a.substr(2);
      const std::size_t equals = rest.find('=');
      // Without an equals sign, find gives npos and substr keeps the whole rest.
      const std::string name = rest.substr(0, equals);
      bool accepted = false;
      for (const std::string& known : names) accepted = accepted || known == name;
      // The name is judged before the value: with "help" accepted, "--foo=1" is refused for its
      // name, while "--help=1" gets the no-value message.
      if (!accepted) return RefusalMessage(n, name);
      if (equals != std::string::npos) {
        return NoValueMessage(n, name);
      }
      continue;
    }
    // Each character after a single dash is an option of its own: with "h" accepted, "-hx" is
    // refused for "x".
    for (std::size_t i = 1; i < a.size(); ++i) {
      if (shortOptions.find(a[i]) == std::string::npos) return RefusalMessage(n, std::string(1, a[i]));
    }
  }
  return "";
}

// Looser than ModelCheck, as dashes do not separate letters from names: "-help" and "--h" both
// match here. A value is cut off only after two dashes, so "--help=1" matches but "-h=1" does not.
bool ModelQuery(const std::vector<std::string>& args, char letter, const std::string& name) {
  for (const std::string& a : args) {
    if (a.size() < 2 || a[0] != '-') continue;
    std::string rest = a.substr(1);
    if (rest[0] == '-') {
      rest.erase(0, 1);
      rest = rest.substr(0, rest.find('='));
    }
    if (rest == std::string(1, letter) || rest == name) return true;
  }
  return false;
}

// The address is all zeros because a refusal is reported without being raised. The cut comes after
// the full stop is added: the text before the message takes 42 characters, so a message of 213
// without a final stop fills the 255 and loses the added one.
std::string ModelReport(const std::string& message) {
  std::string text = "Exception at 0000000000000000: Exception:\n" + message;
  if (text.back() != '.') text += '.';
  return text.substr(0, 255);
}

// None stands for a run that took no action; ModelDecision never returns it.
enum class TDecision { None, Usage, Encode, Decode, Refused };

const char* DecisionName(TDecision decision) {
  switch (decision) {
    case TDecision::None: return "none";
    case TDecision::Usage: return "help screen";
    case TDecision::Encode: return "encode";
    case TDecision::Decode: return "decode";
    case TDecision::Refused: return "refused";
  }
  return "?";
}

// The option check goes first, so "-h -x" is refused rather than answered with the help screen.
// The refusal text is left empty for the other decisions.
TDecision ModelDecision(const std::vector<std::string>& args, bool emptyVector, std::string& refusal) {
  refusal = ModelCheck(args, "h", "help");
  if (!refusal.empty()) return TDecision::Refused;
  if (ModelQuery(args, 'h', "help")) return TDecision::Usage;
  // Exactly four arguments are needed and the fourth picks the mode in either case, so "/e"
  // encodes. Anything else falls through to the help screen.
  if (!emptyVector && args.size() == 4) {
    std::string mode = args[3];
    for (char& c : mode) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    if (mode == "/E") return TDecision::Encode;
    if (mode == "/D") return TDecision::Decode;
  }
  return TDecision::Usage;
}

// ---------------------------------------------------------------------------
// The application, with its actions recorded instead of carried out.

class TRecordingApplication : public app::TMyApplication {
 public:
  TRecordingApplication() : TMyApplication(nullptr) {}

  void WriteUsage() override { Record(TDecision::Usage); }
  void EncodeFile() override { Record(TDecision::Encode); }
  void DecodeFile() override { Record(TDecision::Decode); }
  void ShowException(const rtl::Exception& exception) override {
    Record(TDecision::Refused);
    refusal = exception.Message();
    className = exception.ClassName();
    // Read while the exception is being shown, since the state is the runtime's own; a plain
    // refusal should leave both the object and the address unset.
    raised = rtl::ExceptObject() != nullptr || rtl::ExceptAddr() != 0;
    report = custapp::ReportText(&exception, rtl::ExceptAddr());
  }

  TDecision decision = TDecision::None;
  // Counted so that a run taking two actions fails even when the last one is the expected one.
  int decisions = 0;
  std::string refusal;
  std::string className;
  std::string report;
  bool raised = false;

 private:
  void Record(TDecision made) {
    decision = made;
    ++decisions;
  }
};

void CheckRun(const std::vector<std::string>& args, bool emptyVector) {
  std::vector<std::string> words;
  if (!emptyVector) {
    words.push_back("kzq_enc_dec");
    words.insert(words.end(), args.begin(), args.end());
  }
  // The pointers are taken once words is complete, since a later push_back could move the strings.
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  rtl::SetCommandLine(static_cast<int>(words.size()), argv.data());
  // The exit status is global and outlives a run, so the 1 from an earlier refusal would otherwise
  // show up here.
  rtl::ExitCode = 0;

  TRecordingApplication application;
  // An empty vector lacks even the program's name, hence a count of -1.
  const int count = emptyVector ? -1 : static_cast<int>(args.size());
  if (application.GetParamCount() != count) Fail("argument count");
  // Goes one step past both ends, where an empty string is expected.
  for (int i = -1; i <= count + 1; ++i) {
    if (i == 0) continue;  // the program's name, which nothing asks for
    const std::string expected = i >= 1 && i <= count ? args[static_cast<std::size_t>(i - 1)] : "";
    if (application.GetParams(i) != expected) Fail("argument " + std::to_string(i));
  }

  // Refusals have to arrive through ShowException, so an exception leaving DoRun is itself a
  // mismatch.
  try {
    application.DoRun();
  } catch (const rtl::TRaisedException& raised) {
    const auto* exception = dynamic_cast<const rtl::Exception*>(raised.object.get());
    Fail(std::string("the run step raised ") + (exception ? exception->Message() : "?"));
  }

  std::string refusal;
  const TDecision expected = ModelDecision(args, emptyVector, refusal);
  if (application.decisions != 1 || application.decision != expected) {
    Fail(std::string("decision ") + DecisionName(application.decision) + " x" +
         std::to_string(application.decisions) + ", model " + DecisionName(expected));
  }
  if (!application.Terminated()) Fail("not terminated");
  if (expected == TDecision::Refused) {
    if (application.refusal != refusal) Fail("refusal \"" + application.refusal + "\", model \"" + refusal + "\"");
    if (application.className != "Exception") Fail("refusal class " + application.className);
    if (application.raised) Fail("a refusal is reported as raised");
    if (application.report != ModelReport(refusal)) Fail("report text \"" + application.report + "\"");
    if (rtl::ExitCode != 1) Fail("exit status after a refusal " + std::to_string(rtl::ExitCode));
  } else if (rtl::ExitCode != 0) {
    Fail("exit status " + std::to_string(rtl::ExitCode));
  }
}

// Calls the option functions without an application, so letters and names other than "h" and
// "help" can be tried. The views point into args, which must outlive them.
void CheckDirect(const std::vector<std::string>& args, const std::string& shortOptions,
                 const std::string& longOptions, char letter, const std::string& name) {
  std::vector<std::string_view> views(args.begin(), args.end());
  const custapp::TOptionRules rules;
  const std::string fault = custapp::CheckOptionsFirstFault(views, rules, shortOptions, longOptions);
  const std::string model = ModelCheck(args, shortOptions, longOptions);
  if (fault != model) Fail("option check \"" + fault + "\", model \"" + model + "\"");
  const bool found = custapp::HasOption(views, rules, letter, name);
  if (found != ModelQuery(args, letter, name)) Fail("option query");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The one vector that no input spells: no entries at all.
  CheckRun({}, true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args;
  std::string current;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.push_back(current);
      current.clear();
    } else {
      current += static_cast<char>(data[i]);
    }
  }
  // A last argument without its zero byte is still pending here. Two zero bytes in a row give an
  // empty argument, while empty input gives none.
  if (size > 0 && data[size - 1] != 0) args.push_back(current);

  CheckRun(args, false);
  CheckDirect(args, "h", "help", 'h', "help");
  // The first two arguments as accepted letters and names, the rest checked.
  if (args.size() >= 2) {
    const std::vector<std::string> rest(args.begin() + 2, args.end());
    // The second argument serves both as the list of accepted names and as the one name asked for:
    // "a b" accepts two names but is queried as a single string.
    CheckDirect(rest, args[0], args[1], args[0].empty() ? 'h' : args[0][0], args[1]);
  }
  return 0;
}
