// What the tests expect of the tool, spelled out apart from its code: the
// coded bytes, the texts of a refused option and the failure report. Only
// the standard library is needed, so that the fuzz targets share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// Output byte n is input byte n plus (encode) or minus (decode) key byte
// (first + n) mod L, mod 256, for a key of L bytes. The key must not be
// empty unless the input is.
std::string ReferenceCode(bool encode, std::string_view input, std::string_view key, std::size_t first = 0);
std::vector<std::uint8_t> ReferenceCode(bool encode, std::span<const std::uint8_t> input,
                                        std::span<const std::uint8_t> key, std::size_t first = 0);

// The message for an option refused at `position` (counted from 1):
// `text` is the letter of a short option or the name of a long one.
std::string RefusalMessage(std::size_t position, std::string_view text);

// The message for the long option `name` at `position`, given a value it
// does not take.
std::string NoValueMessage(std::size_t position, std::string_view name);

// A failure report as the tool prints it: "Exception at ", `address` (16
// upper-case hexadecimal digits), ": ", `className`, ":\n", `message`, ".\n".
std::string FailureReport(std::string_view address, std::string_view className, std::string_view message);

// All that the tool prints for a refused option with `message`: the report
// of an exception raised nowhere, so at address zero.
std::string RefusalReport(std::string_view message);

}  // namespace testsupport
