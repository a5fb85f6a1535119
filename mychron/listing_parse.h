#pragma once

// Reading a dash's listing reply: the CSV table of its memory, the names it goes by, and
// the settings the newest session was recorded with. Pure functions of the reply text, so
// they are tested and fuzzed without a dash.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mychron/dash_records.h"
#include "platform/bytes.h"

namespace zek {

// A table frame may announce any length up to 4 GiB. No honest dash comes near this (a
// full memory lists a few thousand rows of ~200 bytes); a reply that announces more is
// refused instead of being buffered.
inline constexpr std::size_t MAX_LISTING_REPLY_BYTES = 32u * 1024u * 1024u;

// The reply as text: every byte outside ASCII is dropped (so are letters outside ASCII in
// names; the dash's table carries no encoding we could trust).
std::string decode_ascii(ByteView bytes);

// Where the table starts: the first "name,", else "name;", else the line of the first
// ".xrz" (or, without one, of the first "pilota"). npos when none is there.
std::size_t find_csv_start(std::string_view text);

// The first 300 characters, line breaks as spaces, trimmed, non-printables as ".".
std::string raw_preview(std::string_view text);

// The non-empty trimmed lines from the start, up to the first line that holds a frame
// footer or the next frame ("<" with "STNC" or "STCP").
std::vector<std::string> table_lines(std::string_view from_start);

// The lines as CSV records (comma separated, double quotes as in spreadsheets; a quoted
// value may run over a line break).
std::vector<std::vector<std::string>> parse_csv_records(const std::vector<std::string>& lines);

struct ListingTable {
  bool found_start = false;  // a CSV start was found
  bool has_lines = false;    // ... and at least one line after it
  std::vector<DashSession> sessions;    // readable rows of ".xrz" files, listing order
  std::vector<std::string> files_seen;  // per row, the first value that looks like a file
  bool cancelled = false;               // the reading stopped early when asked to
};

// Steps of the table reading: start, lines, rows, the ".xrz" filter. In one pass, linear in
// the text and keeping only what the sessions read, whatever the table's shape. `cancelled`
// is asked every few hundred lines; when it answers true the reading stops there, with the
// rows read so far.
ListingTable parse_listing_table(std::string_view decoded,
                                 const std::function<bool()>& cancelled = {});

// last_error of a listing that found rows but no session.
std::string no_sessions_reason(const std::vector<std::string>& files_seen);

// (driver name, device name) to show for a dash. Sessions newest first; live names are the
// dash's current settings and win over everything the rows say.
std::pair<std::string, std::string> derive_device_names(const std::vector<DashSession>& sessions,
                                                        const std::string& current_driver,
                                                        const std::string& current_device,
                                                        const std::string& live_device = {},
                                                        const std::string& live_driver = {});

// (device name, driver name) from a parsed settings blob, each trimmed; empty when absent.
std::pair<std::string, std::string> live_names_from_blob(const std::optional<Metadata>& blob);

// The settings mapping a listing yields: live names first, the rest from the newest row.
Metadata listing_metadata(const DashSession& newest, const std::string& live_device,
                          const std::string& live_driver);

}  // namespace zek
