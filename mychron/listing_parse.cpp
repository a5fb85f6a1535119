#include "mychron/listing_parse.h"
#include "mychron/text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <utility>

namespace zek {
namespace {

constexpr std::string_view kBlanks = " \t\r\n\f\v";

// Every column a session record reads; a row that lacks a value for one of them (present
// in the header, missing in the row) cannot be read.
constexpr std::array<std::string_view, 13> kReadColumns = {
    "name",       "device_type", "size",    "date",       "hour",       "nlap",  "best",
    "pilota",     "track_name",  "veicolo", "campionato", "venue_type", "device"};

bool read_column(std::string_view column) {
  return std::find(kReadColumns.begin(), kReadColumns.end(), column) != kReadColumns.end();
}

std::size_t line_start_before(std::string_view text, std::size_t pos) {
  while (pos > 0 && text[pos - 1] != '\n' && text[pos - 1] != '\r') --pos;
  return pos;
}

bool looks_like_file(std::string_view value) {
  if (value.find('.') != std::string_view::npos) return true;
  std::string l = dash::ascii_lower(value);
  auto ends = [&](std::string_view suffix) {
    return l.size() >= suffix.size() && l.compare(l.size() - suffix.size(), suffix.size(), suffix) == 0;
  };
  return ends("xrz") || ends("xrk") || ends("drk");
}

}  // namespace

std::string decode_ascii(ByteView bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::uint8_t b : bytes)
    if (b < 0x80) out.push_back(static_cast<char>(b));
  return out;
}

std::size_t find_csv_start(std::string_view text) {
  for (std::string_view marker : {"name,", "name;"}) {
    std::size_t p = text.find(marker);
    if (p != std::string_view::npos) return p;
  }
  std::size_t p = text.find(".xrz");
  if (p == std::string_view::npos) p = text.find("pilota");
  if (p == std::string_view::npos) return p;
  return line_start_before(text, p);
}

std::string raw_preview(std::string_view text) {
  std::string head(text.substr(0, 300));
  std::replace(head.begin(), head.end(), '\r', ' ');
  std::replace(head.begin(), head.end(), '\n', ' ');
  head = dash::trim(head, kBlanks);
  for (char& c : head) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 32 || u > 126) c = '.';
  }
  return head;
}

namespace {

// Calls visit(line) for each table line of from_start, as table_lines() lists them, but as
// views into the text: a reply is never copied line by line.
std::string_view trim_view(std::string_view s) {
  const std::size_t b = s.find_first_not_of(kBlanks);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(kBlanks) - b + 1);
}

// visit answers false to stop early.
template <class Visit>
void for_each_table_line(std::string_view from_start, Visit&& visit) {
  std::size_t pos = 0;
  while (pos <= from_start.size()) {
    std::size_t end = from_start.find('\n', pos);
    if (end == std::string_view::npos) end = from_start.size();
    std::string_view line = trim_view(from_start.substr(pos, end - pos));
    pos = end + 1;
    if (line.empty()) continue;
    // The frame's footer (or a frame after the table) ends the table.
    if (line.find('<') != std::string_view::npos &&
        (line.find("STNC") != std::string_view::npos || line.find("STCP") != std::string_view::npos))
      break;
    if (!visit(line)) return;
  }
}

// The CSV grammar of parse_csv_records, fed line by line, handing out each field as it ends
// (field(index, text), then end_record(field count)) instead of keeping the records: a reply of
// a million commas costs one field's text at a time, not a string per field.
template <class Field, class EndRecord>
class CsvReader {
 public:
  CsvReader(Field field, EndRecord end_record) : field_(field), end_record_(end_record) {}

  void line(std::string_view line) {
    for (char c : line) {
      switch (state_) {
        case State::start:
          if (c == '"') {
            state_ = State::quoted;
          } else if (c == ',') {
            end_field();
          } else {
            text_.push_back(c);
            state_ = State::plain;
          }
          break;
        case State::plain:
          if (c == ',') {
            end_field();
            state_ = State::start;
          } else {
            text_.push_back(c);
          }
          break;
        case State::quoted:
          if (c == '"') state_ = State::quote_in_quoted;
          else text_.push_back(c);
          break;
        case State::quote_in_quoted:
          if (c == '"') {
            text_.push_back('"');
            state_ = State::quoted;
          } else if (c == ',') {
            end_field();
            state_ = State::start;
          } else {
            text_.push_back(c);
            state_ = State::plain;
          }
          break;
      }
    }
    if (state_ == State::quoted) {
      text_.push_back('\n');  // the quoted value goes on in the next line
      return;
    }
    end_record();
    state_ = State::start;
  }

  // After the last line: a value still quoted keeps what there is.
  void finish() {
    if (state_ != State::quoted) return;
    text_.pop_back();
    end_record();
    state_ = State::start;
  }

 private:
  enum class State { start, plain, quoted, quote_in_quoted };
  void end_field() {
    field_(index_++, text_);
    text_.clear();
  }
  void end_record() {
    end_field();
    end_record_(index_);
    index_ = 0;
  }

  Field field_;
  EndRecord end_record_;
  State state_ = State::start;
  std::string text_;
  std::size_t index_ = 0;
};

}  // namespace

std::vector<std::string> table_lines(std::string_view from_start) {
  std::vector<std::string> lines;
  for_each_table_line(from_start, [&](std::string_view line) {
    lines.emplace_back(line);
    return true;
  });
  return lines;
}

std::vector<std::vector<std::string>> parse_csv_records(const std::vector<std::string>& lines) {
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> record;
  CsvReader reader([&](std::size_t, const std::string& text) { record.push_back(text); },
                   [&](std::size_t) { records.push_back(std::exchange(record, {})); });
  for (const std::string& line : lines) reader.line(line);
  reader.finish();
  return records;
}

ListingTable parse_listing_table(std::string_view decoded, const std::function<bool()>& cancelled) {
  ListingTable table;
  const std::size_t start = find_csv_start(decoded);
  if (start == std::string_view::npos) return table;
  table.found_start = true;

  // One pass over the table, each row handled as it ends and never kept, so the cost is
  // linear in the reply whatever its shape: a header of thousands of columns no longer costs
  // its width for every row, and only the values a session reads are copied.
  //
  // From the header: its width, and where each column a session reads is last named (a
  // repeated name: the later column wins). A row is readable when it reaches every one of
  // those columns; the first value that looks like a file, among the header's columns, is
  // noted for the reason of an empty listing.
  bool header_done = false;
  std::size_t width = 0;
  std::map<std::string, std::size_t, std::less<>> read_at;  // read column -> its last index
  std::map<std::size_t, const std::string*> wanted;          // index -> read column
  std::size_t reach = 0;                                     // fields a readable row needs
  SessionRow row;
  bool file_noted = false;
  std::size_t rows = 0;

  auto field = [&](std::size_t i, const std::string& text) {
    if (!header_done) {
      width = i + 1;
      if (read_column(text)) read_at[text] = i;
      return;
    }
    if (i >= width) return;
    if (!file_noted) {
      std::string v = dash::trim(text, kBlanks);
      if (!v.empty() && looks_like_file(v)) {
        table.files_seen.push_back(std::move(v));
        file_noted = true;
      }
    }
    if (auto it = wanted.find(i); it != wanted.end()) row[*it->second] = text;
  };
  auto end_record = [&](std::size_t fields) {
    if (!header_done) {
      header_done = true;
      for (const auto& [name, index] : read_at) {
        wanted[index] = &name;
        reach = std::max(reach, index + 1);
      }
      return;
    }
    ++rows;
    const bool readable = fields >= reach;
    SessionRow done = std::exchange(row, {});
    file_noted = false;
    if (!readable) return;
    auto session = DashSession::from_row(done);
    if (!session) return;
    const std::string& name = session->filename;
    if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".xrz") == 0)
      table.sessions.push_back(std::move(*session));
  };

  CsvReader reader(field, end_record);
  std::size_t lines = 0;
  for_each_table_line(decoded.substr(start), [&](std::string_view line) {
    table.has_lines = true;
    reader.line(line);
    if (cancelled && ++lines % 256 == 0 && cancelled()) table.cancelled = true;
    return !table.cancelled;
  });
  if (!table.cancelled) reader.finish();
  return table;
}

std::string no_sessions_reason(const std::vector<std::string>& files_seen) {
  if (files_seen.empty())
    return "device responded but has no .xrz sessions (CSV rows had no recognizable filenames)";
  std::string joined;
  for (std::size_t i = 0; i < files_seen.size() && i < 10; ++i) {
    if (i) joined += ", ";
    joined += files_seen[i];
  }
  return "device responded but has no .xrz sessions \xe2\x80\x94 files found: " + joined;
}

std::pair<std::string, std::string> derive_device_names(const std::vector<DashSession>& sessions,
                                                        const std::string& current_driver,
                                                        const std::string& current_device,
                                                        const std::string& live_device,
                                                        const std::string& live_driver) {
  std::string driver = live_driver;
  if (driver.empty()) {
    for (const DashSession& s : sessions)
      if (!s.driver.empty()) {
        driver = s.driver;
        break;
      }
  }
  if (driver.empty()) driver = current_driver;

  // The device column, never the vehicle: a kart number is not the dash's name.
  std::string device = live_device;
  if (device.empty()) {
    for (const DashSession& s : sessions)
      if (!s.device_label.empty()) {
        device = s.device_label;
        break;
      }
  }
  if (device.empty()) {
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
    return it == blob->end() ? std::string() : dash::trim(it->second);
  };
  return {value("device"), value("pilota")};
}

Metadata listing_metadata(const DashSession& newest, const std::string& live_device,
                          const std::string& live_driver) {
  return Metadata{{"device", live_device.empty() ? newest.device_label : live_device},
                  {"pilota", live_driver.empty() ? newest.driver : live_driver},
                  {"veicolo", newest.vehicle},
                  {"campionato", newest.championship},
                  {"venue_type", newest.venue_type},
                  {"desired_racem", ""},
                  {"vehicle_type", ""}};
}

}  // namespace zek
