/*
 * Filters and shortens text into names that can be stored on disk, and folds case so names can be
 * compared. The sanitiser and the folder read text one code point at a time through a decoder that
 * moves the index forward on every call, so malformed input cannot stall their loops. The folder
 * and file builders expect sanitised text and then cut, trim, fill in a fallback and check for
 * reserved names in that order, because a cut can expose a blank and a trim can leave nothing. The
 * lookup tables must stay sorted, since they are binary searched.
 */
#include "engine/store/names.h"

#include <algorithm>
#include <array>

#include "engine/store/unicode_tables.h"
#include "engine/support/text.h"

namespace zek {
namespace {

// Lies above 0x10FFFF, so it can never equal a decoded code point.
constexpr char32_t kInvalid = 0xFFFFFFFF;

// Decodes one UTF-8 sequence at text[i]; advances i. kInvalid for a malformed sequence
// (which then covers one byte).
char32_t next_code_point(std::string_view text, std::size_t& i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char c = byte(i);
  if (c < 0x80) {
    ++i;
    return c;
  }
  int len = 0;
  char32_t cp = 0;
  if ((c & 0xE0) == 0xC0) {
    len = 2;
    cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3;
    cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4;
    cp = c & 0x07;
  } else {
    ++i;
    return kInvalid;
  }
  // Must come before the loop below, which reads len - 1 further bytes without a bounds check.
  if (i + static_cast<std::size_t>(len) > text.size()) {
    ++i;
    return kInvalid;
  }
  for (int k = 1; k < len; ++k) {
    unsigned char cc = byte(i + static_cast<std::size_t>(k));
    if ((cc & 0xC0) != 0x80) {
      // Skips the lead byte alone, so a good character after a broken sequence survives: E2
      // followed by "A" gives kInvalid, then "A".
      ++i;
      return kInvalid;
    }
    // Each continuation byte adds six bits: C3 A9 starts as 3, then (3 << 6) | 0x29 gives 0xE9.
    cp = (cp << 6) | (cc & 0x3F);
  }
  // Smallest code point for each length, indexed by len; slots 0 and 1 are only fillers. C0 AF
  // decodes to 0x2F, below 0x80, so this overlong form is rejected.
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return kInvalid;
  }
  i += static_cast<std::size_t>(len);
  return cp;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

bool is_letter_or_number(char32_t cp) {
  using unicode_tables::CodeRange;
  const CodeRange* begin = unicode_tables::kAlnumRanges;
  const CodeRange* end = begin + unicode_tables::kAlnumRangeCount;
  // Finds the first range starting after cp, which leaves the range before it as the only one that
  // can contain cp. The begin check covers a cp below every range.
  auto it = std::upper_bound(begin, end, static_cast<std::uint32_t>(cp),
                             [](std::uint32_t v, const CodeRange& r) { return v < r.first; });
  if (it == begin) return false;
  --it;
  return cp >= it->first && cp <= it->last;
}

std::string sanitize_or_empty(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t start = i;
    char32_t cp = next_code_point(text, i);
    if (cp == kInvalid) continue;
    if (cp == ' ' || cp == '-' || cp == '_' || is_letter_or_number(cp)) {
      // Copies the original bytes rather than encoding cp again; i already points past the
      // sequence.
      out.append(text.substr(start, i - start));
    }
  }
  return trim(out, " ");
}

std::string sanitize_name(std::string_view text) {
  std::string s = sanitize_or_empty(text);
  return s.empty() ? std::string("Unknown") : s;
}

std::string truncate_utf8(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  // text[cut] is readable because the text is longer than max_bytes. For "aé" (61 C3 A9) and a
  // limit of 2, text[2] is a continuation byte, so cut drops to 1 and "a" remains.
  std::size_t cut = max_bytes;
  // Step back over continuation bytes so no sequence is cut in half.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut));
}

bool is_reserved_device_name(std::string_view stem) {
  // Windows ignores everything from the first dot and trailing blanks.
  std::string base(stem.substr(0, stem.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  std::string up = ascii_upper(base);
  if (up == "CON" || up == "PRN" || up == "AUX" || up == "NUL") return true;
  if (up.size() < 4) return false;
  std::string head = up.substr(0, 3);
  if (head != "COM" && head != "LPT") return false;
  // The digit part is measured in bytes: COM1 leaves one, COM10 leaves two and is not reserved. A
  // superscript digit also takes two bytes, hence the separate comparison after the single-digit
  // test.
  std::string_view digit = std::string_view(up).substr(3);
  if (digit.size() == 1) return digit[0] >= '1' && digit[0] <= '9';
  // Superscript one, two and three are reserved as well.
  return digit == "\xC2\xB9" || digit == "\xC2\xB2" || digit == "\xC2\xB3";
}

std::string safe_folder_name(std::string_view sanitised) {
  // Trimming follows the cut because the cut may land just after an inner space and make it a
  // trailing one.
  std::string name = trim(truncate_utf8(sanitised, MAX_NAME_BYTES), " ");
  if (name.empty()) name = "Unknown";
  if (is_reserved_device_name(name)) {
    if (name.size() >= MAX_NAME_BYTES) name = truncate_utf8(name, MAX_NAME_BYTES - 1);
    name += "_";
  }
  return name;
}

std::string safe_file_name(std::string_view stem, std::string_view suffix) {
  std::string ext = truncate_utf8(suffix, MAX_SUFFIX_BYTES);
  // The extra byte is held back for the underscore that may be added below. With ".xrz" the stem
  // gets 255 - 4 - 1 = 250 bytes. The subtraction cannot wrap, as ext is at most 32 bytes.
  std::string base = trim(truncate_utf8(stem, MAX_NAME_BYTES - ext.size() - 1), " ");
  if (base.empty()) base = "Unknown";
  if (is_reserved_device_name(base)) base += "_";
  return base + ext;
}

std::string casefold(std::string_view text) {
  using unicode_tables::CaseFold;
  const CaseFold* begin = unicode_tables::kCaseFolds;
  const CaseFold* end = begin + unicode_tables::kCaseFoldCount;
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t start = i;
    char32_t cp = next_code_point(text, i);
    if (cp == kInvalid) {
      out.append(text.substr(start, i - start));  // compared byte for byte
      continue;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp >= 'A' && cp <= 'Z' ? cp + 32 : cp));
      continue;
    }
    auto it = std::lower_bound(begin, end, static_cast<std::uint32_t>(cp),
                               [](const CaseFold& f, std::uint32_t v) { return f.from < v; });
    // Code points without an entry fold to themselves. One entry can yield up to three code
    // points, as full folding turns "ß" into "ss", so the result may be longer than the input.
    if (it != end && it->from == cp) {
      for (std::uint32_t t : it->to)
        if (t) append_utf8(out, t);
    } else {
      append_utf8(out, cp);
    }
  }
  return out;
}

// Bytes of multi-byte UTF-8 sequences lie outside a-z and pass through unchanged, whatever the
// locale.
std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

}  // namespace zek
