// MychronDownloader: destination of a downloaded session.
#include "engine/mychron_downloader.h"
#include "engine/store/dest_path.h"
#include "engine/store/names.h"
#include "engine/support/log_event.h"

namespace zek {

namespace {

// Long driver, vehicle, label or track texts would give a name the file system refuses; the
// user learns why the file's name is not the whole text.
void say_if_shortened(bool shortened, const std::string& name) {
  if (!shortened) return;
  log_line("dest.name_shortened", Tone::warning,
           "File name shortened to fit the file system's limit: " + name);
}

}  // namespace

std::filesystem::path MychronDownloader::build_dest_path(const MychronDevice& device,
                                                          const SessionInfo& session) const {
  DestSettings settings = with_config([](const Json& c) { return DestSettings::from_config(c); });
  bool shortened = false;
  std::filesystem::path dest =
      zek::build_dest_path(tree_root(), settings, device, session, &shortened);
  say_if_shortened(shortened, path_to_utf8(dest.filename()));
  return avoid_foreign_file(dest, downloaded_path(device.ip, session));
}

std::filesystem::path MychronDownloader::_build_dest_path_in(const std::filesystem::path& folder,
                                                             const MychronDevice& device,
                                                             const SessionInfo& session) const {
  DestSettings settings = with_config([](const Json& c) { return DestSettings::from_config(c); });
  bool shortened = false;
  const std::string name =
      descriptor_for(device.kind).file_name(settings, device, session, &shortened);
  say_if_shortened(shortened, name);
  return avoid_foreign_file(folder / path_from_utf8(name),
                            downloaded_path(device.ip, session));
}

}  // namespace zek
