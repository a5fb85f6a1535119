/*
 * Thin layer over the HTTP functions: calls that reach the unit hand on the stored opener and a
 * time limit from the stored timings, and the functions underneath do the transfer. The driver's
 * own work is turning the file list into rows and deciding whether a probe can run as raw bytes on
 * a caller's connection. Methods change no member, so calls need no order among themselves.
 */
#include "unigo/unigo_driver.h"

#include "unigo/text.h"

namespace zek::unigo {
namespace {

// A member of a listed entry as trimmed text; `fallback` when it is missing, a list or an
// object.
std::string member_text(const nlohmann::json& entry, const char* key, const char* fallback) {
  auto it = entry.find(key);
  if (it == entry.end()) return fallback;
  auto text = json_scalar_text(*it);
  return text ? std::string(detail::trim(*text)) : std::string(fallback);
}

}  // namespace

UnigoDriver::UnigoDriver(UrlOpener opener, UnigoTimings timings)
    : opener_(opener_or_default(opener)), timings_(timings) {}

bool UnigoDriver::probe(const std::string& address, std::optional<double> timeout_s) const {
  return unigo_probe(address, timeout_s.value_or(timings_.probe_timeout_s), opener_);
}

std::optional<std::pair<UnigoProbeExchange, std::uint16_t>> UnigoDriver::probe_exchange(
    const std::string& address) const {
  const auto reached_on = network_port(opener_);
  if (!reached_on) return std::nullopt;
  // The exchange's constructor builds the URL and so rejects an address that is not dotted IPv4;
  // that becomes "nothing" here, while other exceptions pass through to the caller.
  try {
    return std::make_pair(UnigoProbeExchange(address, *reached_on), *reached_on);
  } catch (const UnigoError&) {
    return std::nullopt;
  }
}

std::vector<UnigoRow> UnigoDriver::list_session_rows(const std::string& address) const {
  std::vector<UnigoRow> rows;
  const nlohmann::json files = unigo_filelist(address, timings_.list_timeout_s, opener_);
  for (const auto& entry : files) {
    // One bad entry discards the whole listing, including rows already built, so a caller never
    // gets a partial list.
    if (!entry.is_object()) throw UnigoError("file list entry is not an object");
    std::string name = member_text(entry, "name", "");
    // A JSON number 2048 becomes the text "2048"; a list or an object falls back to "0".
    std::string size = member_text(entry, "size", "0");
    UnigoRow row = parse_unigo_filename(name);
    // Stored after the name was parsed, so these values win over a parsed field with the same key.
    row["name"] = name;
    row["size"] = size;
    row["device_type"] = std::string(device_type);
    rows.push_back(std::move(row));
  }
  return rows;
}

bool UnigoDriver::download(const std::string& address, const std::string& filename,
                           const std::filesystem::path& destination,
                           const UnigoProgress& progress, const UnigoCancelled& cancelled,
                           std::int64_t listed_size) const {
  return unigo_download(address, filename, destination, progress, timings_.download_timeout_s,
                        opener_, cancelled, listed_size);
}

UniBestLap UnigoDriver::quick_best_lap(const std::string& address,
                                       const std::string& filename) const {
  return unigo_quick_best_lap(address, filename, UNIGO_QUICK_LAP_BYTES,
                              timings_.quick_best_lap_timeout_s, opener_);
}

}  // namespace zek::unigo
