/*
 * Checks the rules that turn arbitrary text into usable file and folder names: which characters
 * survive, which names Windows reserves for devices, and how long a name may get. A table drives
 * the character rules, and the remaining tests call the helpers directly with UTF-8 written as hex
 * escapes.
 */
#include "engine/store/names.h"

#include <gtest/gtest.h>

namespace zek {
namespace {

struct SanitiseCase {
  const char* label;
  std::string input;
  std::string expected;
};

class Sanitiser : public ::testing::TestWithParam<SanitiseCase> {};

TEST_P(Sanitiser, KeepsLettersNumbersSpaceDashUnderscore) {
  EXPECT_EQ(sanitize_name(GetParam().input), GetParam().expected);
}

// Nothing replaces a dropped character, so removing the slash from "Kart / Club" keeps both spaces
// around it. In the invalid case \xC3 needs a continuation byte, which ( is not, so the byte goes,
// and ( then goes as punctuation. Literals are split after an escape where the next letter is a
// hex digit, which would otherwise be read as part of it.
INSTANTIATE_TEST_SUITE_P(
    Table, Sanitiser,
    ::testing::Values(
        SanitiseCase{"slash_and_bang_dropped_spaces_kept", "Lake Kart / Club!", "Lake Kart  Club"},
        SanitiseCase{"nothing_left", "***", "Unknown"},
        SanitiseCase{"empty", "", "Unknown"},
        SanitiseCase{"only_spaces", "   ", "Unknown"},
        SanitiseCase{"accented_capital_kept", "\xC3\x89" "cole", "\xC3\x89" "cole"},
        SanitiseCase{"other_scripts_kept", "\xE6\x97\xA5\xE6\x9C\xAC \xD0\x9C\xD0\xB8\xD1\x80",
                     "\xE6\x97\xA5\xE6\x9C\xAC \xD0\x9C\xD0\xB8\xD1\x80"},
        SanitiseCase{"number_characters_kept", "Lap \xC2\xBD", "Lap \xC2\xBD"},
        SanitiseCase{"trimmed_inner_runs_kept", "  a   b  ", "a   b"},
        SanitiseCase{"separators_and_dots", "../..\\C:evil", "Cevil"},
        SanitiseCase{"tabs_newlines_dropped", "a\tb\nc", "abc"},
        SanitiseCase{"invalid_utf8_dropped", "A\xFF\xC3(B", "AB"},
        SanitiseCase{"emoji_dropped", "Kart \xF0\x9F\x8F\x8E", "Kart"},
        SanitiseCase{"nbsp_dropped", "a\xC2\xA0" "b", "ab"}),
    [](const auto& p) { return std::string(p.param.label); });

TEST(Names, CasefoldMatchesFullUnicodeFolding) {
  EXPECT_EQ(casefold("ABC"), "abc");
  EXPECT_EQ(casefold("\xC3\x89" "COLE"), "\xC3\xA9" "cole");           // É -> é
  EXPECT_EQ(casefold("Stra\xC3\x9F" "e"), casefold("STRASSE"));         // ß folds to ss
  EXPECT_EQ(casefold("\xCE\xA3"), casefold("\xCF\x82"));                // Σ and final ς
}

// An extension, a trailing space or a superscript digit (\xC2\xB9 is ¹) does not lift the
// reservation, whereas COM0 and COM10 lie outside 1 to 9.
TEST(Names, ReservedDeviceNames) {
  for (const char* name : {"CON", "con", "PrN", "aux", "NUL", "COM1", "com9", "LPT1", "lpt9",
                           "CON.xrz", "COM\xC2\xB9", "NUL "}) {
    EXPECT_TRUE(is_reserved_device_name(name)) << name;
  }
  for (const char* name : {"CONS", "COM0", "COM10", "LPT", "Kart", "AUX_1", "CO"}) {
    EXPECT_FALSE(is_reserved_device_name(name)) << name;
  }
  EXPECT_EQ(safe_folder_name("con"), "con_");
  // The underscore goes before the extension, since a reserved stem stays reserved whatever
  // follows the dot.
  EXPECT_EQ(safe_file_name("LPT3", ".xrz"), "LPT3_.xrz");
}

TEST(Names, LengthLimitsCutWholeCharacters) {
  std::string e_acute = "\xC3\xA9";
  std::string long_name;
  for (int i = 0; i < 200; ++i) long_name += e_acute;  // 400 bytes
  std::string folder = safe_folder_name(long_name);
  EXPECT_LE(folder.size(), MAX_NAME_BYTES);
  // 200 characters of 2 bytes give 400 bytes, so an odd length would mean a cut inside a
  // character.
  EXPECT_EQ(folder.size() % 2, 0u) << "a two-byte character was cut";
  std::string file = safe_file_name(long_name, ".xrz");
  EXPECT_LE(file.size(), MAX_NAME_BYTES);
  EXPECT_EQ(file.substr(file.size() - 4), ".xrz");
  EXPECT_EQ(truncate_utf8("abc", 10), "abc");
}

}  // namespace
}  // namespace zek
