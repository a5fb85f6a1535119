/*
 * Turns the JSON text of a scenario into the configurations of the simulated devices.
 * parse_scenario parses the text and hands the list entries to read_dash and read_laptimer, which
 * descend into settings, sessions and faults. Objects are read through a Fields reader: a key that
 * is present overwrites a default, and finish, called after the last key has been asked for,
 * refuses what is left. Errors travel up as ScenarioError, whose message carries the path of the
 * offending value, and end as an empty result.
 */
#include "sim/scenario.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <set>
#include <stdexcept>

#include "sim/simulator.h"

namespace zek::sim {
namespace {

using nlohmann::json;

// Carries a finished message up from whatever depth the readers have reached; parse_scenario
// copies it into *error.
struct ScenarioError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Reads the keys of one JSON object and, at the end, refuses any key it was not asked for.
class Fields {
 public:
  // Keeps a reference to the object, not a copy, so the parsed JSON must outlive the reader. The
  // path in where starts the error messages, for example "dashes[0].faults".
  Fields(const json& object, std::string where) : object_(object), where_(std::move(where)) {
    if (!object_.is_object()) throw ScenarioError(where_ + ": expected an object");
  }

  // Returns whether the key was there. When it is absent, out keeps its value, which is how the
  // defaults of the configuration structs survive.
  template <typename T>
  bool get(const char* key, T& out) {
    // Marks the key as known for finish, present or not. A key asked for under a condition would
    // be refused whenever that condition fails.
    known_.insert(key);
    if (!object_.contains(key)) return false;
    try {
      out = object_.at(key).get<T>();
    } catch (const json::exception&) {
      throw ScenarioError(where_ + "." + key + ": wrong type");
    }
    return true;
  }
  bool get_ms(const char* key, Millis& out) {
    std::int64_t ms = 0;
    if (!get(key, ms)) return false;
    out = Millis(ms);
    return true;
  }
  // For nested lists and objects: points into the parsed JSON, or is null when the key is absent.
  // Checking the type is left to the caller.
  const json* child(const char* key) {
    known_.insert(key);
    return object_.contains(key) ? &object_.at(key) : nullptr;
  }
  // Has to follow the last get or child, since a key not asked for by then counts as unknown. With
  // "prot" written for "port", the port keeps its default and this reports "prot".
  void finish() const {
    for (const auto& item : object_.items())
      if (!known_.count(item.key()))
        throw ScenarioError(where_ + ": unknown key \"" + item.key() + "\"");
  }
  const std::string& where() const { return where_; }

 private:
  const json& object_;
  std::string where_;
  std::set<std::string> known_;
};

std::array<std::uint8_t, 6> parse_mac(const std::string& text, const std::string& where) {
  // %x stores into unsigned int, so the values are narrowed to bytes afterwards; two hexadecimal
  // digits stay within 255.
  std::array<unsigned, 6> v{};
  char tail = 0;
  // The closing %c catches text after the sixth byte: a well-formed address converts six items,
  // the same with an "x" behind it seven, and a short one fewer.
  if (std::sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &v[0], &v[1], &v[2], &v[3], &v[4],
                  &v[5], &tail) != 6)
    throw ScenarioError(where + ".mac: expected six hexadecimal bytes like 00:1A:2B:3C:4D:5E");
  std::array<std::uint8_t, 6> mac{};
  for (int i = 0; i < 6; ++i) mac[i] = static_cast<std::uint8_t>(v[i]);
  return mac;
}

SessionSpec read_session(const json& j, const std::string& where) {
  Fields f(j, where);
  SessionSpec s;
  f.get("name", s.name);
  f.get("size", s.size);
  f.get("seed", s.seed);
  f.get("date", s.date);
  f.get("hour", s.hour);
  f.get("laps", s.laps);
  f.get("best_ms", s.best_ms);
  f.get("track", s.track);
  f.get("driver", s.driver);
  f.get("vehicle", s.vehicle);
  f.get("championship", s.championship);
  f.get("venue_type", s.venue_type);
  f.get("device", s.device);
  f.get("fill_from_settings", s.fill_from_settings);
  std::string stream;
  // Without the key the stream keeps the default kind from SessionSpec; an unrecognised word is an
  // error, not a fallback to that default.
  if (f.get("stream", stream)) {
    if (stream == "complete") s.stream = StreamKind::complete;
    else if (stream == "corrupt") s.stream = StreamKind::corrupt;
    else if (stream == "truncated") s.stream = StreamKind::truncated;
    else if (stream == "bomb") s.stream = StreamKind::bomb;
    else throw ScenarioError(where + ".stream: expected complete, corrupt, truncated or bomb");
  }
  f.finish();
  return s;
}

DashFaults read_faults(const json& j, const std::string& where) {
  Fields f(j, where);
  DashFaults d;
  f.get("no_handshake_reply", d.no_handshake_reply);
  f.get("silent", d.silent);
  f.get("banner", d.banner);
  std::string layout;
  if (f.get("echo_only_layout", layout)) {
    if (layout == "legacy") d.echo_only_layout = InfoLayout::legacy;
    else if (layout == "rs3") d.echo_only_layout = InfoLayout::rs3;
    else throw ScenarioError(where + ".echo_only_layout: expected legacy or rs3");
  }
  // These limits are read into a local and assigned only when the key is present, so an absent key
  // leaves the fault at its default. Sharing n is fine because a value left from an earlier key is
  // not assigned again.
  std::uint64_t n = 0;
  if (f.get("drop_after_bytes", n)) d.drop_after_bytes = n;
  if (f.get("stall_after_bytes", n)) d.stall_after_bytes = n;
  int index = 0;
  if (f.get("empty_chunk_at", index)) d.empty_chunk_at = index;
  f.get("bytes_per_second", d.bytes_per_second);
  f.get_ms("latency_ms", d.latency_per_frame);
  std::uint32_t lie = 0;
  if (f.get("data_length_lie", lie)) d.data_length_lie = lie;
  if (f.get("listing_length_lie", lie)) d.listing_length_lie = lie;
  f.get("non_ascii_names", d.non_ascii_names);
  f.get("hostile_file_names", d.hostile_file_names);
  f.get("no_udp_answer", d.no_udp_answer);
  f.get("udp_unsolicited_to", d.udp_unsolicited_to);
  f.get("wedge_on_second_connection", d.wedge_on_second_connection);
  if (f.get("huge_data_frame", n)) d.huge_data_frame = n;
  f.get_ms("drip_ms", d.drip_interval);
  f.get("hang_up_on_edit", d.hang_up_on_edit);
  f.get("ignore_edits", d.ignore_edits);
  f.get("format_keeps_sessions", d.format_keeps_sessions);
  f.finish();
  return d;
}

// Starts from the defaults of DashConfig. The nested objects get readers of their own, so a
// misspelt key is reported with its full path.
DashConfig read_dash(const json& j, const std::string& where) {
  Fields f(j, where);
  DashConfig c;
  f.get("address", c.address);
  f.get("port", c.port);
  f.get("udp_port", c.udp_port);
  f.get("udp", c.udp);
  // Read as an int so that the range check sees the number as written: 300 is refused here,
  // whereas narrowed to a byte first it would pass as 44.
  int generation = c.generation;
  if (f.get("generation", generation)) {
    if (generation < 0 || generation > 255) throw ScenarioError(where + ".generation: 0..255");
    c.generation = static_cast<std::uint8_t>(generation);
  }
  double dead_window_s = 0;
  // Given in seconds, fractions allowed: 2.5 becomes 2500 ms, and what lies below a millisecond is
  // cut off.
  if (f.get("dead_window_s", dead_window_s)) c.dead_window = Millis(static_cast<std::int64_t>(dead_window_s * 1000));
  Millis split{0};
  if (f.get_ms("handshake_split_ms", split)) c.handshake_split = split;
  if (const json* s = f.child("settings")) {
    Fields settings(*s, where + ".settings");
    // Asks for the names in kSettingKeys one by one, so finish refuses a setting the dash does not
    // have. Settings not given stay out of the map here.
    for (const char* key : kSettingKeys) {
      std::string value;
      if (settings.get(key, value)) c.settings[key] = value;
    }
    settings.finish();
  }
  f.get("blob_in_info", c.blob_in_info);
  f.get("blob_in_listing_ack", c.blob_in_listing_ack);
  f.get("model", c.model);
  f.get("serial", c.serial);
  // The dash's identity string joins model and serial with '-', so a hyphen inside either would
  // blur where one ends and the other begins.
  if (c.model.find('-') != std::string::npos || c.serial.find('-') != std::string::npos)
    throw ScenarioError(where + ": model and serial may not contain '-'");
  std::string mac;
  if (f.get("mac", mac)) c.mac = parse_mac(mac, where);
  f.get("first_session_number", c.first_session_number);
  f.get_ms("format_duration_ms", c.format_duration);
  if (const json* list = f.child("sessions")) {
    if (!list->is_array()) throw ScenarioError(where + ".sessions: expected a list");
    for (std::size_t i = 0; i < list->size(); ++i)
      c.sessions.push_back(read_session(list->at(i), where + ".sessions[" + std::to_string(i) + "]"));
  }
  // Generated sessions are appended after the listed ones, so both keys can be used together.
  // Without "count" none are made.
  if (const json* gen = f.child("generate_sessions")) {
    Fields g(*gen, where + ".generate_sessions");
    int count = 0;
    std::uint64_t size = 24 * 1024, seed = 1;
    g.get("count", count);
    g.get("size", size);
    g.get("seed", seed);
    g.finish();
    for (auto& s : make_sessions(count, size, seed)) c.sessions.push_back(s);
  }
  if (const json* faults = f.child("faults")) c.faults = read_faults(*faults, where + ".faults");
  f.finish();
  return c;
}

ScenarioLapTimer read_laptimer(const json& j, const std::string& where) {
  Fields f(j, where);
  ScenarioLapTimer entry;
  SimLapTimerConfig& c = entry.timer;
  // The responder is present by default, so "mdns": false has to remove it before the host label
  // is applied.
  bool mdns = true;
  f.get("mdns", mdns);
  if (!mdns) entry.mdns.reset();
  std::string host_label;
  // The label is read even when mDNS is off, so that finish knows the key; it is then ignored.
  if (f.get("host_label", host_label) && entry.mdns) entry.mdns->host_label = host_label;
  f.get("ip", c.ip);
  f.get("http_port", c.http_port);
  f.get("model_name", c.model_name);
  if (const json* list = f.child("sessions")) {
    if (!list->is_array()) throw ScenarioError(where + ".sessions: expected a list");
    for (std::size_t i = 0; i < list->size(); ++i) {
      Fields s(list->at(i), where + ".sessions[" + std::to_string(i) + "]");
      UnigoNameParts parts;
      std::vector<std::uint32_t> laps_ms;
      s.get("date", parts.date);
      s.get("time", parts.time);
      s.get("counter", parts.counter);
      s.get("track", parts.track);
      s.get("driver", parts.driver);
      s.get("championship", parts.championship);
      s.get("trailing_underscore", parts.trailing_underscore);
      s.get("laps_ms", laps_ms);
      // -1 stands for "not given", which leaves 0 usable as a listed size.
      std::int64_t listed_size = -1;
      s.get("listed_size", listed_size);  // what the file list says, when not the file's size
      std::size_t filler_bytes = 0;       // other records after the lap summary
      s.get("filler_bytes", filler_bytes);
      s.finish();
      std::vector<std::uint32_t> tenths;
      // Tenths of a millisecond: a lap of 61234 ms becomes 612340.
      for (std::uint32_t ms : laps_ms) tenths.push_back(ms * 10);
      c.files.push_back(make_lap_timer_session(parts, tenths));
      // Replaces just the content, with the same laps plus the filler; the rest of the entry stays
      // as built from the name parts.
      if (filler_bytes > 0) c.files.back().content = make_uni_file(tenths, 0, filler_bytes);
      if (listed_size >= 0) c.files.back().listed_size = listed_size;
    }
  }
  if (const json* faults = f.child("faults")) {
    Fields g(*faults, where + ".faults");
    g.get("unreachable", c.faults.unreachable);
    g.get("non_json_filelist", c.faults.non_json_filelist);
    g.get("non_json_info", c.faults.non_json_info);
    g.get("no_content_length", c.faults.no_content_length);
    std::size_t n = 0;
    if (g.get("stall_after_bytes", n)) c.faults.stall_after_bytes = n;
    g.get("body_bytes_per_second", c.faults.body_bytes_per_second);
    g.get("stall_filelist", c.faults.stall_filelist);
    g.get("status_code", c.faults.status_code);
    g.get("body_overrun_bytes", c.faults.body_overrun_bytes);
    g.get("info_byte_interval_ms", c.faults.info_byte_interval_ms);
    g.get("filelist_byte_interval_ms", c.faults.filelist_byte_interval_ms);
    g.get("body_byte_interval_ms", c.faults.body_byte_interval_ms);
    g.finish();
  }
  f.finish();
  return entry;
}

}  // namespace

// Both lists may be absent, which gives an empty scenario. The result holds its own values, so the
// JSON can go when the function returns.
std::optional<Scenario> parse_scenario(const std::string& json_text, std::string* error) {
  try {
    const json root = json::parse(json_text);
    Fields f(root, "scenario");
    Scenario s;
    // Asking for both keys, even when one is missing, is what lets finish tell them from misspelt
    // ones at the top level.
    for (const char* key : {"dashes", "laptimers"}) {
      const json* list = f.child(key);
      if (!list) continue;
      if (!list->is_array()) throw ScenarioError(std::string(key) + ": expected a list");
      for (std::size_t i = 0; i < list->size(); ++i) {
        const std::string where = std::string(key) + "[" + std::to_string(i) + "]";
        if (std::string(key) == "dashes") s.dashes.push_back(read_dash(list->at(i), where));
        else s.laptimers.push_back(read_laptimer(list->at(i), where));
      }
    }
    f.finish();
    return s;
  } catch (const json::parse_error& e) {
    if (error) *error = std::string("not valid JSON: ") + e.what();
  } catch (const ScenarioError& e) {
    // Wrong value types arrive here too, because Fields::get has already turned the JSON library's
    // exception into a ScenarioError. error may be null.
    if (error) *error = e.what();
  }
  return std::nullopt;
}

}  // namespace zek::sim
