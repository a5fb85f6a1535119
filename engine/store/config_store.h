#pragma once

// The configuration file and the object read from it: one lock around every read and change,
// saves of snapshots in the order they were taken, and saves blocked for the run when the
// file on disk could not be read (so it is never overwritten with defaults).
//
// Needs only the file's path; the engine owns one and keeps the operation names around it.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "engine/store/settings.h"

namespace zek {

class ConfigStore {
 public:
  using Json = nlohmann::ordered_json;

  explicit ConfigStore(std::filesystem::path file) : file_(std::move(file)) {}
  ConfigStore(const ConfigStore&) = delete;
  ConfigStore& operator=(const ConfigStore&) = delete;

  const std::filesystem::path& file() const { return file_; }

  // Reads the file laid over the defaults. An unreadable file is set aside and blocks every
  // save of this run; the defaults are answered then.
  Json read_file();
  // Replaces the object in memory (the start-up load).
  void reset(Json config);
  // Writes the whole object atomically; does nothing while saves are blocked.
  void save();
  bool saves_blocked() const { return saves_blocked_.load(); }

  // f receives the object under the lock; keep it short, no network I/O.
  template <class F>
  decltype(auto) with(F&& f) {
    std::lock_guard lock(mutex_);
    return std::forward<F>(f)(config_);
  }
  template <class F>
  decltype(auto) with(F&& f) const {
    std::lock_guard lock(mutex_);
    return std::forward<F>(f)(static_cast<const Json&>(config_));
  }
  Json snapshot() const;
  Json get(std::string_view key) const;  // null when absent
  // Changes one key in memory; the caller saves.
  void set(std::string_view key, Json value);

  // One setting read under the lock (engine/store/settings.h has its key and default).
  template <class S>
  auto setting(const S& s) const {
    std::lock_guard lock(mutex_);
    return Settings::get(config_, s);
  }
  // A number setting whose reader falls back on a value of its own, not the setting's default.
  double setting(const NumberSetting& s, double fallback) const {
    std::lock_guard lock(mutex_);
    return Settings::get(config_, s, fallback);
  }

 private:
  const std::filesystem::path file_;
  mutable std::recursive_mutex mutex_;
  Json config_;
  std::atomic<bool> saves_blocked_{false};
  // Saves write snapshots in order: a snapshot older than the last one written is dropped.
  std::mutex save_mutex_;
  std::uint64_t snapshot_seq_ = 0;  // guarded by mutex_
  std::uint64_t written_seq_ = 0;   // guarded by save_mutex_
};

}  // namespace zek
