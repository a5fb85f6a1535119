// MychronDownloader: reading a dash's editable settings, which come with the listing.
#include <fmt/format.h>
#include <algorithm>
#include <cstdio>

#include "engine/mychron_downloader.h"
#include "engine/support/log_event.h"
#include "engine/support/text.h"

namespace zek {
namespace {

// {'device': 'K1', 'pilota': 'Ann', ...} in the edit frame's key order.
std::string mapping_text(const Metadata& m) {
  std::string out = "{";
  bool first = true;
  auto add = [&](const std::string& k, const std::string& v) {
    if (!first) out += ", ";
    first = false;
    out += "'" + k + "': '" + v + "'";
  };
  // The map is sorted by name, so the known keys are fetched in array order first and the others
  // follow alphabetically. Absent keys are skipped, and quotes inside values are not escaped: the
  // text is for the console.
  for (std::string_view key : EDITABLE_METADATA_KEYS) {
    auto it = m.find(std::string(key));
    if (it != m.end()) add(it->first, it->second);
  }
  for (const auto& [k, v] : m)
    if (!is_editable_metadata_key(k)) add(k, v);
  return out + "}";
}

}  // namespace

Result<MetadataRead> MychronDownloader::get_device_metadata(MychronDevice& device) {
  const std::string& ip = device.ip;
  log_line("metadata.refresh", Tone::plain,
           "[metadata] " + ip + ": refreshing via file-listing\xe2\x80\xa6");
  std::vector<SessionInfo> sessions;
  try {
    sessions = get_device_info_and_listing(device);
  } catch (const std::exception& e) {
    log_line("metadata.refresh_failed", Tone::plain,
             "[metadata] " + ip + ": refresh raised: " + e.what());
    return Failure{FailureKind::unexpected, e.what()};
  }
  if (sessions.empty() && !device.listing_ok)
    return Failure{FailureKind::listing, device.last_error};

  if (device.metadata.empty()) {
    // A dash without sessions only tells its names (from the settings blob).
    Metadata names;
    for (std::string_view key : EDITABLE_METADATA_KEYS) names[std::string(key)] = "";
    if (!is_placeholder(device.device_name)) names["device"] = device.device_name;
    if (!is_placeholder(device.driver_name)) names["pilota"] = device.driver_name;
    device.metadata = names;
    log_line("metadata.names_only", Tone::plain,
             "[metadata] " + ip +
                 ": dash has no sessions; returning names-only values: " + mapping_text(names));
    return MetadataRead{names, true};
  }
  for (std::string_view key : EDITABLE_METADATA_KEYS) device.metadata.try_emplace(std::string(key));
  log_line("metadata.parsed", Tone::plain,
           "[metadata] " + ip + ": parsed values: " + mapping_text(device.metadata));
  return MetadataRead{device.metadata, false};
}

}  // namespace zek
