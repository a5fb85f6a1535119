#pragma once

// One driver per device family behind one small interface: what the engine can do with a
// device (list its sessions, copy one, write its settings, erase it). The façade picks the
// driver once from the device's DeviceKind; nothing past that choice asks which family it is.
//
// Drivers keep no state of their own: the busy marks, the history and the device registry
// stay with the engine that owns them, and a driver reaches them through it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/protocol/records.h"
#include "engine/support/result.h"
#include "engine/store/retries.h"

namespace zek {

class MychronDownloader;

// What a listing read.
struct Listing {
  std::vector<SessionInfo> sessions;
  // The text the record's last_error takes after this listing (why it holds no session, or
  // what an earlier try said); absent: the record keeps the text it had.
  std::optional<std::string> note;
};

// The record after a listing: a failure's message becomes its last_error, a success sets
// listing_ok (and the note). The sessions, or none on a failure.
std::vector<SessionInfo> record_listing(MychronDevice& device, Result<Listing> listed);

class DeviceDriver {
 public:
  // (bytes received so far, listed size)
  using ProgressCallback = std::function<void(std::int64_t received, std::int64_t total)>;

  virtual ~DeviceDriver() = default;

  // The listing every window path uses. Fills connected, sessions, names and metadata; a
  // failure's message is the reason a user reads. Never raises for network failures. The
  // caller holds the busy mark.
  virtual Result<Listing> list(MychronDevice& device) = 0;
  // The older listing with longer windows: sets only `sessions`.
  virtual std::vector<SessionInfo> list_files(MychronDevice& device) = 0;
  // Copies one session to `dest`; see MychronDownloader::download_file. The caller holds
  // the download mark.
  virtual Result<std::filesystem::path> download(const MychronDevice& device, SessionInfo& session,
                                                 const std::filesystem::path& dest,
                                                 const ProgressCallback& progress,
                                                 const std::function<void()>& on_convert,
                                                 const CancelEvent* cancel_event) = 0;
  // Writes all seven settings.
  virtual Result<> write_settings(MychronDevice& device, const Metadata& metadata) = 0;
  // Erases every session.
  virtual Result<> format(MychronDevice& device, double timeout_s) = 0;
};

// The MyChron dash: STCP conversations on TCP 2000.
std::unique_ptr<DeviceDriver> make_mychron_driver(MychronDownloader& engine);
// The UNIGO ONE lap timer, over unigo::UnigoDriver (HTTP).
std::unique_ptr<DeviceDriver> make_unigo_one_driver(MychronDownloader& engine);

}  // namespace zek
