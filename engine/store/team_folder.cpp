/*
 * Publishes this laptop's download history as one JSON file in a shared folder and merges the
 * files found there into a single view. On the way out, paths are made relative to the folder; on
 * the way in, every record is rebuilt from checked fields before it is kept. The view groups files
 * by laptop id, then answers which laptop holds a session, which sessions several hold, and which
 * dashes another laptop has taken over. Its per-name index refers to laptops by position, so
 * entries must not be reordered or removed once files have been added.
 */
#include "engine/store/team_folder.h"

#include <algorithm>
#include <fstream>
#include <random>
#include <set>
#include <system_error>

#include "engine/store/file_text.h"
#include "engine/store/names.h"
#include "engine/store/settings.h"
#include "engine/store/setup_device.h"
#include "engine/support/text.h"
#include "platform/atomic_file.h"
#include "platform/ipv4.h"
#include "platform/json_bounded.h"

namespace zek {
namespace {

using Json = nlohmann::ordered_json;
namespace keys = history_keys;

constexpr std::size_t kMaxText = 256;       // names, stamps, serials, addresses
constexpr std::size_t kMaxPathText = 4096;  // a record's relative path
constexpr std::size_t kMaxDashes = 1024;    // dashes or claims listed by one laptop

// A text field of at most `max` bytes, else empty.
std::string team_text_field(const Json& j, const char* key, std::size_t max = kMaxText) {
  // An overlong text reads as empty instead of being cut, since a shortened path or serial would
  // name something else.
  if (!j.is_object()) return {};
  auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return {};
  const auto& s = it->get_ref<const std::string&>();
  return s.size() <= max ? s : std::string();
}

// Anything but a JSON integer reads as 0, including 4.0 and "4". A heartbeat of 0 means 1970, so
// such a laptop looks long gone.
std::int64_t int_field(const Json& j, const char* key) {
  if (!j.is_object()) return 0;
  auto it = j.find(key);
  if (it == j.end() || !it->is_number_integer()) return 0;
  return it->get<std::int64_t>();
}

// A path another laptop published names a file under the team folder only: relative, with
// no root and no step up.
bool is_inside_relative(const std::string& text) {
  // A NUL byte would end the path early in system calls, so the name checked here would differ
  // from the one opened.
  if (text.empty() || text.find('\0') != std::string::npos) return false;
  const std::filesystem::path p = path_from_utf8(text);
  // The three tests are not the same on Windows: "C:x" has a root name and "\x" a root directory,
  // yet neither is absolute.
  if (p.is_absolute() || p.has_root_name() || p.has_root_directory()) return false;
  // Compared part by part, so "a/../b" is refused while a name such as "a..b" passes.
  for (const auto& part : p)
    if (part == "..") return false;
  // A Windows drive or a separator of the other system, read as such there.
  return text.find(':') == std::string::npos && text.find('\\') == std::string::npos;
}

// One history record as read from another laptop: only the fields the product knows, each
// checked for its type and length.
std::optional<Json> clean_record(const Json& r) {
  // A field that fails its check is left out and the rest of the record stays. A record with a
  // refused path still proves that the session was downloaded; it just gives no place to find it.
  if (!r.is_object()) return std::nullopt;
  Json out = Json::object();
  if (auto p = team_text_field(r, keys::kPath, kMaxPathText); is_inside_relative(p))
    out[keys::kPath] = p;
  for (const char* k : {keys::kTimestamp, keys::kDate, keys::kHour, keys::kSerial})
    if (auto v = team_text_field(r, k); !v.empty()) out[k] = v;
  if (auto it = r.find(keys::kSize); it != r.end() && it->is_number_integer())
    out[keys::kSize] = it->get<std::int64_t>();
  return out;
}

// What tells one session apart within its address and name.
std::string identity_key(const std::string& ip, const Json& record) {
  // An absent size stays empty text, which keeps it apart from a stored size of 0. The line breaks
  // between the parts keep neighbours from running together, as "1" and "23" would with "12" and
  // "3".
  std::string size;
  if (auto it = record.find(keys::kSize); it != record.end() && it->is_number_integer())
    size = std::to_string(it->get<std::int64_t>());
  return ip + '\n' + team_text_field(record, keys::kSerial) + '\n' + size + '\n' +
         history_date(team_text_field(record, keys::kDate)) + '\n' +
         history_hour(team_text_field(record, keys::kHour));
}

// A path of the product's history as published: relative to the team folder, "/"
// separated; empty when it lies outside.
std::string relative_to(const std::string& path_text, const std::filesystem::path& root) {
  // Both sides are made absolute and normalised before they are compared, so "." and ".." steps
  // inside the stored path do not matter. With root /team, /team/a/x.xrz gives "a/x.xrz", while
  // /other/x.xrz gives "../other/x.xrz" and is dropped.
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(path_from_utf8(path_text), ec);
  if (ec) return {};
  std::filesystem::path base = std::filesystem::absolute(root, ec);
  if (ec) return {};
  std::filesystem::path rel = p.lexically_normal().lexically_relative(base.lexically_normal());
  // lexically_relative gives an empty path when there is no relation, for instance between two
  // Windows drives.
  if (rel.empty()) return {};
  std::string out = path_to_utf8(rel);
  std::replace(out.begin(), out.end(), '\\', '/');
  if (out == "." || out.rfind("..", 0) == 0) return {};
  return out;
}

Json published_record(const Json& r, const std::filesystem::path& root) {
  if (!r.is_object()) return r;
  Json out = r;
  // The earlier records still carry their local paths. team_publication_json converts them one by
  // one and puts the list back, so none may slip through with this copy.
  out.erase(keys::kEarlier);
  if (auto it = out.find(keys::kPath); it != out.end()) {
    std::string rel = it->is_string() ? relative_to(it->get<std::string>(), root) : std::string();
    // The path alone is removed when it lies outside the folder; the record is still published, so
    // the others learn that the session is held.
    if (rel.empty())
      out.erase(keys::kPath);
    else
      *it = rel;
  }
  return out;
}

}  // namespace

// The id becomes a file name in team_history_file, which is why separators and dots are refused
// along with anything outside ASCII letters, digits, "_" and "-".
bool is_team_laptop_id(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '_' || c == '-';
  });
}

// Sixteen hex digits of 4 bits each give 64 random bits, and the result meets is_team_laptop_id.
std::string make_team_laptop_id() {
  std::random_device rd;
  std::uniform_int_distribution<int> digit(0, 15);
  std::string id;
  for (int i = 0; i < 16; ++i) id.push_back("0123456789abcdef"[digit(rd)]);
  return id;
}

// The address is written even when empty, while the other fields are left out; from_json reads
// both forms back as empty text.
Json TeamDash::to_json() const {
  Json j = Json::object();
  j["ip"] = ip;
  if (!mac.empty()) j["mac"] = mac;
  if (!device_name.empty()) j["device_name"] = device_name;
  if (!driver_name.empty()) j["driver_name"] = driver_name;
  if (!device_type.empty()) j["device_type"] = device_type;
  return j;
}

std::optional<TeamDash> TeamDash::from_json(const Json& j) {
  if (!j.is_object()) return std::nullopt;
  TeamDash d;
  // An address becomes a Setup address this laptop connects to: a plain IPv4 one only.
  d.ip = team_text_field(j, "ip");
  // Only the address is dropped, not the dash, because a MAC is enough to identify it. The dash is
  // refused further down when neither remains.
  if (!platform::is_ipv4(d.ip)) d.ip.clear();
  d.mac = printable(team_text_field(j, "mac", 32));
  d.device_name = printable(team_text_field(j, "device_name"));
  d.driver_name = printable(team_text_field(j, "driver_name"));
  d.device_type = printable(team_text_field(j, "device_type", 32));
  if (d.ip.empty() && d.mac.empty()) return std::nullopt;
  return d;
}

bool TeamDash::same_dash(const TeamDash& other) const {
  // When both sides have a MAC it decides alone, so two dashes that were given the same address at
  // different times stay distinct. The address counts only when at least one MAC is missing, and
  // two empty addresses never match.
  if (!mac.empty() && !other.mac.empty()) return ascii_upper(trim(mac)) == ascii_upper(trim(other.mac));
  return !ip.empty() && ip == other.ip;
}

Json TeamClaim::to_json() const {
  Json list = Json::array();
  for (const auto& d : dashes) list.push_back(d.to_json());
  return Json{{"from", from}, {"at", at}, {"dashes", std::move(list)}};
}

std::optional<TeamClaim> TeamClaim::from_json(const Json& j) {
  if (!j.is_object()) return std::nullopt;
  TeamClaim c;
  c.from = team_text_field(j, "from");
  c.at = int_field(j, "at");
  if (auto it = j.find("dashes"); it != j.end() && it->is_array()) {
    for (const auto& d : *it) {
      // The limit counts accepted dashes; refused entries do not use it up.
      if (c.dashes.size() >= kMaxDashes) break;
      if (auto dash = TeamDash::from_json(d)) c.dashes.push_back(std::move(*dash));
    }
  }
  // A claim that names no usable dash has no effect, so it is dropped.
  if (c.dashes.empty()) return std::nullopt;
  return c;
}

// With 30 minutes the limit is 1800 seconds: a heartbeat 1800 seconds old still counts as present,
// one of 1801 does not. A heartbeat ahead of `now` gives a negative age and counts as present.
bool TeamLaptop::gone(std::int64_t now, double gone_after_min) const {
  return static_cast<double>(now - heartbeat) > gone_after_min * 60.0;
}

// The result points into `laptops`, so use it only until the next add_file, which may move the
// entries.
const TeamLaptop* TeamView::laptop(std::string_view id) const {
  auto it = index_.find(std::string(id));
  return it == index_.end() ? nullptr : &laptops[it->second];
}

bool TeamView::add_file(const std::string& file_name, const Json& doc) {
  const std::string id = team_text_field(doc, "laptop");
  if (!doc.is_object() || !is_team_laptop_id(id)) {
    skipped.push_back(file_name + ": not a team history");
    return false;
  }
  // The new entry's position is the current size, so the emplace_back below must follow at once to
  // keep index and list in step. A second file with the same id, such as a sync conflict copy,
  // lands on the existing entry.
  auto [slot, fresh] = index_.try_emplace(id, laptops.size());
  if (fresh) {
    laptops.emplace_back();
    laptops.back().id = id;
  }
  const std::size_t li = slot->second;
  TeamLaptop& laptop = laptops[li];
  laptop.files.push_back(file_name);

  // The newest publication says who the laptop is now; claims of every copy count.
  const std::int64_t heartbeat = int_field(doc, "heartbeat");
  // A first file is taken whatever its heartbeat. For copies with heartbeats 100 and 200 the host
  // and dashes of 200 stay, in whichever order they are read; on a tie the later file wins.
  if (fresh || heartbeat >= laptop.heartbeat) {
    laptop.heartbeat = heartbeat;
    laptop.host = printable(team_text_field(doc, "host"));
    laptop.dashes.clear();
    if (auto it = doc.find("dashes"); it != doc.end() && it->is_array()) {
      for (const auto& d : *it) {
        if (laptop.dashes.size() >= kMaxDashes) break;
        if (auto dash = TeamDash::from_json(d)) laptop.dashes.push_back(std::move(*dash));
      }
    }
  }
  if (auto it = doc.find("claims"); it != doc.end() && it->is_array()) {
    for (const auto& c : *it) {
      // The limit covers the claims of all copies of this laptop together, because they share one
      // list.
      if (laptop.claims.size() >= kMaxDashes) break;
      if (auto claim = TeamClaim::from_json(c)) laptop.claims.push_back(std::move(*claim));
    }
  }

  auto downloaded = doc.find(keys::kDownloaded);
  if (downloaded == doc.end() || !downloaded->is_object()) return true;
  // The identities this laptop already has, so a conflict copy's records count once.
  std::set<std::string>& seen = seen_[li];
  // Each name holds a top record and possibly a list of earlier ones. Both kinds are flattened
  // into single entries here, so that find and duplicates need not know about the nesting.
  for (const auto& [ip, by_name] : downloaded->items()) {
    if (ip.size() > kMaxText || !by_name.is_object()) continue;
    for (const auto& [name, top] : by_name.items()) {
      if (name.size() > kMaxText) continue;
      std::vector<const Json*> all{&top};
      if (top.is_object())
        if (auto e = top.find(keys::kEarlier); e != top.end() && e->is_array())
          for (const auto& r : *e) all.push_back(&r);
      for (const Json* raw : all) {
        auto record = clean_record(*raw);
        if (!record) continue;
        // The file name is part of the key because identity_key leaves it out. A record seen
        // before is skipped ahead of the count, so `sessions` counts distinct ones.
        if (!seen.insert(name + '\n' + identity_key(ip, *record)).second) continue;
        laptop.sessions += 1;
        const std::string stamp = team_text_field(*record, keys::kTimestamp);
        // Stamps are compared as text, so the greatest one counts as the latest change.
        if (stamp > laptop.changed) laptop.changed = stamp;
        by_name_[name].push_back(Record{li, ip, std::move(*record)});
      }
    }
  }
  return true;
}

// The name narrows the search first; then either the address or a non-empty serial has to agree,
// which still finds a dash whose address has changed. history_record_matches has the last word.
// The first match wins, in the order the files were read, and its path may be empty.
std::optional<TeamHit> TeamView::find(const std::string& ip, const std::string& filename,
                                      const SessionIdentity& session,
                                      std::string_view own_id) const {
  auto it = by_name_.find(filename);
  if (it == by_name_.end()) return std::nullopt;
  for (const Record& r : it->second) {
    const TeamLaptop& laptop = laptops[r.laptop];
    if (laptop.id == own_id) continue;
    const bool here = r.ip == ip;
    const bool same_serial =
        !session.serial.empty() && team_text_field(r.record, keys::kSerial) == session.serial;
    if (!here && !same_serial) continue;
    if (!history_record_matches(r.record, session)) continue;
    return TeamHit{laptop.id, laptop.label(), team_text_field(r.record, keys::kPath, kMaxPathText)};
  }
  return std::nullopt;
}

std::vector<TeamDuplicate> TeamView::duplicates() const {
  std::vector<TeamDuplicate> out;
  for (const auto& [name, records] : by_name_) {
    // Maps a session's identity to its address and the laptops holding it. The laptops form a set,
    // so one laptop can never make a duplicate by itself.
    std::map<std::string, std::pair<std::string, std::set<std::size_t>>> by_session;
    for (const auto& r : records) {
      // The address is part of the key, so the same session recorded under two addresses counts as
      // two different ones here.
      auto& slot = by_session[identity_key(r.ip, r.record)];
      slot.first = r.ip;
      slot.second.insert(r.laptop);
    }
    for (const auto& [key, who] : by_session) {
      (void)key;
      if (who.second.size() < 2) continue;
      TeamDuplicate d{who.first, name, {}};
      for (std::size_t li : who.second) d.laptops.push_back(laptops[li].label());
      out.push_back(std::move(d));
    }
  }
  return out;
}

std::vector<std::string> TeamView::yielded(std::string_view own_id,
                                           const std::vector<TeamDash>& own,
                                           const std::vector<TeamClaim>& own_claims,
                                           std::int64_t now, double gone_after_min) const {
  std::vector<std::string> out;
  for (const TeamDash& dash : own) {
    // The newest own claim on this dash, or 0 without one. Another laptop's claim must be strictly
    // later: against an own claim at 100, one at 150 takes the dash and one at 100 does not. A
    // claim without a time reads as 0 and takes nothing.
    std::int64_t mine = 0;
    for (const auto& c : own_claims)
      for (const auto& d : c.dashes)
        if (d.same_dash(dash)) mine = std::max(mine, c.at);
    bool taken = false;
    for (const TeamLaptop& other : laptops) {
      // Claims of a laptop that is itself gone do not count, so its dashes are not given up to
      // nobody.
      if (other.id == own_id || other.gone(now, gone_after_min)) continue;
      for (const auto& c : other.claims)
        for (const auto& d : c.dashes)
          if (c.at > mine && d.same_dash(dash)) taken = true;
    }
    // The answer is a list of addresses, so a dash known only by its MAC cannot appear in it.
    if (taken && !dash.ip.empty()) out.push_back(dash.ip);
  }
  return out;
}

std::vector<TeamDash> team_dashes_of(const Json& config) {
  std::vector<TeamDash> out;
  for (const SetupDevice& r : setup_devices_of(config)) {
    // Skips what TeamDash::from_json would refuse on the reading side. The initialiser below is
    // positional and depends on the member order of TeamDash.
    if (r.ip.empty() && r.mac.empty()) continue;
    out.push_back(TeamDash{r.ip, r.mac, r.device_name, r.driver_name, r.device_type});
  }
  return out;
}

std::vector<TeamClaim> team_claims_of(const Json& config) {
  std::vector<TeamClaim> out;
  const Json claims = Settings::get(config, Settings::team_claims);
  if (!claims.is_array()) return out;
  for (const auto& c : claims)
    if (auto claim = TeamClaim::from_json(c)) out.push_back(std::move(*claim));
  return out;
}

TeamView read_team_folder(const std::filesystem::path& root) {
  TeamView view;
  const std::filesystem::path dir = root / TEAM_DIR_NAME;
  std::error_code ec;
  std::vector<std::filesystem::path> files;
  // A missing folder sets `ec` at once, so the result is an empty view and not an error. An error
  // midway ends the listing and keeps the files found so far.
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code fe;
    if (!it->is_regular_file(fe)) continue;
    if (path_to_utf8(it->path().extension()) != ".json") continue;
    files.push_back(it->path());
  }
  // Directory order is unspecified. Sorting makes it repeatable which files fall past the limit,
  // which copy wins a heartbeat tie and which hit find returns first.
  std::sort(files.begin(), files.end());
  if (files.size() > TEAM_HISTORY_MAX_FILES) {
    view.skipped.push_back(std::to_string(files.size() - TEAM_HISTORY_MAX_FILES) +
                           " file(s) past the first " + std::to_string(TEAM_HISTORY_MAX_FILES));
    files.resize(TEAM_HISTORY_MAX_FILES);
  }
  for (const auto& file : files) {
    const std::string name = path_to_utf8(file.filename());
    std::error_code se;
    const auto size = std::filesystem::file_size(file, se);
    if (se || size > TEAM_HISTORY_MAX_BYTES) {
      view.skipped.push_back(name + (se ? ": unreadable" : ": too large"));
      continue;
    }
    auto text = read_file_text(file);
    // The size is checked again after reading, because a sync may have replaced or extended the
    // file since the first check.
    if (!text || text->size() > TEAM_HISTORY_MAX_BYTES) {
      view.skipped.push_back(name + ": unreadable");
      continue;
    }
    Json doc = parse_json_bounded_or_discarded<Json>(*text);
    if (doc.is_discarded()) {
      view.skipped.push_back(name + ": not JSON");
      continue;
    }
    view.add_file(name, doc);
  }
  return view;
}

// Rebuilds the history in the nesting add_file expects: address, then file name, then a record
// with its earlier ones. Entries under an address that are not an object are left out.
Json team_publication_json(const TeamPublication& p, const std::filesystem::path& root) {
  Json downloaded = Json::object();
  std::string changed;
  if (auto d = p.history.find(keys::kDownloaded); d != p.history.end() && d->is_object()) {
    for (const auto& [ip, by_name] : d->items()) {
      if (!by_name.is_object()) continue;
      Json names = Json::object();
      for (const auto& [name, top] : by_name.items()) {
        Json rec = published_record(top, root);
        if (top.is_object()) {
          if (auto e = top.find(keys::kEarlier); e != top.end() && e->is_array()) {
            Json earlier = Json::array();
            for (const auto& r : *e) earlier.push_back(published_record(r, root));
            // An empty list is not written; published_record has already removed the original key.
            if (!earlier.empty()) rec[keys::kEarlier] = std::move(earlier);
          }
          const std::string stamp = team_text_field(top, keys::kTimestamp);
          if (stamp > changed) changed = stamp;
        }
        names[name] = std::move(rec);
      }
      downloaded[ip] = std::move(names);
    }
  }
  Json dashes = Json::array();
  for (const auto& d : p.dashes) dashes.push_back(d.to_json());
  Json claims = Json::array();
  for (const auto& c : p.claims) claims.push_back(c.to_json());
  return Json{{"format", TEAM_FORMAT},     {"laptop", p.id},
              {"host", p.host},            {"heartbeat", p.heartbeat},
              {"changed", changed},        {"dashes", std::move(dashes)},
              {"claims", std::move(claims)}, {keys::kDownloaded, std::move(downloaded)}};
}

std::filesystem::path team_history_file(const std::filesystem::path& root, std::string_view id) {
  return root / TEAM_DIR_NAME / path_from_utf8(std::string(id) + ".json");
}

Result<> publish_team_history(const TeamPublication& p, const std::filesystem::path& root) {
  // Checked before anything is created, since the id goes straight into the file name.
  if (!is_team_laptop_id(p.id)) return Failure{FailureKind::unexpected, "not a laptop id"};
  std::error_code ec;
  std::filesystem::create_directories(root / TEAM_DIR_NAME, ec);
  if (ec) return Failure{FailureKind::os, ec.message()};
  const std::string text = team_publication_json(p, root).dump(1);
  // The text is built in full before the file is opened, and commit runs only after the write has
  // succeeded. A failure at any step ends the publication with the system's message.
  platform::AtomicFileWriter out;
  const auto file = team_history_file(root, p.id);
  if (auto s = out.open(file, ".tmp"); !s) return Failure{FailureKind::os, s.error};
  if (auto s = out.write(text); !s) return Failure{FailureKind::os, s.error};
  if (auto s = out.commit(); !s) return Failure{FailureKind::os, s.error};
  return {};
}

// True means that patterns were added. False means that the file was left alone, either because
// all patterns are present or because it is over the size limit.
Result<bool> ensure_team_stignore(const std::filesystem::path& root) {
  const std::filesystem::path file = root / ".stignore";
  std::string text;
  std::error_code ec;
  if (std::filesystem::exists(file, ec)) {
    const auto size = std::filesystem::file_size(file, ec);
    if (ec) return Failure{FailureKind::os, ec.message()};
    if (size > TEAM_STIGNORE_MAX_BYTES) return false;
    auto read = read_file_text(file);
    if (!read) return read.failure();
    text = std::move(*read);
  }
  // A line says a pattern when it is the pattern itself, with or without the sync's
  // prefixes ("(?d)" may delete, "(?i)" ignores case).
  std::set<std::string> present;
  std::size_t start = 0;
  // The "<=" lets the last line through when it has no line break. `start` ends at size + 1, which
  // stops the loop, and an empty text gives one empty line.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = trim(std::string_view(text).substr(start, end - start));
    // Repeats until neither prefix is left, so "(?i)(?d)x" and "(?d)(?i)x" both reduce to "x".
    // Both prefixes are four characters long, which the erase relies on.
    for (bool stripped = true; stripped;) {
      stripped = false;
      for (const char* prefix : {"(?d)", "(?i)"}) {
        if (line.rfind(prefix, 0) == 0) {
          line.erase(0, 4);
          stripped = true;
        }
      }
    }
    present.insert(line);
    start = end + 1;
  }
  std::string added;
  for (std::string_view pattern : TEAM_IGNORE_PATTERNS)
    if (!present.count(std::string(pattern))) added += std::string(pattern) + "\n";
  if (added.empty()) return false;
  // Without this break the comment line would be glued to the user's last pattern and change it.
  if (!text.empty() && text.back() != '\n') text += '\n';
  text += "// ZEK: temporary files while a session or a history is written\n" + added;
  platform::AtomicFileWriter out;
  if (auto s = out.open(file, ".tmp"); !s) return Failure{FailureKind::os, s.error};
  if (auto s = out.write(text); !s) return Failure{FailureKind::os, s.error};
  if (auto s = out.commit(); !s) return Failure{FailureKind::os, s.error};
  return true;
}

}  // namespace zek
