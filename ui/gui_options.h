#pragma once

// What the program hands the window: where its artwork is and the hooks into the program's
// own services. The window library does not reach into the program for these, so it can be
// built and tested without it (tests leave most of them empty).

#include <filesystem>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "collect/http_reply.h"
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
  // The built-in demo: offline by nature, so the window asks nothing of the maker's service
  // (no update check) and the feedback link says reports are off in the demo.
  bool demo = false;

  // --- the settings, feedback and update dialogs ----------------------------------------
  // The welcome dialog on the first start of a version. Tests of other dialogs switch it off.
  bool offer_welcome = true;
  // The program's HTTP client for the maker's service (GET of the update check, POST of a
  // JSON report). Empty: no request is made and the window behaves as without a network,
  // so tests that leave them alone never reach out.
  std::function<HttpReply(const std::string& url, double timeout_s, std::size_t max_bytes)>
      http_get;
  std::function<HttpReply(const std::string& url, const std::string& json_body,
                          double timeout_s, std::size_t max_bytes)>
      http_post;
  // Called as the window closes, before it waits for its requests: ends an update check in
  // flight. Empty: nothing to end.
  std::function<void()> abandon_checks;
  // Opens a web page in the browser. Empty: the desktop's handler. Tests record the address.
  std::function<void(const std::string& url)> open_url;
  // crash.log, offered as an attachment of a report when recent; empty: none.
  std::filesystem::path crash_log;
  // The welcome dialog's icon (used when the file exists).
  std::filesystem::path welcome_icon;
  // A packaged build (reported in the diagnostics of a report).
  bool packaged_build = false;
  // The choosers of the dialogs (a folder, a file to attach, where to export the log);
  // nothing when the user cancels. Empty: the platform's dialogs. Tests answer.
  std::function<std::optional<std::filesystem::path>(const std::string& title,
                                                     const std::filesystem::path& start)>
      choose_folder, choose_attachment, choose_export_file;
  // An information or warning box ("Thanks!", "Not allowed"). Empty: a message box. Tests
  // record.
  std::function<void(const std::string& title, const std::string& text)> notify;
  // The update check's schedule in milliseconds: the first check (with the prompt), the
  // first recurring one and the period. Tests set them apart from their own checks.
  int update_first_check_ms = 3000;
  int update_recurring_first_ms = 60000;
  int update_recurring_period_ms = 600000;
};

}  // namespace zek
