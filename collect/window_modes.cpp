/*
 * Converts the view mode and theme between enum and stored word. The words written here must match
 * those the readers compare with, or a saved choice falls back to its default.
 */
#include "collect/window_modes.h"

namespace zek {

std::string_view view_mode_word(ViewMode mode) {
  switch (mode) {
    case ViewMode::by_driver:
      return "by_driver";
    case ViewMode::by_time:
      return "by_time";
  }
  // Reached only by a value outside the enumerators; it gives the same default as reading an
  // unknown word.
  return "by_driver";
}

std::string_view theme_word(Theme theme) {
  switch (theme) {
    case Theme::dark:
      return "dark";
    case Theme::light:
      return "light";
  }
  return "dark";
}

ViewMode view_mode_from(std::string_view word) {
  return word == "by_time" ? ViewMode::by_time : ViewMode::by_driver;
}

ViewMode stored_view_mode(const nlohmann::ordered_json& stored) {
  // The type check must come first, since get_ref throws on a value that is not text.
  return stored.is_string() ? view_mode_from(std::string_view(stored.get_ref<const std::string&>())) : ViewMode::by_driver;
}

Theme theme_from(std::string_view word) { return word == "light" ? Theme::light : Theme::dark; }

Theme stored_theme(const nlohmann::ordered_json& stored) {
  return stored.is_string() ? theme_from(std::string_view(stored.get_ref<const std::string&>())) : Theme::dark;
}

Theme other_theme(Theme theme) { return theme == Theme::dark ? Theme::light : Theme::dark; }

}  // namespace zek
