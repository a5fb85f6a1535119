/*
 * Turns the text a dash sends into records: a listing row becomes a session, and the settings
 * envelope becomes a key-to-text map. Nothing here keeps state or touches the network, so the
 * functions can be called in any order. Values are trimmed on the way in. A row with an unreadable
 * number is rejected whole, while the settings parser drops a bad line and carries on.
 */
#include "mychron/dash_records.h"

#include <algorithm>
#include <charconv>

#include "mychron/stcp.h"
#include "mychron/text.h"

namespace zek {

bool is_editable_metadata_key(std::string_view key) {
  return std::find(EDITABLE_METADATA_KEYS.begin(), EDITABLE_METADATA_KEYS.end(), key) !=
         EDITABLE_METADATA_KEYS.end();
}

// from_chars takes a minus but no plus, hence the strip. It must consume all the text: " +12 "
// gives 12, while "12a", an empty text or a value beyond 64 bits gives nothing.
std::optional<std::int64_t> parse_whole_number(std::string_view text) {
  std::string t = dash::trim(text);
  std::string_view v = t;
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  if (v.empty()) return std::nullopt;
  std::int64_t value = 0;
  auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), value);
  if (ec != std::errc{} || ptr != v.data() + v.size()) return std::nullopt;
  return value;
}

std::optional<DashSession> DashSession::from_row(const SessionRow& row) {
  auto text = [&](const char* column, std::string fallback = {}) {
    auto it = row.find(column);
    return it == row.end() ? fallback : dash::trim(it->second);
  };
  // A missing column counts as 0, but a column that is present and blank fails the parse and so
  // rejects the row.
  auto number = [&](const char* column) -> std::optional<std::int64_t> {
    auto it = row.find(column);
    if (it == row.end()) return 0;
    return parse_whole_number(it->second);
  };
  auto size = number("size");
  auto laps = number("nlap");
  if (!size || !laps) return std::nullopt;

  DashSession s;
  s.filename = text("name");
  s.device_type = text("device_type", "mychron");
  s.size = *size;
  s.date = text("date");
  s.hour = text("hour");
  s.num_laps = *laps;
  s.best_time = text("best");
  s.driver = text("pilota");
  s.track = text("track_name");
  s.vehicle = text("veicolo");
  s.championship = text("campionato");
  s.venue_type = text("venue_type");
  s.device_label = text("device");
  s.filepath = std::string(FILE_PATH_PREFIX) + s.filename;
  return s;
}

Metadata parse_metadata_blob(std::string_view text) {
  Metadata out;
  static constexpr std::string_view kOpen = "<hUSR";
  static constexpr std::string_view kClose = "<USR";
  auto start = text.find(kOpen);
  if (text.empty() || start == std::string_view::npos) return out;
  // Without a closing tag the body runs to the end of the text.
  auto end = text.find(kClose, start + 5);
  std::string_view body =
      text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
  auto gt = body.find('>');
  if (gt != std::string_view::npos) body = body.substr(gt + 1);

  std::string lines(body);
  std::replace(lines.begin(), lines.end(), '|', '\n');
  // The length is explicit because the set contains a NUL, which would otherwise end the literal
  // early.
  static constexpr std::string_view kStrip{"\r\n\0 \t", 5};
  std::size_t pos = 0;
  while (pos <= lines.size()) {
    auto nl = lines.find('\n', pos);
    std::string_view line =
        std::string_view(lines).substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    pos = nl == std::string::npos ? lines.size() + 1 : nl + 1;
    std::string stripped = dash::trim(line, kStrip);
    auto eq = stripped.find('=');
    if (eq == std::string::npos) continue;
    std::string key = dash::trim(std::string_view(stripped).substr(0, eq));
    if (!is_editable_metadata_key(key)) continue;
    // Only the first '=' splits, so "pilota=A=B" keeps "A=B". A repeated key keeps its last value,
    // and a key never seen stays out of the map.
    out[key] = dash::trim(std::string_view(stripped).substr(eq + 1));
  }
  return out;
}

}  // namespace zek
