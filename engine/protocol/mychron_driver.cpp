// The MyChron dash's driver: the STCP conversations on TCP 2000 that the engine runs
// (protocol/listing_conversation.cpp, transfer_download.cpp, settings_commands.cpp).
#include "engine/mychron_downloader.h"
#include "engine/protocol/device_driver.h"
#include "engine/protocol/stcp.h"

namespace zek {

class MychronDriver final : public DeviceDriver {
 public:
  explicit MychronDriver(MychronDownloader& engine) : engine_(engine) {}

  std::vector<SessionInfo> list(MychronDevice& device) override {
    const bool first_legacy = DEVICE_INFO_LEGACY_FIRST;
    std::vector<SessionInfo> sessions = engine_._listing_conversation(device, first_legacy);
    // Some dashes answer one device-info layout with an echo only and list after the other.
    if (sessions.empty() && !device.listing_ok &&
        device.last_error.rfind("could not find CSV header", 0) == 0) {
      engine_.conn_log()->event("listing.retry_layout", device.ip,
                                {{"first", first_legacy ? "legacy" : "rs3"}});
      return engine_._listing_conversation(device, !first_legacy);
    }
    return sessions;
  }

  std::vector<SessionInfo> list_files(MychronDevice& device) override {
    return engine_._file_listing_conversation(device);
  }

  Result<std::filesystem::path> download(const MychronDevice& device, SessionInfo& session,
                                         const std::filesystem::path& dest,
                                         const ProgressCallback& progress,
                                         const std::function<void()>& on_convert,
                                         const CancelEvent* cancel_event) override {
    return engine_._download_from_dash(device, session, dest, progress, on_convert,
                                       cancel_event);
  }

  Result<> write_settings(MychronDevice& device, const Metadata& metadata) override {
    return engine_._write_dash_settings(device, metadata);
  }

  Result<> format(MychronDevice& device, double timeout_s) override {
    return engine_._format_dash(device, timeout_s);
  }

 private:
  MychronDownloader& engine_;
};

std::unique_ptr<DeviceDriver> make_mychron_driver(MychronDownloader& engine) {
  return std::make_unique<MychronDriver>(engine);
}

}  // namespace zek
