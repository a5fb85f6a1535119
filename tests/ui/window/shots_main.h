#pragma once

// The populated main window at the sizes a laptop at the track and a desk screen give it, in
// both themes and at the Medium and Large font, for a look at what fits.

#include <filesystem>

namespace zek {

class MychronGUI;

// Writes main_{width}x{height}_{theme}_{font}.png for each size, theme and font, and the tray
// icon's menu (tray_menu.png); leaves the window in the dark theme at the Medium font and its
// size before.
bool shoot_main_window_sizes(MychronGUI& gui, const std::filesystem::path& out);

}  // namespace zek
