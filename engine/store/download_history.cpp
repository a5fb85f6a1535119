/*
 * Keeps the history as one JSON document in memory and rewrites the whole file after each new
 * record. Loading takes two steps: read_file returns the parsed document without installing it,
 * and reset puts it in place. A record made before that reset would save a document lacking the
 * file's earlier entries. Once saves_blocked_ is set nothing here clears it, and changes then live
 * in memory only.
 */
#include "engine/store/download_history.h"

#include <system_error>

#include "engine/store/config_rules.h"
#include "engine/store/file_text.h"
#include "engine/store/names.h"
#include "engine/support/console.h"
#include "platform/local_time.h"

namespace zek {
namespace {

using Json = nlohmann::ordered_json;

// Any level that is missing or not an object counts as no record. The pointer leads into the
// history itself, so it is valid only while the caller holds the lock.
const Json* find_record(const Json& history, const std::string& ip, const std::string& file) {
  auto downloaded = history.find("downloaded");
  if (downloaded == history.end() || !downloaded->is_object()) return nullptr;
  auto by_ip = downloaded->find(ip);
  if (by_ip == downloaded->end() || !by_ip->is_object()) return nullptr;
  auto record = by_ip->find(file);
  return record == by_ip->end() ? nullptr : &*record;
}

}  // namespace

Json DownloadHistory::read_file() {
  std::error_code ec;
  if (!std::filesystem::exists(file_, ec)) return empty_history();
  std::string error;
  std::optional<Json> parsed;
  // A failed read and a failed parse both leave parsed empty and go on to the same set-aside.
  if (auto text = read_file_text(file_, error)) parsed = parse_history_text(*text, &error);
  if (parsed) return *parsed;
  // A history we cannot read is kept aside rather than silently replaced by the next save:
  // it is the only record of what was already fetched.
  if (!set_aside_unreadable(file_, error)) {
    // Reached only when the rename failed, so the unreadable file is still at file_ and a save
    // would overwrite it. After a successful rename, saves stay allowed.
    std::lock_guard lock(mutex_);
    saves_blocked_ = true;
    console::print("History saves are DISABLED for this session to protect existing data.");
  }
  return empty_history();
}

void DownloadHistory::reset(Json history) {
  std::lock_guard lock(mutex_);
  history_ = std::move(history);
}

void DownloadHistory::save() {
  std::lock_guard lock(mutex_);
  if (saves_blocked_) return;
  write_state_file(file_, history_);
}

// True for a record of any JSON type, even one from which saved_path can get no path.
bool DownloadHistory::holds(const std::string& ip, const std::string& filename) const {
  std::lock_guard lock(mutex_);
  return find_record(history_, ip, filename) != nullptr;
}

std::optional<std::string> DownloadHistory::saved_path(const std::string& ip,
                                                       const std::string& filename) const {
  std::lock_guard lock(mutex_);
  const Json* record = find_record(history_, ip, filename);
  if (!record || !record->is_object()) return std::nullopt;
  auto path = record->find("path");
  if (path == record->end() || !path->is_string()) return std::nullopt;
  return path->get<std::string>();
}

bool DownloadHistory::record(const std::string& ip, const std::string& filename,
                             const std::filesystem::path& saved_path) {
  std::lock_guard lock(mutex_);
  // ordered_json stores its members in a vector, so adding a sibling key can invalidate
  // references. Each reference here is used before anything more is inserted at its own level. A
  // level of the wrong type, such as "downloaded": [], is replaced by an empty object.
  Json& downloaded = history_["downloaded"];
  if (!downloaded.is_object()) downloaded = Json::object();
  Json& by_ip = downloaded[ip];
  if (!by_ip.is_object()) by_ip = Json::object();
  Json record = Json::object();
  record["path"] = path_to_utf8(saved_path);
  record["timestamp"] = platform::iso_microseconds(platform::local_now());
  // A repeated download replaces the earlier record, so only the latest path and time are kept.
  by_ip[filename] = std::move(record);
  // Saved under the same lock, so concurrent downloads all reach the file in order.
  if (saves_blocked_) return true;  // said once at start-up
  return write_state_file(file_, history_);
}

Json DownloadHistory::snapshot() const {
  std::lock_guard lock(mutex_);
  return history_;
}

void DownloadHistory::clear() {
  std::lock_guard lock(mutex_);
  history_ = empty_history();
  if (!saves_blocked_) write_state_file(file_, history_);
}

}  // namespace zek
