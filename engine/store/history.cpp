// MychronDownloader: the download history (address -> session file -> saved path and time).
#include "engine/mychron_downloader.h"
#include "engine/store/config_rules.h"
#include "engine/store/file_text.h"
#include "engine/store/names.h"
#include "engine/support/console.h"
#include "platform/local_time.h"

namespace zek {
using Json = nlohmann::ordered_json;

namespace {

const Json* find_record(const Json& history, const std::string& ip, const std::string& file) {
  auto downloaded = history.find("downloaded");
  if (downloaded == history.end() || !downloaded->is_object()) return nullptr;
  auto by_ip = downloaded->find(ip);
  if (by_ip == downloaded->end() || !by_ip->is_object()) return nullptr;
  auto record = by_ip->find(file);
  return record == by_ip->end() ? nullptr : &*record;
}

}  // namespace

Json MychronDownloader::_load_history() {
  std::error_code ec;
  if (!std::filesystem::exists(history_file, ec)) return empty_history();
  std::string error;
  std::optional<Json> parsed;
  if (auto text = read_file_text(history_file, error)) parsed = parse_history_text(*text, &error);
  if (parsed) return *parsed;
  // A history we cannot read is kept aside rather than silently replaced by the next save:
  // it is the only record of what was already fetched.
  if (!set_aside_unreadable(history_file, error)) {
    std::lock_guard lock(history_mutex_);
    history_saves_blocked_ = true;
    console::print("History saves are DISABLED for this session to protect existing data.");
  }
  return empty_history();
}

void MychronDownloader::_save_history() {
  std::lock_guard lock(history_mutex_);
  if (history_saves_blocked_) return;
  write_json_file(history_file, history_);
}

bool MychronDownloader::_was_downloaded(const std::string& ip, const std::string& filename) const {
  std::lock_guard lock(history_mutex_);
  return find_record(history_, ip, filename) != nullptr;
}

bool MychronDownloader::_is_downloaded(const std::string& ip, const std::string& filename) const {
  if (!config_bool("skip_downloaded", true)) return false;
  return _was_downloaded(ip, filename);
}

std::optional<std::string> MychronDownloader::_downloaded_path(const std::string& ip,
                                                               const std::string& filename) const {
  std::lock_guard lock(history_mutex_);
  const Json* record = find_record(history_, ip, filename);
  if (!record || !record->is_object()) return std::nullopt;
  auto path = record->find("path");
  if (path == record->end() || !path->is_string()) return std::nullopt;
  return path->get<std::string>();
}

bool MychronDownloader::_mark_downloaded(const std::string& ip, const std::string& filename,
                                         const std::filesystem::path& saved_path) {
  std::lock_guard lock(history_mutex_);
  Json& downloaded = history_["downloaded"];
  if (!downloaded.is_object()) downloaded = Json::object();
  Json& by_ip = downloaded[ip];
  if (!by_ip.is_object()) by_ip = Json::object();
  Json record = Json::object();
  record["path"] = path_to_utf8(saved_path);
  record["timestamp"] = platform::iso_microseconds(platform::local_now());
  by_ip[filename] = std::move(record);
  // Saved under the same lock, so concurrent downloads all reach the file in order.
  if (history_saves_blocked_) return true;  // said once at start-up
  return write_json_file(history_file, history_);
}

Json MychronDownloader::history_snapshot() const {
  std::lock_guard lock(history_mutex_);
  return history_;
}

void MychronDownloader::_clear_history() {
  std::lock_guard lock(history_mutex_);
  history_ = empty_history();
  if (!history_saves_blocked_) write_json_file(history_file, history_);
}

}  // namespace zek
