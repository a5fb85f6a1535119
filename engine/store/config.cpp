// MychronDownloader: state folder, configuration load/save, legacy migration.
#include <system_error>

#include "engine/mychron_downloader.h"
#include "engine/store/config_rules.h"
#include "engine/store/file_text.h"
#include "engine/store/names.h"
#include "engine/support/log_event.h"
#include "platform/atomic_file.h"
#include "platform/state_dirs.h"

namespace zek {
using Json = nlohmann::ordered_json;

std::filesystem::path MychronDownloader::zek_appdata_dir() {
  std::filesystem::path dir = platform::user_state_dir();
  platform::make_private_dir(dir);
  return dir;
}

// Takes the current working directory as the legacy location and looks there for the file names
// the two stores use now. It has to run before the configuration is first saved, because a target
// that already exists is left alone.
void MychronDownloader::_migrate_legacy_files() {
  std::error_code ec;
  const std::filesystem::path cwd = std::filesystem::current_path(ec);
  if (ec) return;
  for (const auto& target : {config_.file(), history_.file()}) {
    const std::filesystem::path name = target.filename();
    const std::filesystem::path legacy = cwd / name;
    // An existing target wins over the legacy file, so a second run copies nothing again. This
    // also covers a start from the target's own folder, where both paths name the same file.
    if (!std::filesystem::is_regular_file(legacy, ec) || std::filesystem::exists(target, ec))
      continue;
    // Copied (never moved), with its timestamp, through the same atomic write as any save.
    auto text = read_file_text(legacy);
    platform::FileStatus s;
    if (text) {
      s = platform::atomic_write_file(target, *text, ".tmp");
    } else {
      // A failed read is turned into a failed status, so it ends in the same warning as a failed
      // write and the loop goes on to the next file.
      s.ok = false;
      s.error = text.failure().message;
    }
    if (s) {
      // The timestamp is best effort: when it cannot be read or set, the copy still counts as
      // migrated.
      auto when = std::filesystem::last_write_time(legacy, ec);
      if (!ec) std::filesystem::last_write_time(target, when, ec);
      log_line("store.migrated", Tone::plain,
               "Migrated legacy " + path_to_utf8(name) + " \u2192 " + path_to_utf8(target), 0);
    } else {
      log_line("store.migrate_failed", Tone::plain,
               "WARNING: failed to migrate " + path_to_utf8(name) + ": " + s.error, 0);
    }
  }
}

MychronDownloader::Json MychronDownloader::_load_config() { return config_.read_file(); }

void MychronDownloader::save_config() { config_.save(); }

MychronDownloader::Json MychronDownloader::config_snapshot() const { return config_.snapshot(); }

MychronDownloader::Json MychronDownloader::config_get(std::string_view key) const {
  return config_.get(key);
}

// Changes memory only; the new value reaches the disk with a later save_config.
void MychronDownloader::config_set(std::string_view key, Json value) {
  config_.set(key, std::move(value));
}

void MychronDownloader::_seed_detected_types() {
  // The map is built under the configuration lock and returned by value, so the registry calls
  // below run after that lock is released.
  const auto types = config_.with([](const Json& c) { return detected_types_from_config(c); });
  for (auto& [ip, type] : types) registry_.set_kind(ip, device_kind_from(type));
}

// Rebuilds the whole list from the registry, so an address the registry no longer holds drops out
// of the setting. The two keys must stay the ones detected_types_from_config reads, or the next
// seeding finds nothing.
void MychronDownloader::persist_detected_types() {
  Json list = Json::array();
  for (const auto& [ip, kind] : registry_.kinds()) {
    Json record = Json::object();
    record["ip"] = ip;
    record["device_type"] = std::string(device_kind_word(kind));
    list.push_back(std::move(record));
  }
  set_setting(Settings::cached_device_types, std::move(list));
}

}  // namespace zek
