// MychronDownloader: destination of a downloaded session.
#include "engine/mychron_downloader.h"
#include "engine/store/dest_path.h"
#include "engine/store/names.h"

namespace zek {

std::filesystem::path MychronDownloader::_build_dest_path(const MychronDevice& device,
                                                          const SessionInfo& session) const {
  DestSettings settings = with_config([](const Json& c) { return DestSettings::from_config(c); });
  std::filesystem::path dest = build_dest_path(output_dir(), settings, device, session);
  return avoid_foreign_file(dest, _downloaded_path(device.ip, session.filename));
}

std::filesystem::path MychronDownloader::_build_dest_path_in(const std::filesystem::path& folder,
                                                             const MychronDevice& device,
                                                             const SessionInfo& session) const {
  DestSettings settings = with_config([](const Json& c) { return DestSettings::from_config(c); });
  const std::string name = device.device_type == "unigo"
                               ? unigo_file_name(settings, device, session)
                               : mychron_file_name(settings, device, session);
  return avoid_foreign_file(folder / path_from_utf8(name),
                            _downloaded_path(device.ip, session.filename));
}

}  // namespace zek
