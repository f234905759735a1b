// What a run left on its standard streams, held against what is expected:
// a completed run, or the two-line failure report of a failed one.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/process.h"

namespace testsupport {

// Succeeds when `result` is a completed run: exit status 0, not ended by a
// signal, and nothing on standard output or standard error.
::testing::AssertionResult IsCompleted(const TRunResult& result);

// Whether the error address in a report may be zero: only an exception that
// was raised nowhere (a refused option) is reported at zero.
enum class TReportAddress {
  NonZero,
  Any,
};

// Succeeds when `text` is exactly one report (FailureReport in oracle.h)
// and nothing else.
::testing::AssertionResult IsFailureReport(const std::string& text, const std::string& className,
                                           const std::string& message,
                                           TReportAddress address = TReportAddress::NonZero);

// The 16 digits of the error address of a report that IsFailureReport
// accepted; the empty text when `text` is too short to hold one.
std::string ReportAddress(const std::string& text);

}  // namespace testsupport
