#include "engine/store/dest_path.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <set>

#include "engine/store/names.h"
#include "engine/store/settings.h"
#include "engine/support/text.h"

namespace zek {
namespace {

using Json = nlohmann::ordered_json;

// Driver for names and the "driver" folder: the session's, else the device's, else Unknown.
std::string pick_driver(const MychronDevice& device, const SessionInfo& session) {
  std::string s = trim(session.driver);
  if (!is_placeholder(s)) return s;
  std::string d = trim(device.driver_name);
  if (!is_placeholder(d)) return d;
  return std::string(UNKNOWN_NAME);
}

std::string pick_vehicle(const MychronDevice& device, const SessionInfo& session) {
  std::string v = trim(session.vehicle);
  if (!is_placeholder(v)) return v;
  auto it = device.metadata.find("veicolo");
  if (it != device.metadata.end()) {
    std::string m = trim(it->second);
    if (!is_placeholder(m)) return m;
  }
  return {};
}

std::string pick_track(const DestSettings& settings, const SessionInfo& session) {
  if (!settings.track.empty()) return settings.track;
  std::string t = trim(session.track);
  return t.empty() ? std::string("Unknown Track") : t;
}

// The dash's file name split like a path's extension: ("a_1388", ".xrz"). Only letters and
// numbers survive in the suffix, so it can never carry a separator or a second dot.
std::pair<std::string, std::string> split_suffix(std::string_view name) {
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || name.find_first_not_of('.') >= dot) {
    return {std::string(name), {}};
  }
  std::string ext;
  for (char c : name.substr(dot + 1))
    if (std::isalnum(static_cast<unsigned char>(c))) ext.push_back(c);
  std::string stem(name.substr(0, dot));
  if (ext.empty()) return {stem, {}};
  return {stem, "." + ext};
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The digits at the first "_", digits, "." in the name; empty when there is none.
std::string session_number_digits(std::string_view name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] != '_') continue;
    std::size_t j = i + 1;
    while (j < name.size() && is_digit(name[j])) ++j;
    if (j > i + 1 && j < name.size() && name[j] == '.') {
      return std::string(name.substr(i + 1, j - i - 1));
    }
  }
  return {};
}

std::string strip_leading_zeros(std::string_view digits) {
  auto p = digits.find_first_not_of('0');
  return p == std::string_view::npos ? std::string("0") : std::string(digits.substr(p));
}

bool less_number(const std::string& a, const std::string& b) {
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

bool ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool iequals_at(std::string_view text, std::size_t pos, std::string_view word) {
  if (pos + word.size() > text.size()) return false;
  for (std::size_t k = 0; k < word.size(); ++k) {
    if (std::tolower(static_cast<unsigned char>(text[pos + k])) != word[k]) return false;
  }
  return true;
}

// Best-lap text parts come from the dash too; a value that is not a lap time keeps only
// name characters and dots (the dots of "1m23.456s").
std::string safe_lap_text(std::string_view text) {
  std::string out;
  std::size_t start = 0;
  while (start < text.size()) {
    auto dot = text.find('.', start);
    std::string piece(text.substr(start, dot == std::string_view::npos ? dot : dot - start));
    out += sanitize_or_empty(piece);
    if (dot == std::string_view::npos) break;
    out += '.';
    start = dot + 1;
  }
  out.erase(0, out.find_first_not_of('.'));
  while (!out.empty() && out.back() == '.') out.pop_back();
  return out.empty() ? std::string("NoTime") : out;
}

// A piece of a file name. The best lap, the date and time and the session number tell
// sessions apart and are never cut; free texts (driver, vehicle, label, track) may be, and so
// may the device's own file name where it stands in for a missing number or date (a unit
// may list names longer than any file system takes).
struct NamePart {
  std::string text;
  bool may_cut;
};

std::size_t joined_size(const std::vector<NamePart>& parts) {
  std::size_t n = parts.empty() ? 0 : parts.size() - 1;
  for (const auto& p : parts) n += p.text.size();
  return n;
}

// The largest length every part that may be cut can keep so that together they take at most
// `room` bytes: the longest parts lose bytes first, short ones stay whole.
std::size_t level_for(const std::vector<NamePart>& parts, std::size_t room) {
  auto used = [&](std::size_t cap) {
    std::size_t u = 0;
    for (const auto& p : parts)
      if (p.may_cut) u += std::min(p.text.size(), cap);
    return u;
  };
  std::size_t lo = 0, hi = 0;
  for (const auto& p : parts)
    if (p.may_cut) hi = std::max(hi, p.text.size());
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo + 1) / 2;
    if (used(mid) <= room) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  return lo;
}

// Joins the parts with "_" and adds the suffix, cutting what may be cut until the name fits
// MAX_DEST_NAME_BYTES. A name cut to 255 bytes plus ".part" could not even be created, and
// cutting its end would drop the session number.
std::string fit_file_name(std::vector<NamePart> parts, std::string_view suffix,
                          bool* shortened) {
  const std::string ext = truncate_utf8(suffix, MAX_SUFFIX_BYTES);
  const std::size_t budget = MAX_DEST_NAME_BYTES - ext.size();
  bool cut = false;
  if (const std::size_t total = joined_size(parts); total > budget) {
    std::size_t fixed = total;
    for (const auto& p : parts)
      if (p.may_cut) fixed -= p.text.size();
    const std::size_t cap = level_for(parts, budget > fixed ? budget - fixed : 0);
    for (auto& p : parts) {
      if (!p.may_cut || p.text.size() <= cap) continue;
      p.text = trim(truncate_utf8(p.text, cap), " ");
      cut = true;
    }
    // A part cut to nothing goes, with its separator.
    parts.erase(std::remove_if(parts.begin(), parts.end(),
                               [](const NamePart& p) { return p.text.empty(); }),
                parts.end());
  }
  std::vector<std::string> texts;
  for (auto& p : parts) texts.push_back(std::move(p.text));
  std::string stem = join(texts, "_");
  if (stem.size() > budget) {  // the fixed parts alone are too long: only a hostile device
    stem = truncate_utf8(stem, budget);
    cut = true;
  }
  if (shortened) *shortened = cut;
  return safe_file_name(stem, ext);
}

}  // namespace

std::string filed_driver(const MychronDevice& device, const SessionInfo& session) {
  return pick_driver(device, session);
}

std::string filed_vehicle(const MychronDevice& device, const SessionInfo& session) {
  return pick_vehicle(device, session);
}

std::string round_folder_name(std::string_view typed) {
  std::string value = trim(typed);
  std::string_view v = value;
  std::size_t i = 0;
  // Optional word: "round", "rd" or "r", then optional white space.
  for (std::string_view word : {"round", "rd", "r"}) {
    if (iequals_at(v, 0, word)) {
      i = word.size();
      break;
    }
  }
  while (i < v.size() && ascii_space(v[i])) ++i;
  auto read_number = [&](std::size_t& k) {
    std::size_t s = k;
    while (k < v.size() && is_digit(v[k])) ++k;
    return std::string(v.substr(s, k - s));
  };
  std::string first = read_number(i);
  if (first.empty()) return value;
  if (i == v.size()) return "Round " + strip_leading_zeros(first);
  // Second number: white space, a separator, white space.
  while (i < v.size() && ascii_space(v[i])) ++i;
  if (i < v.size() && (v[i] == '-' || v[i] == ',' || v[i] == '&' || v[i] == '+')) {
    ++i;
  } else if (iequals_at(v, i, "and")) {
    i += 3;
  } else {
    return value;
  }
  while (i < v.size() && ascii_space(v[i])) ++i;
  std::string second = read_number(i);
  if (second.empty() || i != v.size()) return value;
  std::string a = strip_leading_zeros(first), b = strip_leading_zeros(second);
  if (less_number(b, a)) std::swap(a, b);
  return "Round " + a + "-" + b;
}

std::string mychron_compact_datetime(std::string_view date, std::string_view hour) {
  std::string d = trim(date), h = trim(hour);
  auto digits_run = [](const std::string& s, std::size_t& k, std::size_t lo, std::size_t hi) {
    std::size_t start = k;
    while (k < s.size() && is_digit(s[k]) && k - start < hi) ++k;
    std::size_t n = k - start;
    return n >= lo && n <= hi ? s.substr(start, n) : std::string();
  };
  auto two = [](const std::string& s) { return s.size() == 1 ? "0" + s : s; };
  std::string date_half, time_half;
  {
    std::size_t k = 0;
    std::string day = digits_run(d, k, 1, 2);
    if (!day.empty() && k < d.size() && d[k] == '/') {
      ++k;
      std::string month = digits_run(d, k, 1, 2);
      if (!month.empty() && k < d.size() && d[k] == '/') {
        ++k;
        std::string year = digits_run(d, k, 4, 4);
        if (!year.empty() && k == d.size()) date_half = year.substr(2) + two(month) + two(day);
      }
    }
  }
  {
    std::size_t k = 0;
    std::string hh = digits_run(h, k, 1, 2);
    if (!hh.empty() && k < h.size() && h[k] == ':') {
      ++k;
      std::string mm = digits_run(h, k, 2, 2);
      bool ok = !mm.empty();
      if (ok && k < h.size()) {
        ok = h[k] == ':';
        ++k;
        ok = ok && !digits_run(h, k, 2, 2).empty() && k == h.size();
      }
      if (ok) time_half = two(hh) + mm;
    }
  }
  if (!date_half.empty() && !time_half.empty()) return date_half + "_" + time_half;
  return date_half.empty() ? time_half : date_half;
}

std::string best_lap_text(const SessionInfo& session) {
  std::string text = session.best_time_str();
  if (text.empty() || text == "N/A") return "NoTime";
  std::replace(text.begin(), text.end(), ':', 'm');
  return safe_lap_text(text + "s");
}

DestSettings DestSettings::from_config(const Json& config) {
  DestSettings s;
  if (!config.is_object()) return s;
  s.championship = trim(Settings::get(config, Settings::championship));
  s.round = trim(Settings::get(config, Settings::round));
  s.track = trim(Settings::get(config, Settings::track));
  s.session_label = trim(Settings::get(config, Settings::session_name));
  s.save_mode = save_mode_from_word(Settings::get(config, Settings::save_mode));
  const Json parts = Settings::get(config, Settings::save_custom_parts);
  if (parts.is_array()) {
    for (const auto& p : parts)
      if (p.is_string()) s.custom_parts.push_back(p.get<std::string>());
  }
  return s;
}

std::vector<std::string> dest_folders(const DestSettings& settings, const MychronDevice& device,
                                      const SessionInfo& session) {
  std::vector<std::string> levels;
  auto add = [&](const std::string& raw) {
    if (!raw.empty()) levels.push_back(safe_folder_name(sanitize_name(raw)));
  };
  const std::string round = settings.round.empty() ? std::string()
                                                   : round_folder_name(settings.round);
  if (settings.save_mode == SaveMode::flat) return levels;
  if (settings.save_mode == SaveMode::custom) {
    for (const auto& token : settings.custom_parts) {
      if (token == "championship") {
        add(settings.championship);
      } else if (token == "round") {
        add(round);
      } else if (token == "track") {
        add(pick_track(settings, session));
      } else if (token == "session_name") {
        add(settings.session_label);
      } else if (token == "driver") {
        add(pick_driver(device, session));
      } else if (token == "date") {
        std::string date = trim(session.date);
        std::replace(date.begin(), date.end(), '/', '-');
        add(date.empty() ? std::string(UNKNOWN_NAME) : date);
      }
    }
    return levels;
  }
  add(settings.championship);
  add(round);
  add(pick_track(settings, session));
  add(settings.session_label);
  return levels;
}

std::string mychron_file_name(const DestSettings& settings, const MychronDevice& device,
                              const SessionInfo& session, bool* shortened) {
  std::vector<NamePart> parts;
  auto free_text = [&](std::string_view raw) {
    parts.push_back({sanitize_name(raw), true});
  };
  free_text(pick_driver(device, session));
  std::string vehicle = pick_vehicle(device, session);
  if (!vehicle.empty()) free_text(vehicle);
  if (!settings.session_label.empty()) free_text(settings.session_label);
  if (!settings.track.empty()) free_text(settings.track);
  parts.push_back({best_lap_text(session), false});
  std::string when = mychron_compact_datetime(session.date, session.hour);
  if (!when.empty()) parts.push_back({when, false});
  const std::string stem = split_suffix(session.filename).first;
  std::string number = session_number_digits(session.filename);
  if (number.empty()) {
    parts.push_back({sanitize_name(stem), true});
  } else {
    parts.push_back({number, false});
  }
  return fit_file_name(std::move(parts), DASH_SESSION_SUFFIX, shortened);
}

std::string unigo_file_name(const DestSettings& settings, const MychronDevice& device,
                            const SessionInfo& session, bool* shortened) {
  std::vector<NamePart> parts;
  parts.push_back({sanitize_name(pick_driver(device, session)), true});
  if (!settings.session_label.empty())
    parts.push_back({sanitize_name(settings.session_label), true});
  if (!settings.track.empty()) parts.push_back({sanitize_name(settings.track), true});
  parts.push_back({best_lap_text(session), false});
  std::string date = trim(session.date);
  date.erase(std::remove(date.begin(), date.end(), '-'), date.end());
  if (date.size() == 8) date = date.substr(2);
  std::string hour = trim(session.hour);
  hour.erase(std::remove(hour.begin(), hour.end(), ':'), hour.end());
  date = sanitize_or_empty(date);
  hour = sanitize_or_empty(hour);
  const std::string stem = split_suffix(session.filename).first;
  if (date.empty() && hour.empty()) {
    parts.push_back({sanitize_name(stem), true});
  } else {
    if (!date.empty()) parts.push_back({date, false});
    if (!hour.empty()) parts.push_back({hour, false});
  }
  return fit_file_name(std::move(parts), LAP_TIMER_SESSION_SUFFIX, shortened);
}

bool is_filed_session_name(const std::filesystem::path& path) {
  std::string ext = path_to_utf8(path.extension());
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == DASH_SESSION_SUFFIX || ext == DASH_CONVERTED_SUFFIX ||
         ext == LAP_TIMER_SESSION_SUFFIX;
}

std::filesystem::path build_dest_path(const std::filesystem::path& output_dir,
                                      const DestSettings& settings, const MychronDevice& device,
                                      const SessionInfo& session, bool* shortened) {
  std::filesystem::path p = output_dir;
  for (const auto& level : dest_folders(settings, device, session))
    p /= path_from_utf8(level);
  std::string name = descriptor_for(device.kind).file_name(settings, device, session, shortened);
  return p / path_from_utf8(name);
}

namespace {

bool same_file(const std::filesystem::path& a, const std::string& recorded) {
  std::filesystem::path b = path_from_utf8(recorded);
  std::error_code ec;
  if (std::filesystem::equivalent(a, b, ec)) return true;
  return std::filesystem::absolute(a, ec).lexically_normal() ==
         std::filesystem::absolute(b, ec).lexically_normal();
}

bool path_taken(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(p, ec));
}

// " (N)" that an earlier choice put at the end of a stem; the sanitiser never leaves
// parentheses in a name, so this is always our own counter.
std::string without_counter(const std::string& stem) {
  if (stem.size() < 4 || stem.back() != ')') return stem;
  std::size_t open = stem.rfind(" (");
  if (open == std::string::npos || open + 3 >= stem.size()) return stem;
  for (std::size_t i = open + 2; i + 1 < stem.size(); ++i)
    if (stem[i] < '0' || stem[i] > '9') return stem;
  return open == 0 ? stem : stem.substr(0, open);
}

// The first of base.suffix, "base (2).suffix", ... that no download in flight has claimed
// and that is free on disk or holds this session's own earlier file. For an ".xrz" name
// the converted ".xrk" sibling counts as well.
// Absent when every counter is taken.
std::optional<std::filesystem::path> first_free(
    const std::filesystem::path& dest, const std::string& base,
    const std::optional<std::string>& recorded_path,
    const std::function<bool(const std::filesystem::path&)>& claimed) {
  const std::string suffix = dest.extension().string();
  const std::string stem = base.empty() ? std::string("Unknown") : base;
  std::filesystem::path candidate;
  for (int n = 1; n <= MAX_DEST_COUNTER; ++n) {
    if (n == 1) {
      candidate = base == path_to_utf8(dest.stem()) ? dest
                                                    : dest.parent_path() / path_from_utf8(base + suffix);
    } else {
      std::string counter = " (" + std::to_string(n) + ")";
      // Our own names leave room for the counter; a longer one loses its end, and still
      // leaves room for the temporary sibling.
      std::string cut = truncate_utf8(
          stem, MAX_NAME_BYTES - LONGEST_TEMP_SUFFIX - suffix.size() - counter.size());
      candidate = dest.parent_path() / path_from_utf8(cut + counter + suffix);
    }
    if (claimed && claimed(candidate)) continue;
    std::vector<std::filesystem::path> names{candidate};
    if (suffix == ".xrz") {
      auto xrk = candidate;
      xrk.replace_extension(".xrk");
      names.push_back(xrk);
    }
    bool ours = false, taken = false;
    for (const auto& p : names) {
      if (recorded_path && same_file(p, *recorded_path)) ours = true;
      if (path_taken(p)) taken = true;
    }
    if (ours || !taken) return candidate;
  }
  return std::nullopt;
}

}  // namespace

NoFreeDestName::NoFreeDestName(const std::filesystem::path& dest)
    : std::runtime_error("no free file name for " + path_to_utf8(dest.filename()) + " (" +
                         std::to_string(MAX_DEST_COUNTER) + " taken)") {}

std::filesystem::path avoid_foreign_file(const std::filesystem::path& dest,
                                         const std::optional<std::string>& recorded_path) {
  return first_free(dest, path_to_utf8(dest.stem()), recorded_path, {}).value_or(dest);
}

std::filesystem::path avoid_taken_file(
    const std::filesystem::path& dest, const std::optional<std::string>& recorded_path,
    const std::function<bool(const std::filesystem::path&)>& claimed) {
  auto free = first_free(dest, without_counter(path_to_utf8(dest.stem())), recorded_path, claimed);
  if (!free) throw NoFreeDestName(dest);
  return *free;
}

namespace {

std::mutex& claims_mutex() {
  static std::mutex m;
  return m;
}
// A multiset: one download may hold the same name twice (its staging claim and its final
// one); the name is free again only when both have gone.
std::multiset<std::filesystem::path>& claims() {  // guarded by claims_mutex()
  static std::multiset<std::filesystem::path> s;
  return s;
}
std::filesystem::path claim_key(const std::filesystem::path& p) { return dest_claim_key(p); }

}  // namespace

std::filesystem::path dest_claim_key(const std::filesystem::path& dest, bool fold_case) {
  std::error_code ec;
  auto absolute = std::filesystem::absolute(dest, ec);
  auto key = (ec ? dest : absolute).lexically_normal();
  return fold_case ? path_from_utf8(casefold(path_to_utf8(key))) : key;
}

DestClaim::DestClaim(const std::filesystem::path& dest,
                     const std::optional<std::string>& recorded_path, const DestClaim* own) {
  std::lock_guard lock(claims_mutex());
  const std::filesystem::path mine = own ? claim_key(own->path()) : std::filesystem::path();
  path_ = avoid_taken_file(dest, recorded_path, [&](const std::filesystem::path& p) {
    const auto key = claim_key(p);
    return claims().count(key) > (own && key == mine ? 1u : 0u);
  });
  claims().insert(claim_key(path_));
}

DestClaim::~DestClaim() {
  std::lock_guard lock(claims_mutex());
  auto it = claims().find(claim_key(path_));
  if (it != claims().end()) claims().erase(it);
}

}  // namespace zek
