// The failure report: "Exception at <address>: <class>:" and the message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/exceptions.h"

namespace custapp {

inline constexpr std::size_t kReportRoom = 255;

// The report text, cut to `room` bytes after its closing period is added.
std::string ReportText(const rtl::TObject* object, std::uint64_t errorAddress, std::size_t room = kReportRoom);

// Writes the report and a line end to standard output, each write followed
// by the input/output check.
void ReportWriter(const rtl::TObject* object, std::uint64_t errorAddress);

}  // namespace custapp
