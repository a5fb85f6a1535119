// MychronDownloader: judging a downloaded stream and turning the ".xrz" into the ".xrk".
#include "engine/mychron_downloader.h"
#include "engine/protocol/xrk.h"
#include "engine/protocol/xrz_sink.h"

namespace zek {

StreamState MychronDownloader::zlib_stream_state(const std::filesystem::path& path) {
  return zek::zlib_stream_state(path);
}

std::optional<std::filesystem::path> MychronDownloader::convert_xrz_to_xrk(
    const std::filesystem::path& xrz) {
  // Inflated block by block into "<name>.xrk.part" and renamed: memory stays flat for any
  // session, and the ".xrk" never exists half-written.
  return report_xrk_conversion(xrz, [&] { return inflate_xrz_to_xrk(xrz); });
}

}  // namespace zek
