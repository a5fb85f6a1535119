#pragma once

// Small text helpers shared by this folder's sources. Not part of the layer's interface:
// nothing outside mychron/ includes this header.

#include <filesystem>
#include <string>
#include <string_view>

namespace zek::dash {

// Every ASCII blank.
inline constexpr std::string_view kBlanks = " \t\r\n\f\v";

// `text` without the leading and trailing characters of `chars`.
inline std::string trim(std::string_view text, std::string_view chars = kBlanks) {
  auto b = text.find_first_not_of(chars);
  if (b == std::string_view::npos) return {};
  auto e = text.find_last_not_of(chars);
  return std::string(text.substr(b, e - b + 1));
}

// ASCII letters lower-cased, every other byte as it is.
inline std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// A path as UTF-8 text (names are UTF-8 everywhere in the product).
inline std::string utf8_of(const std::filesystem::path& p) {
  auto u8 = p.u8string();
  return std::string(u8.begin(), u8.end());
}

}  // namespace zek::dash
