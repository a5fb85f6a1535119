#pragma once

// Text rules for names that end up on disk or are compared: the sanitiser that every
// folder level and free-text part of a file name goes through, the checks that keep a
// name valid on every desktop file system, and Unicode case folding for name matching.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace zek {

// Letters and numbers in any script (Unicode categories L* and N*).
bool is_letter_or_number(char32_t cp);

// Keeps letters, numbers, space, "-" and "_"; drops everything else (including invalid
// UTF-8); trims spaces at both ends; "Unknown" when nothing is left. Inner runs of spaces
// stay.
std::string sanitize_name(std::string_view text);
// The same rule without the fallback: empty when nothing is left.
std::string sanitize_or_empty(std::string_view text);

// Longest prefix of at most max_bytes that does not cut a UTF-8 sequence.
std::string truncate_utf8(std::string_view text, std::size_t max_bytes);

// Windows refuses these as names whatever follows the first dot: CON, PRN, AUX, NUL,
// COM1-9, LPT1-9 (also with superscript digits), any letter case.
bool is_reserved_device_name(std::string_view stem);

// Most file systems allow 255 bytes per name.
inline constexpr std::size_t MAX_NAME_BYTES = 255;

// A folder level that is safe on every desktop file system: within 255 bytes, no trailing
// blank, and a trailing "_" on a reserved device name. Expects sanitised text.
std::string safe_folder_name(std::string_view sanitised);
// The longest suffix a file name keeps (a hostile device may list a longer one).
inline constexpr std::size_t MAX_SUFFIX_BYTES = 32;
// The same for a file: stem and suffix (".xrz") together within 255 bytes.
std::string safe_file_name(std::string_view stem, std::string_view suffix);

// Full Unicode case folding, for comparing names without regard to case.
std::string casefold(std::string_view text);

// Upper-cases ASCII letters only (MAC texts).
std::string ascii_upper(std::string_view text);

// Paths from and to UTF-8 text (names are UTF-8 everywhere in the product).
inline std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}
inline std::string path_to_utf8(const std::filesystem::path& p) {
  auto u8 = p.u8string();
  return std::string(u8.begin(), u8.end());
}

}  // namespace zek
