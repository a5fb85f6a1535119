#pragma once

// What the program hands the window: where its artwork is and the hooks into the program's
// own services. The window library does not reach into the program for these, so it can be
// built and tested without it (tests leave most of them empty).

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/support/timings.h"

namespace zek {

class MychronDownloader;

struct GuiOptions {
  // Header logos: the white one on the dark theme, the black one on the light theme. Both
  // empty means the window is built without artwork and says nothing about it.
  std::filesystem::path white_logo;
  std::filesystem::path black_logo;
  // The window icon (used when the file exists).
  std::filesystem::path window_icon;
  // The start-up trace (milestones such as the first paint); may be empty.
  std::function<void(std::string_view)> trace;
  // Opens a file or folder with its default program; false with `error` filled in. When
  // empty the desktop's own handler is asked.
  std::function<bool(const std::filesystem::path&, std::string* error)> open_path;
  // Shows a file selected in the file manager (false with `error` filled in), and that
  // manager's name for menus and messages. Empty: its folder is opened instead, "Explorer".
  std::function<bool(const std::filesystem::path&, std::string* error)> reveal_path;
  std::function<std::string()> file_manager_name;
  // A yes/no question before something that cannot be undone or interrupts work (closing
  // during a transfer, clearing the device list). Empty: a message box asks. Tests answer.
  std::function<bool(const std::string& title, const std::string& question)> confirm;
  // An information ("info") or error ("error") box after an operation (a format, a save).
  // Empty: a message box shows it without blocking the window. Tests record it.
  std::function<void(const std::string& kind, const std::string& title,
                     const std::string& text)>
      message;
  // Starts the UDP heartbeat behind the live badges a second after the window is built.
  // Tests that must leave the host's UDP port alone switch it off.
  bool start_presence = true;
  // The engine's time limits (tests scale them down); the product's own when empty.
  std::optional<Timings> timings;
  // Called once with the new engine, before the window reads anything from it: the built-in
  // demo wires its simulated devices and writes their configuration here.
  std::function<void(MychronDownloader&)> engine_setup;
};

}  // namespace zek
