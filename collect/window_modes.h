#pragma once

// Two states of the window that the configuration stores as words: how the session table is
// laid out and which palette the window is drawn in. The window holds them as enums and
// turns them into words only where they are stored or handed to a rule that takes the word.

#include <string_view>

#include <nlohmann/json.hpp>

namespace zek {

// The session table grouped by dash ("by_driver") or one list in time order ("by_time").
enum class ViewMode { by_driver, by_time };
// The dark or the light palette.
enum class Theme { dark, light };

std::string_view view_mode_word(ViewMode mode);
std::string_view theme_word(Theme theme);

// A stored or chosen word: "by_time" is the time view, anything else (absent, not text, an
// unknown word) the grouped view; "light" is the light theme, anything else the dark one.
ViewMode view_mode_from(std::string_view word);
ViewMode stored_view_mode(const nlohmann::ordered_json& stored);
Theme theme_from(std::string_view word);
Theme stored_theme(const nlohmann::ordered_json& stored);

// The theme the header's switch turns to.
Theme other_theme(Theme theme);

}  // namespace zek
