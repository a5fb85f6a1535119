/*
 * Keeps the configuration object in memory and carries it to and from its file. read_file only
 * returns what it loaded; the object in memory changes when that is handed to reset. mutex_ covers
 * the object and the snapshot numbers, while save_mutex_ puts the writes of save in line. Once a
 * read has failed, changes still work in memory but save returns early for the rest of the run.
 */
#include "engine/store/config_store.h"

#include <system_error>

#include "engine/store/config_rules.h"
#include "engine/store/file_text.h"
#include "engine/support/log_event.h"

namespace zek {

ConfigStore::Json ConfigStore::read_file() {
  std::error_code ec;
  // A missing file is not an error: the defaults are returned and saves stay allowed.
  if (!std::filesystem::exists(file_, ec)) return default_config();
  ConfigLoad loaded;
  if (auto text = read_file_text(file_)) {
    loaded = load_config_text(*text);
  } else {
    loaded.config = default_config();
    loaded.error = text.failure().message;
  }
  if (loaded.error) {
    // Never overwrite what could not be read: set it aside and keep it out of reach of
    // every save of this run.
    saves_blocked_ = true;
    set_aside_unreadable(file_, *loaded.error);
    log_line("store.config_saves_disabled", Tone::plain,
             "Config saves are DISABLED for this session to protect existing data.", 0);
    log_line("store.config_saves_disabled", Tone::plain,
             "Restart the app after the issue is resolved to load fresh defaults.", 0);
    return default_config();
  }
  if (loaded.obsolete_removed) write_state_file(file_, loaded.config);
  return loaded.config;
}

void ConfigStore::reset(Json config) {
  std::lock_guard lock(mutex_);
  config_ = std::move(config);
}

void ConfigStore::save() {
  if (saves_blocked_) return;
  Json snapshot;
  std::uint64_t seq = 0;
  {
    std::lock_guard lock(mutex_);
    snapshot = config_;
    // Copy and number are taken under one lock, so a higher number means a later state. The slow
    // disk write then runs without holding up readers.
    seq = ++snapshot_seq_;
  }
  std::lock_guard save(save_mutex_);
  // If snapshot 5 is written before 4 gets the lock, 4 stops here instead of putting older data
  // back. A failed write of 5 leaves written_seq_ alone, so 4 may still be written.
  if (seq < written_seq_) return;  // a newer snapshot is already on disk
  if (write_state_file(file_, snapshot)) written_seq_ = seq;
}

ConfigStore::Json ConfigStore::snapshot() const {
  std::lock_guard lock(mutex_);
  return config_;
}

ConfigStore::Json ConfigStore::get(std::string_view key) const {
  std::lock_guard lock(mutex_);
  auto it = config_.find(key);
  return it == config_.end() ? Json() : *it;
}

void ConfigStore::set(std::string_view key, Json value) {
  std::lock_guard lock(mutex_);
  config_[std::string(key)] = std::move(value);
}

}  // namespace zek
