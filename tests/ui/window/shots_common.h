#pragma once

// What every screenshot writer shares: writing a widget to a PNG, and letting the event loop
// run while the window settles.

#include <filesystem>

class QWidget;

namespace zek {

// Writes `w` as a PNG to `path` and says so; false (and a message) when there is no widget or
// the file cannot be written.
bool save_shot(QWidget* w, const std::filesystem::path& path);

// Runs the event loop for `ms` milliseconds.
void settle_for(int ms);

}  // namespace zek
