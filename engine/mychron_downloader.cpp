#include "engine/mychron_downloader.h"
#include "engine/store/dest_path.h"

#include "engine/store/names.h"
#include "engine/support/log_event.h"

namespace zek {
namespace {

std::filesystem::path state_file(std::string_view name) {
  return MychronDownloader::zek_appdata_dir() / path_from_utf8(name);
}

}  // namespace

const std::shared_ptr<ConnLog> MychronDownloader::NULL_CONN_LOG =
    std::make_shared<NullConnLog>();

MychronDownloader::MychronDownloader(MychronDownloaderOptions options, Timings t)
    : timings_(t),
      // 1. State folder and file paths; saves start unblocked.
      config_(state_file(options.config_filename)),
      history_(state_file("download_history.json")) {
  for (const DeviceFamily& family : device_families())
    drivers_.push_back(family.make_driver(*this));
  const std::filesystem::path state = zek_appdata_dir();
  // 2-3. Files left in the working folder by old versions, then the configuration.
  _migrate_legacy_files();
  config_.reset(_load_config());
  // 4. Output folder: the caller's, else the configured one (relative to the working folder).
  std::filesystem::path out = options.output_dir ? *options.output_dir
                                                 : path_from_utf8(config_.setting(Settings::output_dir));
  if (out.empty()) out = "downloads";
  std::error_code ec;
  output_dir_ = std::filesystem::absolute(out, ec);
  if (ec) output_dir_ = out;
  std::filesystem::create_directories(output_dir_, ec);
  if (ec) {
    log_line("store.output_folder_failed", Tone::plain,
             "WARNING: cannot create output folder " + path_to_utf8(output_dir_) + ": " +
                 ec.message(),
             0);
  }
  // 5-6. History, then the protocol memory of earlier runs.
  history_.reset(_load_history());
  _seed_detected_types();
  // 7. Connection log.
  conn_log_ = options.conn_log ? std::move(options.conn_log)
                              : std::make_shared<ConnLog>(state / "logs");
}

std::filesystem::path MychronDownloader::output_dir() const {
  std::lock_guard lock(output_dir_mutex_);
  return output_dir_;
}

Result<> MychronDownloader::set_output_dir(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::path target = std::filesystem::absolute(folder, ec);
  if (ec) target = folder;
  // An existing file of that name makes create_directories fail as well as a read-only
  // parent; either way the old folder stays, so the next downloads still have a home.
  std::filesystem::create_directories(target, ec);
  const bool made = !ec;
  if (!made || !std::filesystem::is_directory(target, ec))
    return Failure{FailureKind::os, made ? std::string("not a folder") : ec.message()};
  std::lock_guard lock(output_dir_mutex_);
  output_dir_ = std::move(target);
  return {};
}

DeviceDriver& MychronDownloader::driver_for(DeviceKind kind) const {
  // The drivers were made in the order of the families: the row's place is the driver's.
  const auto families = device_families();
  return *drivers_[static_cast<std::size_t>(&descriptor_for(kind) - families.data())];
}

std::vector<SessionInfo> MychronDownloader::get_device_info_and_listing(MychronDevice& device) {
  mark_busy(device.ip);
  struct ClearBusy {
    MychronDownloader* self;
    std::string ip;
    ~ClearBusy() { self->clear_busy(ip); }
  } clear{this, device.ip};

  device.listing_ok = false;
  return record_listing(device, driver_for(device.kind).list(device));
}

std::vector<SessionInfo> MychronDownloader::get_file_listing(MychronDevice& device) {
  return driver_for(device.kind).list_files(device);
}

Result<std::filesystem::path> MychronDownloader::download_file(
    const MychronDevice& device, SessionInfo& session, const std::filesystem::path& dest,
    const ProgressCallback& progress, const std::function<void()>& on_convert,
    const CancelEvent* cancel_event) {
  try {
    // Held for the whole download whatever the family: a sweep leaves the address alone.
    mark_download_active(device.ip);
    struct ClearMark {
      MychronDownloader* self;
      const std::string& ip;
      ~ClearMark() { self->clear_download_active(ip); }
    } clear{this, device.ip};
    return driver_for(device.kind)
        .download(device, session, dest, progress, on_convert, cancel_event);
  } catch (const NoFreeDestName& e) {
    // Every counter of the name is taken (by files or by downloads in flight): nothing was
    // written, and nothing is overwritten.
    log_line("download.failed", Tone::error, std::string("Download failed: ") + e.what());
    conn_log_->event("download.error", device.ip,
                     {{"err", std::string(failure_type_name(FailureKind::os))},
                      {"detail", std::string(e.what())}});
    return Failure{FailureKind::os, e.what()};
  }
}

Result<> MychronDownloader::set_device_metadata(MychronDevice& device, const Metadata& metadata) {
  return driver_for(device.kind).write_settings(device, metadata);
}

Result<> MychronDownloader::format_memory(MychronDevice& device, std::optional<double> timeout_s) {
  return driver_for(device.kind).format(device, timeout_s.value_or(timings_.format_timeout_s));
}

// No heartbeat or receive thread may outlive the engine they report to.
MychronDownloader::~MychronDownloader() { stop_presence(); }

}  // namespace zek
