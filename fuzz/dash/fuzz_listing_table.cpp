// The listing reply is whatever a device on the paddock network sends after our
// acknowledgement: the table reader must survive any bytes.
#include <cstddef>
#include <cstdint>

#include "engine/protocol/records.h"
#include "mychron/listing_parse.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zek;
  const std::string text = decode_ascii(ByteView(data, size));
  ListingTable table = parse_listing_table(text);
  (void)raw_preview(text);
  (void)no_sessions_reason(table.files_seen);
  for (const DashSession& s : table.sessions) {
    if (s.filename.size() < 4) __builtin_trap();  // only ".xrz" names pass
    (void)SessionInfo::from_listed(s).best_time_str();
  }
  auto names = derive_device_names(table.sessions, "Unknown", "Unknown");
  (void)names;
  if (!table.sessions.empty()) (void)listing_metadata(table.sessions.front(), "", "");
  (void)live_names_from_blob(parse_metadata_blob(text));
  return 0;
}
