// MychronDownloader: the listing of a UNIGO ONE lap timer, through its driver. The unit has
// no names and no lap times in its file list, so the driver's rows are completed here.
#include "engine/mychron_downloader.h"
#include "engine/support/console.h"

namespace zek {

std::vector<SessionInfo> MychronDownloader::_list_unigo_sessions(MychronDevice& device) {
  const std::string& ip = device.ip;
  std::vector<unigo::UnigoRow> rows;
  try {
    rows = unigo_driver_->list_session_rows(ip);
  } catch (const std::exception& e) {
    device.last_error = std::string("UNIGO listing failed: ") + e.what();
    device.connected = false;
    return {};
  }
  std::vector<SessionInfo> sessions;
  for (auto& row : rows) {
    row["device_type"] = "unigo";
    if (auto s = SessionInfo::from_row(row)) sessions.push_back(std::move(*s));
  }
  device.sessions = sessions;
  device.connected = true;
  device.last_error.clear();
  if (unigo::is_placeholder_name(device.driver_name, ip)) {
    std::string driver = unigo::first_driver_in_rows(rows);
    if (!driver.empty()) device.driver_name = driver;
  }

  // Best laps are only in the files themselves: read each new file's head once per run.
  std::vector<const SessionInfo*> missing;
  for (const SessionInfo& s : sessions)
    if (!registry_.best_lap({ip, s.filename, s.size})) missing.push_back(&s);
  if (!missing.empty()) {
    const std::size_t count = missing.size();
    console::line("Reading lap times from " + std::to_string(count) + " UNIGO session(s)\xe2\x80\xa6");
    std::size_t done = 0;
    for (const SessionInfo* s : missing) {
      const unigo::UniBestLap lap = unigo_driver_->quick_best_lap(ip, s->filename);
      registry_.set_best_lap({ip, s->filename, s->size}, {lap.best_lap_ms, lap.lap_count});
      ++done;
      if (done % 5 == 0 || done == count)
        console::line("Lap times: " + std::to_string(done) + "/" + std::to_string(count));
    }
  }
  for (SessionInfo& s : sessions) {
    auto cached = registry_.best_lap({ip, s.filename, s.size});
    if (!cached) continue;
    if (cached->first) s.best_time = std::to_string(*cached->first);
    s.num_laps = cached->second;
  }
  device.sessions = sessions;
  device.listing_ok = true;
  return sessions;
}

}  // namespace zek
