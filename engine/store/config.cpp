// MychronDownloader: state folder, configuration load/save, legacy migration.
#include <system_error>

#include "engine/mychron_downloader.h"
#include "engine/store/config_rules.h"
#include "engine/store/file_text.h"
#include "engine/store/names.h"
#include "engine/support/console.h"
#include "platform/atomic_file.h"
#include "platform/state_dirs.h"

namespace zek {
using Json = nlohmann::ordered_json;

std::filesystem::path MychronDownloader::_zek_appdata_dir() {
  std::filesystem::path dir = platform::user_state_dir();
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  return dir;
}

void MychronDownloader::_migrate_legacy_files() {
  std::error_code ec;
  const std::filesystem::path cwd = std::filesystem::current_path(ec);
  if (ec) return;
  for (const auto& target : {config_file, history_file}) {
    const std::filesystem::path name = target.filename();
    const std::filesystem::path legacy = cwd / name;
    if (!std::filesystem::is_regular_file(legacy, ec) || std::filesystem::exists(target, ec))
      continue;
    // Copied (never moved), with its timestamp, through the same atomic write as any save.
    std::string why;
    auto text = read_file_text(legacy, why);
    platform::FileStatus s;
    if (text) {
      s = platform::atomic_write_file(target, *text, ".tmp");
    } else {
      s.ok = false;
      s.error = why;
    }
    if (s) {
      auto when = std::filesystem::last_write_time(legacy, ec);
      if (!ec) std::filesystem::last_write_time(target, when, ec);
      console::print("Migrated legacy " + path_to_utf8(name) + " \u2192 " +
                     path_to_utf8(target));
    } else {
      console::print("WARNING: failed to migrate " + path_to_utf8(name) + ": " + s.error);
    }
  }
}

MychronDownloader::Json MychronDownloader::_load_config() {
  std::error_code ec;
  if (!std::filesystem::exists(config_file, ec)) return default_config();
  std::string error;
  ConfigLoad loaded;
  if (auto text = read_file_text(config_file, error)) {
    loaded = load_config_text(*text);
  } else {
    loaded.config = default_config();
    loaded.error = error;
  }
  if (loaded.error) {
    // Never overwrite what could not be read: set it aside and keep it out of reach of
    // every save of this run.
    config_saves_blocked_ = true;
    set_aside_unreadable(config_file, *loaded.error);
    console::print("Config saves are DISABLED for this session to protect existing data.");
    console::print("Restart the app after the issue is resolved to load fresh defaults.");
    return default_config();
  }
  if (loaded.obsolete_removed) write_json_file(config_file, loaded.config);
  return loaded.config;
}

bool MychronDownloader::write_json_file(const std::filesystem::path& path, const Json& value) {
  std::string text;
  try {
    text = dump_state_json(value);
  } catch (const std::exception& e) {
    console::print("WARNING: failed to save " + path_to_utf8(path) + ": " + e.what());
    return false;
  }
  auto status = platform::atomic_write_file(path, text, ".tmp");
  if (!status) {
    console::print("WARNING: failed to save " + path_to_utf8(path) + ": " + status.error);
    return false;
  }
  return true;
}

void MychronDownloader::_save_config() {
  if (config_saves_blocked_) return;
  Json snapshot;
  std::uint64_t seq = 0;
  {
    std::lock_guard lock(config_mutex_);
    snapshot = config_;
    seq = ++config_snapshot_seq_;
  }
  std::lock_guard save(config_save_mutex_);
  if (seq < config_written_seq_) return;  // a newer snapshot is already on disk
  if (write_json_file(config_file, snapshot)) config_written_seq_ = seq;
}

MychronDownloader::Json MychronDownloader::config_snapshot() const {
  std::lock_guard lock(config_mutex_);
  return config_;
}

MychronDownloader::Json MychronDownloader::config_get(std::string_view key) const {
  std::lock_guard lock(config_mutex_);
  auto it = config_.find(key);
  return it == config_.end() ? Json() : *it;
}

std::string MychronDownloader::config_string(std::string_view key,
                                             std::string_view fallback) const {
  std::lock_guard lock(config_mutex_);
  auto it = config_.find(key);
  if (it == config_.end() || !it->is_string()) return std::string(fallback);
  return it->get<std::string>();
}

bool MychronDownloader::config_bool(std::string_view key, bool fallback) const {
  std::lock_guard lock(config_mutex_);
  auto it = config_.find(key);
  if (it == config_.end() || !it->is_boolean()) return fallback;
  return it->get<bool>();
}

double MychronDownloader::config_number(std::string_view key, double fallback) const {
  std::lock_guard lock(config_mutex_);
  auto it = config_.find(key);
  if (it == config_.end() || !it->is_number()) return fallback;
  return it->get<double>();
}

void MychronDownloader::config_set(std::string_view key, Json value) {
  std::lock_guard lock(config_mutex_);
  config_[std::string(key)] = std::move(value);
}

void MychronDownloader::_seed_detected_types() {
  std::map<std::string, std::string> types;
  {
    std::lock_guard lock(config_mutex_);
    types = detected_types_from_config(config_);
  }
  for (auto& [ip, type] : types) _detected_types.set(ip, type);
}

void MychronDownloader::_persist_detected_types() {
  Json list = Json::array();
  for (const auto& [ip, type] : _detected_types.snapshot()) {
    Json record = Json::object();
    record["ip"] = ip;
    record["device_type"] = type;
    list.push_back(std::move(record));
  }
  std::lock_guard lock(config_mutex_);
  config_["cached_device_types"] = std::move(list);
}

}  // namespace zek
