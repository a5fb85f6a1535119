// The MyChron dash's driver: the conversations are mychron/'s DashDriver; this side holds
// what the engine owns around them (the history's claim on a destination, the registry's
// per-address knowledge, the identity rules) and turns the driver's words into the engine's
// connection log and log events.
#include "engine/mychron_downloader.h"
#include "engine/protocol/dash_log_sink.h"
#include "engine/protocol/device_driver.h"
#include "engine/store/dest_path.h"
#include "engine/support/text.h"
#include "mychron/dash_driver.h"
#include "mychron/listing_parse.h"

namespace zek {
namespace {

// The generation each dash reported last lives in the registry, which the window reads too.
class RegistryGenerations final : public DashMemory {
 public:
  // Holds only a reference, so what one call notes is there for the next, although a new object is
  // made for each call.
  explicit RegistryGenerations(DeviceRegistry& registry) : registry_(registry) {}
  std::optional<int> generation(const std::string& ip) const override {
    return registry_.stcp_version(ip);
  }
  void note_generation(const std::string& ip, int generation) override {
    registry_.set_stcp_version(ip, generation);
  }

 private:
  DeviceRegistry& registry_;
};

// Copies the values field by field, so a timing added to the engine reaches the dash conversations
// only once it is copied here too.
DashTimings dash_timings(const Timings& t) {
  DashTimings d;
  d.socket_timeout_s = t.socket_timeout_s;
  d.handshake_timeout_s = t.handshake_timeout_s;
  d.v25_dead_window_s = t.v25_dead_window_s;
  d.listing_connect_timeout_s = t.listing_connect_timeout_s;
  d.listing_handshake_timeout_s = t.listing_handshake_timeout_s;
  d.listing_reply_window_s = t.listing_reply_window_s;
  d.listing_table_window_s = t.listing_table_window_s;
  d.listing_table_grace_s = t.listing_table_grace_s;
  d.file_listing_reply_window_s = t.file_listing_reply_window_s;
  d.file_listing_header_window_s = t.file_listing_header_window_s;
  d.file_listing_table_window_s = t.file_listing_table_window_s;
  d.file_listing_fallback_window_s = t.file_listing_fallback_window_s;
  d.file_info_timeout_s = t.file_info_timeout_s;
  d.file_info_trailer_timeout_s = t.file_info_trailer_timeout_s;
  d.chunk_timeout_s = t.chunk_timeout_s;
  d.transfer_grace_s = t.transfer_grace_s;
  d.transfer_min_bytes_per_s = t.transfer_min_bytes_per_s;
  d.publish_retry_pause_s = t.publish_retry_pause_s;
  d.settings_reply_timeout_s = t.settings_reply_timeout_s;
  d.format_completion_min_s = t.format_completion_min_s;
  return d;
}

std::vector<SessionInfo> sessions_of(const std::vector<DashSession>& listed) {
  std::vector<SessionInfo> out;
  out.reserve(listed.size());
  for (const DashSession& s : listed) out.push_back(SessionInfo::from_listed(s));
  return out;
}

// Turns the stage a download has reached into the failure class to report if it goes no further.
// Reaching done gives none, which clears the class after a complete download.
DownloadFailure failure_class(DashStage stage) {
  switch (stage) {
    case DashStage::connect:
      return DownloadFailure::connect;
    case DashStage::handshake:
      return DownloadFailure::handshake;
    case DashStage::transfer:
      return DownloadFailure::transfer;
    case DashStage::done:
      return DownloadFailure::none;
  }
  return DownloadFailure::error;  // not reached: every stage is listed above
}

}  // namespace

// Keeps no state between calls beyond the engine reference; what has to last goes into the
// registry or the caller's device.
class MychronDriver final : public DeviceDriver {
  // A driver for one call, with the timings of the moment (tests set them before any call).
  template <class F>
  auto with_dash(F&& f) {
    // The log and the generations are declared before the driver that is given them, so they are
    // destroyed after it. The result of f is returned by value and must not refer to any of the
    // three.
    EngineDashLog log(*engine_.conn_log());
    RegistryGenerations generations(engine_.registry());
    const DashDriver dash(dash_timings(engine_.timings()), log, generations);
    return f(dash);
  }

 public:
  explicit MychronDriver(MychronDownloader& engine) : engine_(engine) {}

  Result<Listing> list(MychronDevice& device) override;
  std::vector<SessionInfo> list_files(MychronDevice& device) override;
  Result<std::filesystem::path> download(const MychronDevice& device, SessionInfo& session,
                                         const std::filesystem::path& dest,
                                         const ProgressCallback& progress,
                                         const std::function<void()>& on_convert,
                                         const CancelEvent* cancel_event) override;

  // The device takes the new metadata only after the dash's driver reports success, so a failed
  // write leaves the device's earlier settings in place.
  Result<> write_settings(MychronDevice& device, const Metadata& metadata) override {
    Result<> written =
        with_dash([&](const DashDriver& dash) { return dash.write_settings(device.ip, metadata); });
    if (written) device.metadata = metadata;
    return written;
  }

  Result<> format(MychronDevice& device, double timeout_s) override {
    return with_dash([&](const DashDriver& dash) { return dash.format(device.ip, timeout_s); });
  }

 private:
  MychronDownloader& engine_;
};

// The hooks update the device while the conversation runs; sessions, names and metadata are filled
// in only after it succeeds. A listing that fails after a reply therefore leaves connected true
// and the earlier sessions untouched.
Result<Listing> MychronDriver::list(MychronDevice& device) {
  const std::string& ip = device.ip;
  DashListingHooks hooks;
  hooks.on_reply = [&device] { device.connected = true; };
  // Capturing the address by reference is sound because with_dash runs the conversation to its end
  // before this method returns.
  hooks.on_live_names = [this, &ip](const std::string& live_device,
                                    const std::string& live_driver) {
    // Exceptions are caught inside the hook, so trouble with the identity records does not unwind
    // through the dash conversation and lose the listing.
    try {
      engine_.reconcile_device_identity_by_name(
          ip, live_device, live_driver,
          [this](const std::string& a) { return engine_.address_answers(a); });
    } catch (const std::exception& e) {
      engine_.conn_log()->event("device.ip_change_error", ip,
                                {{"error", std::string(e.what()).substr(0, 80)}});
    }
  };
  Result<DashListing> listed =
      with_dash([&](const DashDriver& dash) { return dash.list(ip, hooks); });
  if (!listed) return listed.failure();
  const DashListing& listing = listed.value();
  Listing out;
  // The first layout's reason stays the listing's word, as the dash's second answer adds none.
  out.note = listing.first_layout_failure;
  out.sessions = sessions_of(listing.sessions);
  // Has to follow the assignment of the first layout's reason: when no session is left, the
  // explanation drawn from the number of files seen replaces it.
  if (out.sessions.empty()) out.note = no_sessions_reason(listing.files_seen);
  device.sessions = out.sessions;
  // Works on the dash's own rows, not the converted ones, and passes the current names in before
  // replacing them, driver first.
  std::tie(device.driver_name, device.device_name) =
      derive_device_names(listing.sessions, device.driver_name, device.device_name,
                          listing.live_device, listing.live_driver);
  // An empty listing has no front row to read, so the device keeps its earlier metadata.
  if (!listing.sessions.empty())
    device.metadata =
        listing_metadata(listing.sessions.front(), listing.live_device, listing.live_driver);
  return out;
}

// No value means the listing failed, and the device keeps its sessions. An empty list is a valid
// answer and replaces them with none.
std::vector<SessionInfo> MychronDriver::list_files(MychronDevice& device) {
  std::optional<std::vector<DashSession>> listed =
      with_dash([&](const DashDriver& dash) { return dash.list_files(device.ip); });
  if (!listed) return {};
  device.sessions = sessions_of(*listed);
  return device.sessions;
}

// Claims a destination, runs the transfer with hooks that feed the registry and the caller, then
// settles the failure class. The claim lasts until the method returns, so the name stays reserved
// throughout, and the file may land on another path than dest.
Result<std::filesystem::path> MychronDriver::download(const MychronDevice& device,
                                                      SessionInfo& session,
                                                      const std::filesystem::path& dest,
                                                      const ProgressCallback& progress,
                                                      const std::function<void()>& on_convert,
                                                      const CancelEvent* cancel_event) {
  const std::string& ip = device.ip;
  // Another download may be writing this very name (an alike dash's session): this one then
  // goes to the next free "name (N)".
  const DestClaim claim(dest, engine_.downloaded_path(ip, session));
  DeviceRegistry& registry = engine_.registry();
  // The starting class, for a download that ends before the driver reports a stage; it also
  // replaces what an earlier download from this address left behind.
  registry.set_last_failure(ip, DownloadFailure::connect);

  DashDownloadHooks hooks;
  hooks.progress = progress;
  hooks.on_convert = on_convert;
  // Each stage overwrites the class, so the registry holds how far the download got at any moment.
  hooks.on_stage = [&](DashStage stage) { registry.set_last_failure(ip, failure_class(stage)); };
  // Without a cancel event both hooks stay unset. With one, pauses wait on the event itself rather
  // than in a plain sleep.
  if (cancel_event) {
    hooks.cancelled = [cancel_event] { return cancel_event->is_set(); };
    hooks.pause = [cancel_event](double seconds) { return cancel_event->wait_for(seconds); };
  }
  // Putting the file in place goes through the engine's own replace step, not a direct rename by
  // the driver.
  hooks.replace = [this](const std::filesystem::path& from, const std::filesystem::path& to) {
    return engine_.replace_over(from, to);
  };
  // Filed into a team folder: the sync sees each session once, complete and labelled.
  if (engine_.team_root()) hooks.filed_label = trim(engine_.setting(Settings::session_name));
  const DashFile file{session.filename, session.filepath, session.size};
  // The driver writes to the claimed path, not to dest. As an example of the classes below, a
  // cancel during the transfer keeps transfer, while a permission failure at the same point
  // becomes filelock, and other failures become error.
  Result<std::filesystem::path> outcome = with_dash(
      [&](const DashDriver& dash) { return dash.download(ip, file, claim.path(), hooks); });
  // A handshake that failed and a step that stopped keep the class of the step reached.
  if (!outcome && outcome.failure().kind != FailureKind::stopped &&
      outcome.failure().kind != FailureKind::handshake)
    registry.set_last_failure(ip, outcome.failure().kind == FailureKind::permission
                                      ? DownloadFailure::filelock
                                      : DownloadFailure::error);
  return outcome;
}

// The driver keeps a reference to the engine, so the engine has to outlive it.
std::unique_ptr<DeviceDriver> make_mychron_driver(MychronDownloader& engine) {
  return std::make_unique<MychronDriver>(engine);
}

}  // namespace zek
