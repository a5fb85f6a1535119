/*
 * Flattens the stored history into rows, address by address and name by name, leaving the document
 * untouched. The document comes from the engine's snapshot; the listing checks the JSON type at
 * each level before descending, so an unexpected shape gives fewer rows or empty fields.
 */
#include "collect/history_listing.h"

#include "engine/mychron_downloader.h"

namespace zek {

using Json = nlohmann::ordered_json;

namespace {

std::string record_text(const Json& record, const char* key) {
  return record.is_object() && record.contains(key) && record[key].is_string()
             ? record[key].get<std::string>()
             : std::string();
}

}  // namespace

Json history_document(const MychronDownloader& engine) { return engine.history_snapshot(); }

std::vector<HistoryListingAddress> history_listing(const Json& history) {
  std::vector<HistoryListingAddress> listing;
  if (!history.is_object() || !history.contains("downloaded")) return listing;
  const Json& downloaded = history["downloaded"];
  if (!downloaded.is_object()) return listing;
  for (const auto& [ip, files] : downloaded.items()) {
    if (!files.is_object()) continue;
    HistoryListingAddress address{ip, {}};
    for (const auto& [name, entry] : files.items()) {
      // Pointers into `history`, not copies: they hold because the document is not changed during
      // the call.
      std::vector<const Json*> records{&entry};
      if (entry.is_object() && entry.contains(history_keys::kEarlier) &&
          entry[history_keys::kEarlier].is_array()) {
        const auto& earlier = entry[history_keys::kEarlier];
        // Read backwards to get newest first: an entry C with earlier records [A, B] lists as C,
        // B, A.
        for (auto it = earlier.rbegin(); it != earlier.rend(); ++it) records.push_back(&*it);
      }
      for (const Json* record : records)
        address.sessions.push_back(
            {name, record_text(*record, "path"), record_text(*record, "timestamp")});
    }
    listing.push_back(std::move(address));
  }
  return listing;
}

}  // namespace zek
