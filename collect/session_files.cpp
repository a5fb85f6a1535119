/*
 * Hands the conversion to MychronDownloader, so callers do not include the engine header.
 */
#include "collect/session_files.h"

#include "engine/mychron_downloader.h"

namespace zek {

std::optional<std::filesystem::path> convert_session_file(const std::filesystem::path& xrz) {
  return MychronDownloader::convert_xrz_to_xrk(xrz);
}

}  // namespace zek
