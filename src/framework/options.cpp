#include "framework/options.h"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace custapp {

namespace {

// Shifts ASCII letters only, whatever the locale: 'H' (0x48) becomes 'h' (0x68).
char Fold(char c, bool caseSensitive) {
  return (!caseSensitive && c >= 'A' && c <= 'Z') ? static_cast<char>(c + 0x20) : c;
}

bool Same(std::string_view a, std::string_view b, bool caseSensitive) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Fold(a[i], caseSensitive) != Fold(b[i], caseSensitive)) return false;
  }
  return true;
}

bool IsSeparator(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

std::vector<std::string_view> SplitNames(std::string_view names) {
  std::vector<std::string_view> list;
  std::size_t i = 0;
  while (i < names.size()) {
    while (i < names.size() && IsSeparator(names[i])) ++i;
    const std::size_t start = i;
    while (i < names.size() && !IsSeparator(names[i])) ++i;
    if (i > start) list.push_back(names.substr(start, i - start));
  }
  return list;
}

// Fills "%d" with the position and "%s" with the text.
std::string Message(std::string_view format, int position, std::string_view text) {
  std::string result;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 'd') {
      result += std::to_string(position);
      ++i;
    } else if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's') {
      // Inserted text is not scanned again, so a "%d" inside an argument comes out as it was
      // typed.
      result += text;
      ++i;
    } else {
      result += format[i];
    }
  }
  return result;
}

}  // namespace

std::string CheckOptionsFirstFault(std::span<const std::string_view> arguments, const TOptionRules& rules,
                                   std::string_view shortOptions, std::string_view longOptions) {
  const std::vector<std::string_view> longNames = SplitNames(longOptions);
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    const std::string_view argument = arguments[index];
    const int position = static_cast<int>(index) + 1;
    if (argument.empty() || argument[0] != rules.optionChar) continue;
    if (argument.size() == 1) return Message(serrinvalidoption, position, argument);
    if (argument[1] == rules.optionChar) {
      std::string_view name = argument.substr(2);
      const std::size_t equals = name.find('=');
      const bool hasValue = equals != std::string_view::npos;
      if (hasValue) name = name.substr(0, equals);
      bool known = false;
      for (const std::string_view accepted : longNames) known = known || Same(name, accepted, rules.caseSensitive);
      if (!known) return Message(serrinvalidoption, position, name);
      if (hasValue) return Message(serrnooptionallowed, position, name);
      continue;
    }
    for (std::size_t i = 1; i < argument.size(); ++i) {
      bool accepted = false;
      for (const char letter : shortOptions) accepted = accepted || Fold(letter, rules.caseSensitive) == Fold(argument[i], rules.caseSensitive);
      if (!accepted) return Message(serrinvalidoption, position, argument.substr(i, 1));
    }
  }
  return {};
}

namespace {

bool FindOption(std::span<const std::string_view> arguments, const TOptionRules& rules, std::string_view wanted) {
  // The decrement sits in the test so that the unsigned index stops after 0 and an empty span is
  // never entered.
  for (std::size_t index = arguments.size(); index-- > 0;) {
    std::string_view argument = arguments[index];
    if (argument.size() < 2 || argument[0] != rules.optionChar) continue;
    argument.remove_prefix(1);
    if (argument[0] == rules.optionChar) {
      argument.remove_prefix(1);
      // Without a '=' find gives npos and substr keeps the whole name.
      argument = argument.substr(0, argument.find('='));
    }
    if (Same(argument, wanted, rules.caseSensitive)) return true;
  }
  return false;
}

}  // namespace

bool HasOption(std::span<const std::string_view> arguments, const TOptionRules& rules, char shortOption,
               std::string_view longOption) {
  return FindOption(arguments, rules, std::string_view(&shortOption, 1)) || FindOption(arguments, rules, longOption);
}

}  // namespace custapp
