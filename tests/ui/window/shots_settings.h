#pragma once

#include <filesystem>

namespace zek {

class MychronGUI;

// Writes the settings dialog's tabs, the report dialog and the update banner, in the
// window's theme and then in the other one (the window is left in the other theme).
bool shoot_settings_and_notices(MychronGUI& gui, const std::filesystem::path& out);

}  // namespace zek
