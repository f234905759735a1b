// The command-line option check and option query, over a list of arguments.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace custapp {

inline constexpr char serrinvalidoption[] = "Invalid option at position %d: \"%s\"";
inline constexpr char serrnooptionallowed[] = "Option at position %d does not allow an argument: %s";

struct TOptionRules {
  char optionChar = '-';
  bool caseSensitive = true;
};

// `arguments` holds argument 1 onwards. Gives the empty text when every
// option argument is acceptable, else the message for the first fault.
std::string CheckOptionsFirstFault(std::span<const std::string_view> arguments, const TOptionRules& rules,
                                   std::string_view shortOptions, std::string_view longOptions);

// True when an argument is the short option `shortOption` or the long option `longOption`.
bool HasOption(std::span<const std::string_view> arguments, const TOptionRules& rules, char shortOption,
               std::string_view longOption);

}  // namespace custapp
