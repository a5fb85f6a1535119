// MychronDownloader: judging a downloaded stream and turning the ".xrz" into the ".xrk".
#include "engine/mychron_downloader.h"
#include "engine/protocol/dash_log_sink.h"
#include "mychron/xrk.h"
#include "mychron/xrz_sink.h"

namespace zek {

StreamState MychronDownloader::zlib_stream_state(const std::filesystem::path& path) {
  return zek::zlib_stream_state(path);
}

std::optional<std::filesystem::path> MychronDownloader::convert_xrz_to_xrk(
    const std::filesystem::path& xrz) {
  // Inflated block by block into "<name>.xrk.part" and renamed: memory stays flat for any
  // session, and the ".xrk" never exists half-written.
  EngineDashLog log(*NULL_CONN_LOG);
  return report_xrk_conversion(xrz, [&] { return inflate_xrz_to_xrk(xrz); }, log);
}

}  // namespace zek
