// MychronDownloader: a UNIGO ONE session through the lap-timer driver. The unit's best lap
// is only known once its file is read, so the final name is built after the transfer, in
// the folder the transfer started in (the output folder may have changed meanwhile).
#include <fstream>
#include <iterator>

#include "engine/mychron_downloader.h"
#include "engine/store/dest_path.h"
#include "engine/store/names.h"
#include "engine/support/console.h"

namespace zek {

Result<std::filesystem::path> MychronDownloader::_download_unigo(
    const MychronDevice& device, SessionInfo& session, const std::filesystem::path& dest,
    const ProgressCallback& progress, const CancelEvent* cancel_event) {
  const std::string& ip = device.ip;
  _mark_download_active(ip);
  struct Clear {
    MychronDownloader* self;
    const std::string& ip;
    ~Clear() { self->_clear_download_active(ip); }
  } clear{this, ip};

  // The staging file takes the destination's own (sanitised) name, never the name the unit
  // listed: a listed name must not choose where a file lands. Two alike lap timers give the
  // same name, so the name is claimed: the other download stages under "name (2)".
  const DestClaim staged(dest, _downloaded_path(ip, session.filename));
  std::filesystem::path staging = staged.path();
  staging += ".part";
  auto drop_staging = [&] {
    std::error_code ec;
    std::filesystem::remove(staging, ec);
  };

  unigo::UnigoProgress relay;
  if (progress) {
    relay = [&](std::int64_t received, std::int64_t total) {
      progress(received, total > 0 ? total : session.size);
    };
  }
  bool ok = false;
  try {
    unigo::UnigoCancelled cancelled;
    if (cancel_event) cancelled = [cancel_event] { return cancel_event->is_set(); };
    ok = unigo_driver_->download(ip, session.filename, staging, relay, cancelled);
  } catch (const std::exception&) {
    ok = false;
  }
  if (!ok) {
    drop_staging();
    return Failure{FailureKind::stopped, {}};
  }
  try {
    Bytes data;
    {
      std::ifstream in(staging, std::ios::binary);
      if (!in) throw std::runtime_error("cannot read " + path_to_utf8(staging));
      data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const unigo::UniBestLap lap = unigo_driver_->best_lap_for_file(data);
    if (lap.best_lap_ms) session.best_time = std::to_string(*lap.best_lap_ms);
    session.num_laps = lap.lap_count;

    // The final name is chosen afresh and claimed as well, held until the file is in place:
    // an alike unit's download may be choosing the same name right now.
    const DestClaim filed(_build_dest_path_in(dest.parent_path(), device, session),
                          _downloaded_path(ip, session.filename), &staged);
    const std::filesystem::path& final_path = filed.path();
    if (final_path.has_parent_path()) std::filesystem::create_directories(final_path.parent_path());
    if (auto s = _replace_file(staging, final_path); !s) throw std::runtime_error(s.error);
    _mark_downloaded(ip, session.filename, final_path);
    return final_path;
  } catch (const std::exception& e) {
    console::line(error(std::string("Download failed: ") + e.what()));
    drop_staging();
    return Failure{FailureKind::unexpected, e.what()};
  }
}

}  // namespace zek
