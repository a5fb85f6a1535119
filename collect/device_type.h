#pragma once

// The family zek-cli's list and download take an address for: --type when given, else the
// Setup record's or the remembered detected type, else what a quick ping detects.

#include <optional>
#include <string>

namespace zek {

class DashNetwork;
class MychronDownloader;

// --type when given, else the Setup record's or the remembered detected type, else absent
// (the caller pings the address to detect it).
std::optional<std::string> known_device_type(MychronDownloader& engine, const std::string& ip,
                                             const std::string& type_option);

// The known type, else what a quick ping detects (the default family's word when it detects
// nothing). What the user said or a probe saw is remembered as the address's detected type,
// so the collector builds the record with it; a guess is not.
std::string resolve_device_type(MychronDownloader& engine, DashNetwork& network,
                                const std::string& ip, const std::string& type_option);

}  // namespace zek
