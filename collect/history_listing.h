#pragma once

// The download history as zek-cli history shows it: the stored document, and per address
// every session that used each name there.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace zek {

class MychronDownloader;

struct HistoryListingEntry {
  std::string name;       // the name as the dash lists it
  std::string path;       // where the session was filed; empty when the record has none
  std::string timestamp;  // when it was downloaded; empty when the record has none
};

struct HistoryListingAddress {
  std::string ip;
  std::vector<HistoryListingEntry> sessions;
};

// The history document as stored.
nlohmann::ordered_json history_document(const MychronDownloader& engine);

// The addresses in stored order; under each, per name, the newest session first, then its
// earlier ones newest first. An address whose value is not an object is left out; a record
// that is not an object lists with empty fields.
std::vector<HistoryListingAddress> history_listing(const nlohmann::ordered_json& history);

}  // namespace zek
