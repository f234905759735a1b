#include "support/report_match.h"

#include "support/oracle.h"

namespace testsupport {

namespace {
const std::string kHead = "Exception at ";
constexpr std::size_t kDigits = 16;
}  // namespace

::testing::AssertionResult IsCompleted(const TRunResult& result) {
  if (result.exitCode == 0 && result.termSignal == 0 && result.out.empty() && result.err.empty()) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "not a completed run: exit status " << result.exitCode << ", signal "
                                       << result.termSignal << ", standard output "
                                       << ::testing::PrintToString(result.out) << ", standard error "
                                       << ::testing::PrintToString(result.err);
}

::testing::AssertionResult IsFailureReport(const std::string& text, const std::string& className,
                                           const std::string& message, TReportAddress address) {
  const std::string digits = ReportAddress(text);
  if (digits.size() != kDigits || text != FailureReport(digits, className, message)) {
    return ::testing::AssertionFailure() << "not exactly one \"" << className << ": " << message
                                         << "\" report: " << ::testing::PrintToString(text);
  }
  if (digits.find_first_not_of("0123456789ABCDEF") != std::string::npos) {
    return ::testing::AssertionFailure() << "the address is not 16 upper-case hexadecimal digits: " << digits;
  }
  if (address == TReportAddress::NonZero && digits == std::string(kDigits, '0')) {
    return ::testing::AssertionFailure() << "a raised exception reported at address zero";
  }
  return ::testing::AssertionSuccess();
}

// With a head of 13 characters, 28 characters give the empty text and 29 give the digits. The
// digits themselves are not checked here.
std::string ReportAddress(const std::string& text) {
  return text.size() < kHead.size() + kDigits ? std::string() : text.substr(kHead.size(), kDigits);
}

}  // namespace testsupport
