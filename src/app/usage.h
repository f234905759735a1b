// The help screen's lines.
#pragma once

#include <array>
#include <string_view>

namespace app {

// Holds the help screen as fifteen lines that WriteUsage prints by index, 0 to 14, one call each.
// An empty entry prints as a bare line end. Adding or removing a line means changing the array
// size and those calls together, since neither follows the other.
inline constexpr std::array<std::string_view, 15> kUsageLines = {
    "",
    "===============================================================================",
    "ENCODE AND DECODE FILE",
    "version: 2021.01",
    "===============================================================================",
    "",
    "Syntax:",
    "kzq_enc_dec /h .................................................. this help",
    "",
    "kzq_enc_dec <input file> <output file> <key file> /e ............ encode file",
    "kzq_enc_dec <input file> <output file> <key file> /d ............ decode file",
    "",
    "===============================================================================",
    "Made by the kzq_enc_dec team, mail kzq@example.org, web https://www.example.com",
    "",
};

}  // namespace app
