#pragma once

// What the program hands the window: where its artwork is and the hooks into the program's
// own services. The window library does not reach into the program for these, so it can be
// built and tested without it (tests leave most of them empty).

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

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
  // Called once with the new engine, before the window reads anything from it: the built-in
  // demo wires its simulated devices and writes their configuration here.
  std::function<void(MychronDownloader&)> engine_setup;
};

}  // namespace zek
