/*
 * Byte-wise string helpers that keep no state and return new strings, so no result refers to the
 * caller's buffer.
 */
#include "engine/support/text.h"

namespace zek {

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

std::string trim(std::string_view text, std::string_view chars) {
  auto b = text.find_first_not_of(chars);
  if (b == std::string_view::npos) return {};
  // A kept character exists here, so e >= b: " 42\n" gives b=1, e=2 and a length of 2.
  auto e = text.find_last_not_of(chars);
  return std::string(text.substr(b, e - b + 1));
}

}  // namespace zek
