// MychronDownloader: judging a downloaded stream and turning the ".xrz" into the ".xrk".
#include "engine/mychron_downloader.h"
#include "engine/protocol/xrk.h"
#include "engine/store/names.h"
#include "engine/support/console.h"

namespace zek {

StreamState MychronDownloader::_zlib_stream_state(const std::filesystem::path& path) {
  return zlib_stream_state(path);
}

std::optional<std::filesystem::path> MychronDownloader::_convert_xrz_to_xrk(
    const std::filesystem::path& xrz) {
  try {
    // Inflated block by block into "<name>.xrk.part" and renamed: memory stays flat for any
    // session, and the ".xrk" never exists half-written.
    const std::filesystem::path xrk = inflate_xrz_to_xrk(xrz);
    console::print("   \xe2\x86\x92 Converted to XRK: " + path_to_utf8(xrk.filename()));
    std::filesystem::remove(xrz);
    console::print("   \xe2\x86\x92 Removed source XRZ: " + path_to_utf8(xrz.filename()));
    return xrk;
  } catch (const std::exception& e) {
    console::line(warning(std::string("XRZ\xe2\x86\x92XRK conversion failed: ") + e.what()));
    return std::nullopt;
  }
}

}  // namespace zek
