#pragma once

// The built-in demo's paddock in a window under test: the configuration the demo writes, the
// window options that wire its devices into the engine, and Download All pressed as a user
// presses it. Shared by the Day sheet's window test and its screenshots.

#include <filesystem>
#include <optional>

#include "sim/demo_paddock.h"
#include "ui/gui_options.h"

namespace zek {

class MychronGUI;

namespace test {

inline constexpr int kDemoDayDashes = 3;
inline constexpr int kDemoDaySessionsPerDash = 4;

// The state folder's configuration: sessions to `out`, the host's own network left alone.
void write_demo_day_config(const std::filesystem::path& state_dir, const std::filesystem::path& out);
// Quiet window options whose engine reaches the paddock (its Setup list, its lap timer's port)
// and files under the demo's championship, round and session label.
GuiOptions demo_day_options(const sim::DemoPaddock& paddock);
// Presses Download All and waits until every session of the paddock is filed under `out`.
bool download_demo_day(MychronGUI& gui, const sim::DemoPaddock& paddock,
                       const std::filesystem::path& out);
// The session files under a folder.
std::size_t filed_session_files(const std::filesystem::path& root);

}  // namespace test
}  // namespace zek
