// The UNIGO ONE lap timer's driver, over unigo::UnigoDriver (HTTP). The unit has no names
// and no lap times in its file list, so the driver's rows are completed here; its best lap
// is only known once its file is read, so a download's final name is built after the
// transfer, in the folder the transfer started in (the output folder may have changed
// meanwhile).
#include <fmt/format.h>

#include "engine/mychron_downloader.h"
#include "engine/protocol/device_driver.h"
#include "engine/protocol/device_kind.h"
#include "engine/store/dest_path.h"
#include "engine/store/names.h"
#include "engine/support/log_event.h"

namespace zek {

class UnigoOneDriver final : public DeviceDriver {
 public:
  explicit UnigoOneDriver(MychronDownloader& engine) : engine_(engine) {}

  Result<Listing> list(MychronDevice& device) override;

  // The unit has one listing only.
  std::vector<SessionInfo> list_files(MychronDevice& device) override {
    return record_listing(device, list(device));
  }

  Result<std::filesystem::path> download(const MychronDevice& device, SessionInfo& session,
                                         const std::filesystem::path& dest,
                                         const ProgressCallback& progress,
                                         const std::function<void()>& on_convert,
                                         const CancelEvent* cancel_event) override;

  // The unit has no settings or format conversation of its own: its row names the family
  // whose conversations it is handed.
  Result<> write_settings(MychronDevice& device, const Metadata& metadata) override {
    return settings_driver().write_settings(device, metadata);
  }
  Result<> format(MychronDevice& device, double timeout_s) override {
    return settings_driver().format(device, timeout_s);
  }

 private:
  void fill_best_laps(const std::string& ip, std::vector<SessionInfo>& sessions);
  DeviceDriver& settings_driver() const {
    return engine_.driver_for(settings_family_of(DeviceKind::unigo));
  }

  MychronDownloader& engine_;
};

Result<Listing> UnigoOneDriver::list(MychronDevice& device) {
  const std::string& ip = device.ip;
  std::vector<unigo::UnigoRow> rows;
  try {
    rows = engine_.unigo_driver()->list_session_rows(ip);
  } catch (const std::exception& e) {
    device.connected = false;
    return Failure{FailureKind::unexpected, std::string("UNIGO listing failed: ") + e.what()};
  }
  std::vector<SessionInfo> sessions;
  for (auto& row : rows) {
    row["device_type"] = std::string(device_kind_word(DeviceKind::unigo));
    if (auto s = SessionInfo::from_row(row)) sessions.push_back(std::move(*s));
  }
  device.sessions = sessions;
  device.connected = true;
  if (unigo::is_placeholder_name(device.driver_name, ip)) {
    std::string driver = unigo::first_driver_in_rows(rows);
    if (!driver.empty()) device.driver_name = driver;
  }
  fill_best_laps(ip, sessions);
  device.sessions = sessions;
  return Listing{sessions, std::string()};
}

// Best laps are only in the files themselves: read each new file's head once per run.
void UnigoOneDriver::fill_best_laps(const std::string& ip, std::vector<SessionInfo>& sessions) {
  DeviceRegistry& registry = engine_.registry();
  std::vector<const SessionInfo*> missing;
  for (const SessionInfo& s : sessions)
    if (!registry.best_lap({ip, s.filename, s.size})) missing.push_back(&s);
  if (!missing.empty()) {
    const std::size_t count = missing.size();
    log_line("unigo.lap_times_start", Tone::plain,
             fmt::format("Reading lap times from {} UNIGO session(s)\xe2\x80\xa6", count));
    std::size_t done = 0;
    for (const SessionInfo* s : missing) {
      const unigo::UniBestLap lap = engine_.unigo_driver()->quick_best_lap(ip, s->filename);
      registry.set_best_lap({ip, s->filename, s->size}, {lap.best_lap_ms, lap.lap_count});
      ++done;
      if (done % 5 == 0 || done == count)
        log_line("unigo.lap_times", Tone::plain, fmt::format("Lap times: {}/{}", done, count));
    }
  }
  for (SessionInfo& s : sessions) {
    auto cached = registry.best_lap({ip, s.filename, s.size});
    if (!cached) continue;
    if (cached->first) s.best_time = std::to_string(*cached->first);
    s.num_laps = cached->second;
  }
}

Result<std::filesystem::path> UnigoOneDriver::download(const MychronDevice& device,
                                                       SessionInfo& session,
                                                       const std::filesystem::path& dest,
                                                       const ProgressCallback& progress,
                                                       const std::function<void()>&,
                                                       const CancelEvent* cancel_event) {
  const std::string& ip = device.ip;
  // The staging file takes the destination's own (sanitised) name, never the name the unit
  // listed: a listed name must not choose where a file lands. Two alike lap timers give the
  // same name, so the name is claimed: the other download stages under "name (2)".
  const DestClaim staged(dest, engine_.downloaded_path(ip, session));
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
    // The listed size bounds the body: a unit streaming on past it fails the download.
    ok = engine_.unigo_driver()->download(ip, session.filename, staging, relay, cancelled,
                                          session.size);
  } catch (const std::exception&) {
    ok = false;
  }
  if (!ok) {
    drop_staging();
    return Failure{FailureKind::stopped, {}};
  }
  try {
    // Read record by record from the disk, never whole into memory.
    if (std::error_code ec; !std::filesystem::is_regular_file(staging, ec))
      throw std::runtime_error("cannot read " + path_to_utf8(staging));
    const unigo::UniBestLap lap = engine_.unigo_driver()->best_lap_for_path(staging);
    if (lap.best_lap_ms) session.best_time = std::to_string(*lap.best_lap_ms);
    session.num_laps = lap.lap_count;

    // The final name is chosen afresh and claimed as well, held until the file is in place:
    // an alike unit's download may be choosing the same name right now.
    const DestClaim filed(engine_._build_dest_path_in(dest.parent_path(), device, session),
                          engine_.downloaded_path(ip, session), &staged);
    const std::filesystem::path& final_path = filed.path();
    if (final_path.has_parent_path()) std::filesystem::create_directories(final_path.parent_path());
    if (auto s = engine_.replace_over(staging, final_path); !s) throw std::runtime_error(s.error);
    engine_.mark_downloaded(ip, session, final_path, &device);
    return final_path;
  } catch (const std::exception& e) {
    log_line("download.failed", Tone::error, std::string("Download failed: ") + e.what());
    drop_staging();
    return Failure{FailureKind::unexpected, e.what()};
  }
}

std::unique_ptr<DeviceDriver> make_unigo_one_driver(MychronDownloader& engine) {
  return std::make_unique<UnigoOneDriver>(engine);
}

}  // namespace zek
