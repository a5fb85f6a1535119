/*
 * Binds one opener and one set of time limits to the free functions that talk to the unit. Listing
 * does the most work: it fetches raw JSON entries, turns name and size into trimmed text and adds
 * them to the fields parsed from the file name. Probe, download and quick lap forward their
 * arguments and answer failures with false or an empty lap, while listing throws.
 */
#include "unigo/unigo_driver.h"

#include "unigo/text.h"

namespace zek::unigo {
namespace {

// A JSON member as text, the way the unit's values read when printed: strings as they are,
// numbers in decimal.
std::string as_text(const nlohmann::json& value) {
  // Dumping a string would keep its JSON quotes, and the closing quote would hide the ".uni"
  // suffix from the name parser.
  if (value.is_string()) return value.get<std::string>();
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

UnigoDriver::UnigoDriver(UrlOpener opener, UnigoTimings timings)
    : opener_(opener_or_default(opener)), timings_(timings) {}

bool UnigoDriver::probe(const std::string& address, std::optional<double> timeout_s) const {
  return unigo_probe(address, timeout_s.value_or(timings_.probe_timeout_s), opener_);
}

std::vector<UnigoRow> UnigoDriver::list_session_rows(const std::string& address) const {
  std::vector<UnigoRow> rows;
  for (const auto& entry : unigo_filelist(address, timings_.list_timeout_s, opener_)) {
    // One bad entry fails the whole listing; rows already built are dropped with the exception.
    if (!entry.is_object()) throw UnigoError("file list entry is not an object");
    auto name_it = entry.find("name");
    auto size_it = entry.find("size");
    std::string name =
        name_it == entry.end() ? std::string() : std::string(detail::trim(as_text(*name_it)));
    std::string size =
        size_it == entry.end() ? std::string("0") : std::string(detail::trim(as_text(*size_it)));
    // The name is already trimmed here, since a trailing blank would also hide the suffix.
    UnigoRow row = parse_unigo_filename(name);
    row["name"] = name;
    row["size"] = size;
    row["device_type"] = std::string(device_type);
    rows.push_back(std::move(row));
  }
  return rows;
}

bool UnigoDriver::download(const std::string& address, const std::string& filename,
                           const std::filesystem::path& destination,
                           const UnigoProgress& progress,
                           const UnigoCancelled& cancelled) const {
  return unigo_download(address, filename, destination, progress, timings_.download_timeout_s,
                        opener_, cancelled);
}

UniBestLap UnigoDriver::quick_best_lap(const std::string& address,
                                       const std::string& filename) const {
  return unigo_quick_best_lap(address, filename, UNIGO_QUICK_LAP_BYTES,
                              timings_.quick_best_lap_timeout_s, opener_);
}

}  // namespace zek::unigo
