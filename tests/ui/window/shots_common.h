#pragma once

// What every screenshot writer shares: writing a widget to a PNG, and letting the event loop
// run while the window settles.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ui/gui_options.h"

class QWidget;

namespace zek {

class MychronGUI;

namespace sim {
class Simulator;
struct DashConfig;
}  // namespace sim

// Starts a simulated dash "MC6-{driver}" per driver at `block` + (10 + i), each shaped by
// `shape` (its sessions, its faults) first, and writes a configuration into `state_dir`: their
// Setup list, no discovery and no heartbeat, then `extra`. False (and a message) when a dash
// cannot start.
bool start_shot_paddock(sim::Simulator& simulator, const std::filesystem::path& state_dir,
                        const std::string& block, const std::vector<std::string>& drivers,
                        const std::function<void(int, sim::DashConfig&)>& shape,
                        const nlohmann::ordered_json& extra = nlohmann::ordered_json::object());

// Writes `w` as a PNG to `path` and says so; false (and a message) when there is no widget or
// the file cannot be written.
bool save_shot(QWidget* w, const std::filesystem::path& path);

// A quiet window (no heartbeat, no welcome) with the header's logos.
GuiOptions shot_window_options();

// Runs the event loop for `ms` milliseconds.
void settle_for(int ms);

// Clicks Scan and waits (bounded) until the scan has ended with `rows` session rows.
void scan_for_shot(MychronGUI& gui, std::size_t rows);

// Puts the window in `theme` ("dark" or "light"), letting it repaint when it had to switch.
void show_theme(MychronGUI& gui, const char* theme);

}  // namespace zek
