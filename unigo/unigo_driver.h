#pragma once

// UnigoDriver: what the engine calls to list, download and read lap times of a UNIGO ONE.
// It holds only its URL opener and time limits; every call may run on any thread.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "unigo/http_opener.h"
#include "unigo/uni_records.h"
#include "unigo/unigo_http.h"
#include "unigo/unigo_names.h"
#include "unigo/unigo_timings.h"

namespace zek::unigo {

class UnigoDriver {
 public:
  static constexpr std::string_view device_type = "unigo";
  static constexpr std::uint16_t port = UNIGO_PORT;
  // The final path of a download is built after the file was read (it carries the best lap).
  static constexpr bool needs_post_download_path = true;

  explicit UnigoDriver(UrlOpener opener = {}, UnigoTimings timings = {});

  bool probe(const std::string& address, std::optional<double> timeout_s = {}) const;
  // The same probe as bytes on a connection the caller drives to `address` on the returned
  // port, when this driver's opener goes over the network (see network_port); nothing when
  // only probe() can ask, or the address is not dotted IPv4.
  std::optional<std::pair<UnigoProbeExchange, std::uint16_t>> probe_exchange(
      const std::string& address) const;

  // One row per listed file, in listing order: the file-name fields plus "name" (trimmed),
  // "size" (text, "0" when missing) and "device_type" "unigo". Throws UnigoError when the
  // list cannot be fetched or parsed, or an entry is not an object.
  std::vector<UnigoRow> list_session_rows(const std::string& address) const;

  // listed_size: the file list's "size" for the file (0 when unknown); see unigo_download.
  bool download(const std::string& address, const std::string& filename,
                const std::filesystem::path& destination, const UnigoProgress& progress = {},
                const UnigoCancelled& cancelled = {}, std::int64_t listed_size = 0) const;

  UniBestLap best_lap_for_file(ByteView data) const { return parse_uni_best_lap(data); }
  UniBestLap best_lap_for_path(const std::filesystem::path& file) const {
    return parse_uni_best_lap_file(file);
  }
  UniBestLap quick_best_lap(const std::string& address, const std::string& filename) const;

  const UnigoTimings& timings() const { return timings_; }

 private:
  UrlOpener opener_;
  UnigoTimings timings_;
};

}  // namespace zek::unigo
