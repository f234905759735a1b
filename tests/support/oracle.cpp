#include "support/oracle.h"

#include <stdexcept>

namespace testsupport {

namespace {

void Code(bool encode, const unsigned char* input, std::size_t count, const unsigned char* key,
          std::size_t keyLength, std::size_t first, unsigned char* output) {
  if (count > 0 && keyLength == 0) throw std::invalid_argument("no key to code with");
  for (std::size_t n = 0; n < count; ++n) {
    const unsigned b = input[n];
    const unsigned k = key[(first + n) % keyLength];
    output[n] = static_cast<unsigned char>(encode ? (b + k) % 256 : (b + 256 - k) % 256);
  }
}

const unsigned char* Bytes(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

}  // namespace

std::string ReferenceCode(bool encode, std::string_view input, std::string_view key, std::size_t first) {
  std::string output(input.size(), '\0');
  Code(encode, Bytes(input), input.size(), Bytes(key), key.size(), first,
       reinterpret_cast<unsigned char*>(output.data()));
  return output;
}

std::vector<std::uint8_t> ReferenceCode(bool encode, std::span<const std::uint8_t> input,
                                        std::span<const std::uint8_t> key, std::size_t first) {
  std::vector<std::uint8_t> output(input.size());
  Code(encode, input.data(), input.size(), key.data(), key.size(), first, output.data());
  return output;
}

std::string RefusalMessage(std::size_t position, std::string_view text) {
  return "Invalid option at position " + std::to_string(position) + ": \"" + std::string(text) + "\"";
}

std::string NoValueMessage(std::size_t position, std::string_view name) {
  return "Option at position " + std::to_string(position) + " does not allow an argument: " + std::string(name);
}

std::string FailureReport(std::string_view address, std::string_view className, std::string_view message) {
  std::string report = "Exception at ";
  report.append(address).append(": ").append(className).append(":\n").append(message).append(".\n");
  return report;
}

std::string RefusalReport(std::string_view message) {
  return FailureReport(std::string(16, '0'), "Exception", message);
}

}  // namespace testsupport
