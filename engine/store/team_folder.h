#pragma once

// The team folder: one folder a folder sync (Syncthing) shares between the team's laptops.
// Each laptop files its sessions under it and publishes its download history there as
// "<team>/.zek-team/<laptop id>.json", with paths relative to the team folder, the dashes it
// owns, the dashes it took over and a heartbeat stamp. Every laptop reads every published
// history, so a session any laptop filed is not downloaded again.
//
// What another laptop wrote is outside input: each file is read only up to a size cap, at
// most a few hundred files are read, the JSON is parsed with a depth bound, every field is
// checked for its type and length, and nothing read here names a path the product opens or
// writes (a laptop id names only our own file, and only after it passed the id check).
//
// The folder sync keeps the copies of a file two laptops changed at once as
// "<name>.sync-conflict-<date>-<time>-<device>.json"; those are read as histories too, their
// entries merged with the file's, and are never deleted here.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/store/download_history.h"
#include "engine/support/result.h"

namespace zek {

inline constexpr const char* TEAM_DIR_NAME = ".zek-team";
// A history of a whole season is a few megabytes; a file past this is not read.
inline constexpr std::uintmax_t TEAM_HISTORY_MAX_BYTES = 32u << 20;
// Laptops (and their conflict copies) read from one team folder.
inline constexpr std::size_t TEAM_HISTORY_MAX_FILES = 256;
// A ".stignore" past this is left as it is.
inline constexpr std::uintmax_t TEAM_STIGNORE_MAX_BYTES = 1u << 20;
inline constexpr int TEAM_FORMAT = 1;
// The patterns the folder sync must skip: the product's temporary files.
inline constexpr std::string_view TEAM_IGNORE_PATTERNS[] = {"*.part", "*.tmp"};

// A laptop id: 1 to 64 of [A-Za-z0-9_-]. Anything else is refused, so an id never names a
// path outside the team's own folder.
bool is_team_laptop_id(std::string_view id);
// A fresh random id (16 hex digits).
std::string make_team_laptop_id();

// One dash a laptop owns or claims: how it is found (address, MAC, serial) and named.
struct TeamDash {
  std::string ip;
  std::string mac;
  std::string device_name;
  std::string driver_name;
  std::string device_type;

  nlohmann::ordered_json to_json() const;
  static std::optional<TeamDash> from_json(const nlohmann::ordered_json& j);
  // The same dash: the same MAC when both know one, else the same address.
  bool same_dash(const TeamDash& other) const;
};

// A takeover: this laptop took these dashes over from `from` at `at` (Unix seconds).
struct TeamClaim {
  std::string from;
  std::int64_t at = 0;
  std::vector<TeamDash> dashes;

  nlohmann::ordered_json to_json() const;
  static std::optional<TeamClaim> from_json(const nlohmann::ordered_json& j);
};

// One laptop as its published histories show it (its own file and any conflict copies).
struct TeamLaptop {
  std::string id;
  std::string host;
  std::int64_t heartbeat = 0;  // Unix seconds of its latest publication
  std::string changed;         // local time of its newest record ("" when none)
  int sessions = 0;            // distinct sessions it filed
  std::vector<TeamDash> dashes;
  std::vector<TeamClaim> claims;
  std::vector<std::string> files;  // the file names it was read from

  // How people read it: the host name, else the id.
  std::string label() const { return host.empty() ? id : host; }
  bool gone(std::int64_t now, double gone_after_min) const;
};

// Another laptop's record of a session.
struct TeamHit {
  std::string laptop;  // its id
  std::string label;   // TeamLaptop::label()
  std::string path;    // relative to the team folder, "/" separated; "" when not given
};

// A session more than one laptop filed.
struct TeamDuplicate {
  std::string ip;
  std::string filename;
  std::vector<std::string> laptops;  // labels
};

// Everything read from one team folder.
class TeamView {
 public:
  std::vector<TeamLaptop> laptops;  // by id
  std::vector<std::string> skipped;  // files not read, with the reason

  const TeamLaptop* laptop(std::string_view id) const;
  // A record of this session by a laptop other than `own_id`: a record of the same address
  // and name that matches it (the history's own test), or one at another address whose
  // dash serial is known on both sides and the same.
  std::optional<TeamHit> find(const std::string& ip, const std::string& filename,
                              const SessionIdentity& session, std::string_view own_id) const;
  std::vector<TeamDuplicate> duplicates() const;
  // The addresses of `own` dashes this laptop leaves alone: another laptop that is not gone
  // claimed them later than this laptop's own latest claim on them.
  std::vector<std::string> yielded(std::string_view own_id, const std::vector<TeamDash>& own,
                                   const std::vector<TeamClaim>& own_claims, std::int64_t now,
                                   double gone_after_min) const;

  // Adds one parsed history file (the reader's step, open for tests). False when it is not
  // a history (the reason in `skipped`).
  bool add_file(const std::string& file_name, const nlohmann::ordered_json& doc);

 private:
  struct Record {
    std::size_t laptop;  // index into laptops
    std::string ip;
    nlohmann::ordered_json record;
  };
  std::map<std::string, std::vector<Record>> by_name_;  // file name -> records
  std::map<std::string, std::size_t> index_;            // laptop id -> index
  std::map<std::size_t, std::set<std::string>> seen_;   // laptop -> its records' identities
};

// This laptop's dashes (its Setup records) and its claims, from the configuration.
std::vector<TeamDash> team_dashes_of(const nlohmann::ordered_json& config);
std::vector<TeamClaim> team_claims_of(const nlohmann::ordered_json& config);

// Reads every "*.json" of "<root>/.zek-team" (conflict copies included). Never throws.
TeamView read_team_folder(const std::filesystem::path& root);

// What one laptop publishes.
struct TeamPublication {
  std::string id;
  std::string host;
  std::int64_t heartbeat = 0;
  std::vector<TeamDash> dashes;
  std::vector<TeamClaim> claims;
  nlohmann::ordered_json history;  // the laptop's own download history
};
// The published document: the history's records with their paths made relative to `root`
// (a path outside it is left out of its record), and the newest record's time as "changed".
nlohmann::ordered_json team_publication_json(const TeamPublication& p,
                                             const std::filesystem::path& root);
// "<root>/.zek-team/<id>.json".
std::filesystem::path team_history_file(const std::filesystem::path& root, std::string_view id);
// Writes the publication atomically (through "<id>.json.tmp"); creates ".zek-team".
Result<> publish_team_history(const TeamPublication& p, const std::filesystem::path& root);

// Adds the product's temporary-file patterns to "<root>/.stignore" when a line does not
// already say them; the team's own lines are kept byte for byte. True when lines were
// added.
Result<bool> ensure_team_stignore(const std::filesystem::path& root);

// The engine's copy of the latest view, swapped whole.
class TeamHistories {
 public:
  void reset(TeamView view) {
    auto next = std::make_shared<const TeamView>(std::move(view));
    std::lock_guard lock(mutex_);
    view_ = std::move(next);
    loaded_ = true;
  }
  std::shared_ptr<const TeamView> view() const {
    std::lock_guard lock(mutex_);
    return view_;
  }
  // Nothing was read yet this run.
  bool unread() const {
    std::lock_guard lock(mutex_);
    return !loaded_;
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const TeamView> view_ = std::make_shared<const TeamView>();
  bool loaded_ = false;
};

}  // namespace zek
