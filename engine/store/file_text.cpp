#include "engine/store/file_text.h"

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <system_error>

#include "engine/store/config_rules.h"
#include "engine/store/names.h"
#include "engine/support/log_event.h"
#include "platform/atomic_file.h"

namespace zek {

Result<std::string> read_file_text(const std::filesystem::path& p) {
  std::error_code ec;
  if (std::filesystem::is_directory(p, ec)) return Failure{FailureKind::os, "is a directory"};
  errno = 0;
  std::ifstream in(p, std::ios::binary);
  if (!in) return Failure{FailureKind::os, std::generic_category().message(errno ? errno : EIO)};
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return Failure{FailureKind::os, "read error"};
  return ss.str();
}

bool set_aside_unreadable(const std::filesystem::path& file, const std::string& why) {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now).count();
  std::filesystem::path backup = file;
  backup += ".unreadable-" + std::to_string(seconds) + ".bak";
  std::error_code ec;
  std::filesystem::rename(file, backup, ec);
  const std::string path = path_to_utf8(file);
  if (!ec) {
    log_line("store.unreadable_moved", Tone::plain,
             "WARNING: " + path + " unreadable (" + why + "); moved to " + path_to_utf8(backup),
             0);
    return true;
  }
  log_line("store.unreadable_kept", Tone::plain,
           "WARNING: " + path + " unreadable (" + why + "); could not rename: " + ec.message(), 0);
  return false;
}

bool write_state_file(const std::filesystem::path& path, const nlohmann::ordered_json& value) {
  std::string text;
  try {
    text = dump_state_json(value);
  } catch (const std::exception& e) {
    log_line("store.save_failed", Tone::plain,
             "WARNING: failed to save " + path_to_utf8(path) + ": " + e.what(), 0);
    return false;
  }
  auto status = platform::atomic_write_file(path, text, ".tmp");
  if (!status) {
    log_line("store.save_failed", Tone::plain,
             "WARNING: failed to save " + path_to_utf8(path) + ": " + status.error, 0);
    return false;
  }
  return true;
}

}  // namespace zek
