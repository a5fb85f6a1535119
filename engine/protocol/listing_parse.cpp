/*
 * Turns the text of a dash's listing reply into session records and chooses the names to show for
 * that dash. parse_listing_table drives the reading: it finds where the table begins, cuts the
 * rest into lines, splits these into CSV records, matches each record to the header by position
 * and lets SessionInfo::from_row build the session. The flags in its result tell how far it got,
 * so a reply without a table differs from a table without sessions. The name helpers work on the
 * finished records or on a settings blob. Nothing is kept between calls.
 */
#include "engine/protocol/listing_parse.h"
#include "engine/support/text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>

namespace zek {
namespace {

// Includes '\r' because table_lines splits at '\n' only; trimming with this set removes the rest
// of a CRLF line end.
constexpr std::string_view kBlanks = " \t\r\n\f\v";

// Every column a session record reads; a row that lacks a value for one of them (present
// in the header, missing in the row) cannot be read.
constexpr std::array<std::string_view, 13> kReadColumns = {
    "name",       "device_type", "size",    "date",       "hour",       "nlap",  "best",
    "pilota",     "track_name",  "veicolo", "campionato", "venue_type", "device"};

// Decides the fate of a row that is shorter than the header: it is dropped if a missing column is
// in the list, otherwise kept without that column.
bool read_column(std::string_view column) {
  return std::find(kReadColumns.begin(), kReadColumns.end(), column) != kReadColumns.end();
}

// Stops right after the previous line break, or at 0. In "ab\ncd.xrz" the ".xrz" is at 5 and the
// result is 3.
std::size_t line_start_before(std::string_view text, std::size_t pos) {
  while (pos > 0 && text[pos - 1] != '\n' && text[pos - 1] != '\r') --pos;
  return pos;
}

// Any dot is enough, so "12.5" counts as well as "a.xrz". The suffix test only matters for values
// without a dot, such as "RUN1XRZ".
bool looks_like_file(std::string_view value) {
  if (value.find('.') != std::string_view::npos) return true;
  std::string l = ascii_lower(value);
  auto ends = [&](std::string_view suffix) {
    // The size test must come first: for a value shorter than the suffix the unsigned subtraction
    // would wrap around.
    return l.size() >= suffix.size() && l.compare(l.size() - suffix.size(), suffix.size(), suffix) == 0;
  };
  return ends("xrz") || ends("xrk") || ends("drk");
}

}  // namespace

// Dropped bytes leave no gap, so offsets in the result need not match offsets in the reply.
// Control bytes, NUL included, are kept.
std::string decode_ascii(ByteView bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::uint8_t b : bytes)
    if (b < 0x80) out.push_back(static_cast<char>(b));
  return out;
}

std::size_t find_csv_start(std::string_view text) {
  // Each marker is searched through the whole text before the next is tried, so a late "name,"
  // wins over an earlier "name;". The table then begins at the marker itself.
  for (std::string_view marker : {"name,", "name;"}) {
    std::size_t p = text.find(marker);
    if (p != std::string_view::npos) return p;
  }
  std::size_t p = text.find(".xrz");
  if (p == std::string_view::npos) p = text.find("pilota");
  if (p == std::string_view::npos) return p;
  // The fallback match may lie in the middle of a row, so the start moves back to keep the cells
  // in front of it.
  return line_start_before(text, p);
}

std::string raw_preview(std::string_view text) {
  std::string head(text.substr(0, 300));
  // Line breaks must become spaces before the loop below, which would turn them into dots as it
  // does with an inner tab.
  std::replace(head.begin(), head.end(), '\r', ' ');
  std::replace(head.begin(), head.end(), '\n', ' ');
  head = trim(head, kBlanks);
  for (char& c : head) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 32 || u > 126) c = '.';
  }
  return head;
}

std::vector<std::string> table_lines(std::string_view from_start) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos <= from_start.size()) {
    std::size_t end = from_start.find('\n', pos);
    if (end == std::string_view::npos) end = from_start.size();
    std::string line = trim(from_start.substr(pos, end - pos), kBlanks);
    // Moved on before the empty-line check, since its continue would otherwise read the same line
    // forever. At the end of the text pos becomes size + 1, which ends the loop.
    pos = end + 1;
    if (line.empty()) continue;
    // The frame's footer (or a frame after the table) ends the table.
    if (line.find('<') != std::string::npos &&
        (line.find("STNC") != std::string::npos || line.find("STCP") != std::string::npos))
      break;
    lines.push_back(std::move(line));
  }
  return lines;
}

std::vector<std::vector<std::string>> parse_csv_records(const std::vector<std::string>& lines) {
  // quote_in_quoted means a quote was met inside a quoted value and the next character decides: a
  // second quote is a literal one, a comma ends the value, anything else carries on as plain text.
  // The input "a ""b""",c gives the values a "b" and c.
  enum class State { start, plain, quoted, quote_in_quoted };
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> record;
  std::string field;
  State state = State::start;
  for (const std::string& line : lines) {
    for (char c : line) {
      switch (state) {
        case State::start:
          // Only a quote at the very start of a value opens quoting; in a plain value such as 5"
          // it is kept as text.
          if (c == '"') {
            state = State::quoted;
          } else if (c == ',') {
            record.push_back(std::move(field));
            // A moved-from string has no guaranteed content, so it is cleared before the next
            // value is gathered.
            field.clear();
          } else {
            field.push_back(c);
            state = State::plain;
          }
          break;
        case State::plain:
          if (c == ',') {
            record.push_back(std::move(field));
            field.clear();
            state = State::start;
          } else {
            field.push_back(c);
          }
          break;
        case State::quoted:
          if (c == '"') state = State::quote_in_quoted;
          else field.push_back(c);
          break;
        case State::quote_in_quoted:
          if (c == '"') {
            field.push_back('"');
            state = State::quoted;
          } else if (c == ',') {
            record.push_back(std::move(field));
            field.clear();
            state = State::start;
          } else {
            field.push_back(c);
            state = State::plain;
          }
          break;
      }
    }
    // Only an open quote carries field and record over to the next line. A line that ends in
    // quote_in_quoted has just closed its value and is complete.
    if (state == State::quoted) {
      field.push_back('\n');  // the quoted value goes on in the next line
      continue;
    }
    // The last value has no comma after it, so it is added here, even when empty: "a," gives two
    // values.
    record.push_back(std::move(field));
    field.clear();
    records.push_back(std::move(record));
    record.clear();
    state = State::start;
  }
  if (state == State::quoted) {  // unterminated at the end: keep what there is
    // The state can only still be quoted if the last line added a '\n' above, so the field is not
    // empty and this removes exactly that break.
    field.pop_back();
    record.push_back(std::move(field));
    records.push_back(std::move(record));
  }
  return records;
}

ListingTable parse_listing_table(std::string_view decoded) {
  ListingTable table;
  const std::size_t start = find_csv_start(decoded);
  if (start == std::string_view::npos) return table;
  table.found_start = true;
  const std::vector<std::string> lines = table_lines(decoded.substr(start));
  if (lines.empty()) return table;
  table.has_lines = true;

  const auto records = parse_csv_records(lines);
  if (records.empty()) return table;
  const std::vector<std::string>& header = records.front();
  // Record 0 is the header; a table with nothing else yields no sessions and no files.
  for (std::size_t r = 1; r < records.size(); ++r) {
    const std::vector<std::string>& values = records[r];
    // Runs before the row is judged, so a row that is dropped later can still be named by
    // no_sessions_reason. The break keeps it to one name per row.
    for (std::size_t i = 0; i < values.size() && i < header.size(); ++i) {
      std::string v = trim(values[i], kBlanks);
      if (!v.empty() && looks_like_file(v)) {
        table.files_seen.push_back(std::move(v));
        break;
      }
    }
    SessionRow row;
    bool readable = true;
    for (std::size_t i = 0; i < header.size(); ++i) {
      // Values beyond the header's width are ignored. A column the header itself lacks does not
      // drop the row; from_row has a fallback for it.
      if (i < values.size()) {
        row[header[i]] = values[i];  // a repeated column name: the later one wins
      } else if (read_column(header[i])) {
        readable = false;
        break;
      }
    }
    if (!readable) continue;
    auto session = SessionInfo::from_row(row);
    if (!session) continue;
    // from_row has trimmed the name, so blanks after ".xrz" do not matter, but the comparison is
    // exact in case.
    const std::string& name = session->filename;
    if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".xrz") == 0)
      table.sessions.push_back(std::move(*session));
  }
  return table;
}

std::string no_sessions_reason(const std::vector<std::string>& files_seen) {
  if (files_seen.empty())
    return "device responded but has no .xrz sessions (CSV rows had no recognizable filenames)";
  std::string joined;
  // Ten names at most, to bound the message; further ones are left out without a sign.
  for (std::size_t i = 0; i < files_seen.size() && i < 10; ++i) {
    if (i) joined += ", ";
    joined += files_seen[i];
  }
  return "device responded but has no .xrz sessions \xe2\x80\x94 files found: " + joined;
}

std::pair<std::string, std::string> derive_device_names(const std::vector<SessionInfo>& sessions,
                                                        const std::string& current_driver,
                                                        const std::string& current_device,
                                                        const std::string& live_device,
                                                        const std::string& live_driver) {
  // Order of choice: live name, first row that has a driver, name known so far. As rows come
  // newest first, the first hit is the latest driver.
  std::string driver = live_driver;
  if (driver.empty()) {
    for (const SessionInfo& s : sessions)
      if (!s.driver.empty()) {
        driver = s.driver;
        break;
      }
  }
  if (driver.empty()) driver = current_driver;

  // The device column, never the vehicle: a kart number is not the dash's name.
  std::string device = live_device;
  if (device.empty()) {
    for (const SessionInfo& s : sessions)
      if (!s.device_label.empty()) {
        device = s.device_label;
        break;
      }
  }
  if (device.empty()) {
    // Reached when neither the dash nor a row names the device. With current_device "Unknown" and
    // driver "Ann" the result is "Ann"; if both are placeholders, current_device stays as it was.
    if (!is_placeholder(current_device)) device = current_device;
    else if (!is_placeholder(driver)) device = driver;
    else device = current_device;
  }
  return {driver, device};
}

std::pair<std::string, std::string> live_names_from_blob(const std::optional<Metadata>& blob) {
  if (!blob) return {};
  auto value = [&](const char* key) {
    auto it = blob->find(key);
    return it == blob->end() ? std::string() : trim(it->second);
  };
  // Device comes first here, while derive_device_names returns the driver first; keep this in mind
  // when unpacking either pair.
  return {value("device"), value("pilota")};
}

Metadata listing_metadata(const SessionInfo& newest, const std::string& live_device,
                          const std::string& live_driver) {
  // A live value replaces the row's only for the two names. The last two settings have no field in
  // SessionInfo and are set empty, so that all seven keys are present.
  return Metadata{{"device", live_device.empty() ? newest.device_label : live_device},
                  {"pilota", live_driver.empty() ? newest.driver : live_driver},
                  {"veicolo", newest.vehicle},
                  {"campionato", newest.championship},
                  {"venue_type", newest.venue_type},
                  {"desired_racem", ""},
                  {"vehicle_type", ""}};
}

}  // namespace zek
