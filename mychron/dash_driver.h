#pragma once

// The MyChron dash's conversations on TCP 2000: listing, download, settings and format.
// The driver is handed what it needs by whoever runs it (the way to connect, the time
// limits, where its words go, and what is remembered per address) and knows nothing of
// the program around it. It keeps no state between calls: make one where it is needed.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "mychron/dash_log.h"
#include "mychron/dash_records.h"
#include "mychron/dash_timings.h"
#include "platform/atomic_file.h"
#include "platform/result.h"
#include "platform/tcp_socket.h"

namespace zek {

// Opens a connection to a dash's protocol port within the timeout.
using DashConnector =
    std::function<Result<platform::TcpStream>(const std::string& ip, double timeout_s)>;

// What is remembered per address between conversations: the protocol generation the
// dash's last handshake reported (a generation-25 dash refuses handshakes for a while after
// a conversation ends).
class DashMemory {
 public:
  virtual ~DashMemory() = default;
  virtual std::optional<int> generation(const std::string& ip) const = 0;
  virtual void note_generation(const std::string& ip, int generation) = 0;
};

// What a listing read from the dash.
struct DashListing {
  std::vector<DashSession> sessions;    // readable ".xrz" rows, in the dash's order
  std::vector<std::string> files_seen;  // per row, the first value that looks like a file
  // The dash's current names, from the settings it sent before the table; empty when absent.
  std::string live_device;
  std::string live_driver;
  // When the first device-info layout was answered with an echo only and the other one
  // listed: the first one's reason.
  std::optional<std::string> first_layout_failure;
};

// Told while a listing runs, in the conversation's order.
struct DashListingHooks {
  // The dash sent a table reply: it talks, whatever the table holds.
  std::function<void()> on_reply;
  // The dash's current names came before the table (either may be empty).
  std::function<void(const std::string& device, const std::string& driver)> on_live_names;
};

// The step a download has reached: a failure is classed by it.
enum class DashStage { connect, handshake, transfer, done };

// The session a download asks for.
struct DashFile {
  std::string filename;   // for the log
  std::string filepath;   // the path the request names on the dash
  std::int64_t size = 0;  // as listed
};

struct DashDownloadHooks {
  // (bytes received so far, listed size)
  std::function<void(std::int64_t received, std::int64_t total)> progress;
  // Called once the transfer is in, before the conversion; its failure is ignored.
  std::function<void()> on_convert;
  std::function<void(DashStage)> on_stage;
  // Whether the user stopped the download; empty: never.
  std::function<bool()> cancelled;
  // Pauses; true when stopped meanwhile. Empty: a plain sleep.
  std::function<bool(double seconds)> pause;
  // Moves the finished file over its destination; empty: platform::replace_file.
  std::function<platform::FileStatus(const std::filesystem::path& from,
                                     const std::filesystem::path& to)>
      replace;
  // Filing into a folder a folder sync watches: when set, the ".xrk" takes its final name
  // only once complete and stamped with this session label (none when empty), and the
  // ".xrz" takes its name only when the conversion failed, so the sync sees one complete
  // file per session and never a rewrite.
  std::optional<std::string> filed_label;
};

class DashDriver {
 public:
  // An empty connector connects over TCP.
  DashDriver(DashTimings timings, DashLog& log, DashMemory& memory, DashConnector connect = {});

  // The listing every window path uses: the legacy device-info layout, then the other one
  // when the dash answered with an echo only. The failure's message is the reason a user
  // reads; socket failures keep their kind.
  Result<DashListing> list(const std::string& ip, const DashListingHooks& hooks = {}) const;
  // The older listing with longer windows; absent when it read no table.
  std::optional<std::vector<DashSession>> list_files(const std::string& ip) const;
  // The (device, driver) names the dash shows now, from the settings envelope of a listing
  // conversation: how a settings write is read back. Waits out a generation-25 dash's dead
  // window once. A failure when the dash could not be asked, or showed no names.
  Result<std::pair<std::string, std::string>> read_names(const std::string& ip) const;

  // Copies one session to `target` (an ".xrz" path) and converts it. The ".xrk" path, the
  // ".xrz" path when only the conversion failed, or the failure. A `handshake` failure (the
  // dash connected but never took the handshake) and a `stopped` one were said by the step
  // itself; any other one is said here. Never raises.
  Result<std::filesystem::path> download(const std::string& ip, const DashFile& file,
                                         const std::filesystem::path& target,
                                         const DashDownloadHooks& hooks = {}) const;

  // Writes all seven settings (missing keys are cleared on the dash). Done only when the
  // dash answered the edit (or held the line until the reply's window ran out) and a
  // read-back of its names shows the device and driver names written.
  Result<> write_settings(const std::string& ip, const Metadata& metadata) const;
  // Erases every session; `timeout_s` bounds the wait for the erase to finish.
  Result<> format(const std::string& ip, double timeout_s) const;

 private:
  Result<DashListing> list_once(const std::string& ip, bool legacy,
                                const DashListingHooks& hooks) const;
  Result<> confirm_names(const std::string& ip, const Metadata& written) const;
  Result<platform::TcpStream> connect(const std::string& ip, double timeout_s) const;
  void note_generation(const std::string& ip, std::optional<int> generation) const;

  DashTimings timings_;
  DashLog& log_;
  DashMemory& memory_;
  DashConnector connect_;

  friend class DashDownload;
};

}  // namespace zek
