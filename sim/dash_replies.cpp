/*
 * Composes the byte strings a simulated dash sends, and reads back the one text body a client
 * sends to change its settings. Table and settings text is built as plain strings, while frames
 * start from a payload made by the wire helpers, get text and numbers written at fixed offsets,
 * and are then wrapped by wire::frame. Replies of two frames are joined in one buffer, in the
 * order the client reads them. Nothing here keeps state between calls apart from the constant
 * column list.
 */
#include "sim/dash_replies.h"

#include <algorithm>

#include "platform/ipv4.h"
#include "sim/sim_dash.h"
#include "sim/wire.h"

namespace zek::sim {
namespace {

// The dash has no quoting in its table: a separator inside a value would shift columns,
// so the firmware never lets one through.
std::string cell(const std::string& value) {
  std::string out = value;
  std::replace_if(
      out.begin(), out.end(), [](char c) { return c == ',' || c == '\n' || c == '\r'; }, ' ');
  return out;
}

// Returns how many bytes of text fit in max without splitting a UTF-8 character. It steps back
// while the first byte left out is a continuation byte (10xxxxxx): "Zoé" is 4 bytes, so with max 3
// the cut moves from 3 to 2 and "Zo" remains.
std::size_t utf8_cut(const std::string& text, std::size_t max) {
  if (text.size() <= max) return text.size();
  std::size_t cut = max;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

// Overwrites bytes in place and never grows out, so the caller must have sized it to at least
// offset + width. No terminator or padding is written; the bytes after a short text keep what the
// buffer held.
void put_text(Bytes& out, std::size_t offset, const std::string& text, std::size_t width) {
  const std::size_t n = utf8_cut(text, width);
  std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n),
            out.begin() + static_cast<std::ptrdiff_t>(offset));
}

}  // namespace

// The order here is the contract for the rows in build_listing_csv, which fills its cells by
// position. The list is built on the first call and the reference stays valid for the rest of the
// process.
const std::vector<std::string>& listing_columns() {
  static const std::vector<std::string> columns{
      "name",       "size",       "date",          "hour",         "nlap",     "best",
      "track_name", "pilota",     "veicolo",       "campionato",   "venue_type", "desired_racem",
      "vehicle_type", "duration", "maxrpm",        "maxspeed",     "device"};
  return columns;
}

std::string build_listing_csv(const std::vector<std::shared_ptr<const SessionData>>& sessions,
                              const std::map<std::string, std::string>* names_override) {
  std::string csv;
  const auto& columns = listing_columns();
  for (std::size_t i = 0; i < columns.size(); ++i) csv += (i ? "," : "") + columns[i];
  csv += "\n";
  for (const auto& data : sessions) {
    // A copy, because the override below changes names and the session data is shared and const.
    SessionSpec s = data->spec();
    if (names_override) {
      // A key missing from the override gives an empty cell, not the session's own name.
      s.driver = names_override->count("pilota") ? names_override->at("pilota") : "";
      s.device = names_override->count("device") ? names_override->at("device") : "";
    }
    // Total time is estimated as laps times best lap plus 5 percent: 10 laps of 62000 ms give
    // 651000 ms, shown as 651 seconds. The cast comes first so that the product is computed in 64
    // bits.
    const std::uint64_t duration_ms = static_cast<std::uint64_t>(s.laps) * s.best_ms * 105 / 100;
    // One cell per name in listing_columns(), in the same order; the two empty strings hold the
    // places of desired_racem and vehicle_type. A column added there needs a cell here at the same
    // position.
    const std::vector<std::string> row{cell(s.name),
                                       std::to_string(data->xrz_size()),
                                       cell(s.date),
                                       cell(s.hour),
                                       std::to_string(s.laps),
                                       std::to_string(s.best_ms),
                                       cell(s.track),
                                       cell(s.driver),
                                       cell(s.vehicle),
                                       cell(s.championship),
                                       cell(s.venue_type),
                                       "",
                                       "",
                                       std::to_string(duration_ms / 1000),
                                       std::to_string(11000 + s.seed % 3000),
                                       std::to_string(90 + s.seed % 40),
                                       cell(s.device)};
    for (std::size_t i = 0; i < row.size(); ++i) csv += (i ? "," : "") + row[i];
    csv += "\n";
  }
  return csv;
}

// Walks kSettingKeys rather than the map, so the key order is fixed, a missing setting is sent as
// an empty value and unknown keys are dropped.
Bytes build_settings_blob(const std::map<std::string, std::string>& settings) {
  std::string body;
  for (const char* key : kSettingKeys) {
    auto it = settings.find(key);
    body += std::string(key) + "=" + (it == settings.end() ? "" : it->second) + "|\r\n";
  }
  // Readers skip the envelope's header up to its first ">": keep that byte out of the
  // length field, or the first key would be read with header bytes stuck to it.
  for (;;) {
    // Each pass adds CR LF and tests all four length bytes again. A body of 318 bytes (0x013E)
    // contains the byte 0x3E, which is ">", so it grows to 320 (0x0140) and passes.
    const auto n = static_cast<std::uint32_t>(body.size());
    bool clash = false;
    for (int i = 0; i < 4; ++i) clash |= ((n >> (8 * i)) & 0xFF) == '>';
    if (!clash) break;
    body += "\r\n";
  }
  return wire::frame(wire::kUsr, to_bytes(body));
}

std::map<std::string, std::string> parse_edit_body(ByteView body) {
  std::map<std::string, std::string> out;
  std::string text(body.begin(), body.end());
  // Turning "|" into LF leaves one separator to split on. A line ended by "|" CR LF then yields
  // its text plus a piece holding just CR, which is trimmed to nothing and skipped for want of
  // "=".
  std::replace(text.begin(), text.end(), '|', '\n');
  std::size_t start = 0;
  // The last line needs no separator: end falls back to the text size and start moves one past it,
  // which ends the loop.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\0')) line.pop_back();
    // Splits at the first "=", so a value may contain more of them. A repeated key keeps its last
    // value, and "key=" stores an empty one.
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    if (std::find_if(kSettingKeys.begin(), kSettingKeys.end(),
                     [&](const char* k) { return key == k; }) == kSettingKeys.end())
      continue;
    out[key] = line.substr(eq + 1);
  }
  return out;
}

Bytes device_info_frame(const std::string& identity, std::uint8_t generation) {
  Bytes p = wire::stnc_payload(wire::kSubDeviceInfo, generation);
  put_text(p, 32, identity, 31);
  return wire::frame(wire::kStnc, p);
}

// The client's request comes back byte for byte, followed by a frame with the table's size in
// bytes and, at payload offset 20, its row count.
Bytes listing_ack_frames(const Bytes& request, std::uint32_t csv_bytes, std::uint32_t rows) {
  Bytes out = request;
  Bytes p = wire::stnc_payload(wire::kSubList, csv_bytes);
  wire::put_u32(p, 20, rows);
  Bytes second = wire::frame(wire::kStnc, p);
  out.insert(out.end(), second.begin(), second.end());
  return out;
}

// The first frame has room for just the low 32 bits of the size; the second carries all 64 as two
// words, low word first. A file of 4294967301 bytes shows 5 in the first and 5, 1 in the second.
Bytes file_info_frames(const std::string& path, std::uint64_t size) {
  Bytes p = wire::stnc_payload(wire::kSubDownload, static_cast<std::uint32_t>(size));
  put_text(p, 32, path, 31);
  Bytes out = wire::frame(wire::kStnc, p);
  Bytes sizes(8, 0);
  wire::put_u32(sizes, 0, static_cast<std::uint32_t>(size));
  wire::put_u32(sizes, 4, static_cast<std::uint32_t>(size >> 32));
  Bytes second = wire::frame(wire::kStcp, sizes);
  out.insert(out.end(), second.begin(), second.end());
  return out;
}

Bytes format_done_frame() {
  return wire::frame(wire::kStnc, wire::stnc_payload(wire::kSubFormat, 1, 0));
}

// Fills a zeroed buffer at fixed offsets, so unwritten bytes and the tails of short names stay
// zero. An address that does not parse is sent as 0.0.0.0.
Bytes build_discovery_reply(const std::string& ipv4, const std::string& device_name,
                            const std::array<std::uint8_t, 6>& mac, const std::string& identity) {
  Bytes r(wire::kDiscoveryReplySize, 0);
  wire::put_u32(r, 0, static_cast<std::uint32_t>(wire::kDiscoveryReplySize));
  wire::put_u32(r, 4, 1);
  const std::uint32_t ip = platform::parse_ipv4(ipv4).value_or(0);
  for (int i = 0; i < 4; ++i) r[8 + i] = static_cast<std::uint8_t>(ip >> (24 - 8 * i));
  for (int i = 0; i < 3; ++i) r[12 + i] = 0xFF;  // netmask 255.255.255.0
  for (int i = 0; i < 3; ++i) r[16 + i] = r[8 + i];
  r[19] = 1;  // gateway a.b.c.1
  put_text(r, 20, device_name, 60);
  std::copy(mac.begin(), mac.end(), r.begin() + 96);
  put_text(r, 148, identity, 32);
  return r;
}

}  // namespace zek::sim
