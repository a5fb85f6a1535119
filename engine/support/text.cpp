/*
 * Lower-cases, joins and trims text, and replaces control characters before printing. Both
 * printing functions go through scrub, which walks the bytes once and asks utf8_sequence whether a
 * byte above ASCII starts a valid sequence. They differ only in whether line feeds, tabs and runs
 * picked by the caller survive.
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

namespace {

// Length of the valid UTF-8 sequence (2 to 4 bytes) that starts at i, or 0.
std::size_t utf8_sequence(std::string_view t, std::size_t i) {
  const auto b = static_cast<unsigned char>(t[i]);
  // C0 and C1 could only start overlong forms and F5 upward would exceed U+10FFFF, so they give 0.
  std::size_t n = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
  if (n == 0 || i + n > t.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    const auto c = static_cast<unsigned char>(t[i + k]);
    if (c < 0x80 || c > 0xBF) return 0;
  }
  const auto c1 = static_cast<unsigned char>(t[i + 1]);
  // The second byte also rules out overlong forms after E0 and F0, and values above U+10FFFF after
  // F4.
  if ((b == 0xE0 && c1 < 0xA0) || (b == 0xF0 && c1 < 0x90) || (b == 0xF4 && c1 > 0x8F)) return 0;
  return n;
}

std::string scrub(std::string_view text, bool keep_breaks, const KeepControl& keep) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x20 || b == 0x7F) {
      if (keep_breaks && (b == '\n' || b == '\t')) {
        out += text[i++];
        continue;
      }
      // The run is copied unexamined, so control characters inside it pass too.
      if (std::size_t run = keep ? keep(text, i) : 0; run > 0) {
        out.append(text.substr(i, run));
        i += run;
        continue;
      }
      out += '?';
      ++i;
      continue;
    }
    if (b < 0x80) {
      out += text[i++];
      continue;
    }
    // Whole sequences are tested before lone bytes: É is C3 89, and its 89 alone would become '?'.
    if (std::size_t n = utf8_sequence(text, i); n > 0) {
      // U+0080 to U+009F, the C1 controls, are C2 80 to C2 9F.
      if (n == 2 && b == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F) out += '?';
      else out.append(text.substr(i, n));
      i += n;
      continue;
    }
    // Outside a valid sequence, 9B becomes '?' while E9 stays as it is.
    out += b <= 0x9F ? '?' : text[i];
    ++i;
  }
  return out;
}

}  // namespace

std::string printable(std::string_view text) { return scrub(text, false, {}); }

std::string printable_text(std::string_view text, const KeepControl& keep) {
  return scrub(text, true, keep);
}

std::string trim(std::string_view text, std::string_view chars) {
  auto b = text.find_first_not_of(chars);
  // Empty text, or text made only of trimmed characters, ends here, so the search from the end
  // always finds something.
  if (b == std::string_view::npos) return {};
  auto e = text.find_last_not_of(chars);
  return std::string(text.substr(b, e - b + 1));
}

}  // namespace zek
