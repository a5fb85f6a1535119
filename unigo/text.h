#pragma once

// Small text helpers shared by this folder's sources. Not part of the layer's interface:
// nothing outside unigo/ includes this header.

#include <algorithm>
#include <cctype>
#include <string_view>

namespace zek::unigo::detail {

// What HTTP allows around a header's name and value.
inline constexpr std::string_view kHttpBlanks = " \t\r\n";
// Every ASCII blank: around a file name, a driver's name or a value the unit sends as JSON.
inline constexpr std::string_view kBlanks = " \t\r\n\f\v";

// `s` without the leading and trailing characters of `blanks`; a view into `s`.
inline std::string_view trim(std::string_view s, std::string_view blanks = kBlanks) {
  auto b = s.find_first_not_of(blanks);
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(blanks);
  return s.substr(b, e - b + 1);
}

// ASCII case-insensitive equality (header names).
inline bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace zek::unigo::detail
