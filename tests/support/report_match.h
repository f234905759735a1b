// Matching the two-line failure report the tool writes for a failed run.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace testsupport {

// Whether the error address in a report may be zero: only an exception that
// was raised nowhere (a refused option) is reported at zero.
enum class TReportAddress {
  NonZero,
  Any,
};

// Succeeds when `text` is exactly one report and nothing else:
// "Exception at ", 16 upper-case hexadecimal digits, ": ", `className`,
// ":\n", `message`, ".\n".
::testing::AssertionResult IsFailureReport(const std::string& text, const std::string& className,
                                           const std::string& message,
                                           TReportAddress address = TReportAddress::NonZero);

// The 16 digits of the error address of a report that IsFailureReport
// accepted; the empty text when `text` is too short to hold one.
std::string ReportAddress(const std::string& text);

}  // namespace testsupport
