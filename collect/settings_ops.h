#pragma once

// Dash settings and format as operations without dialogs: the Manage device load and save,
// Change vehicle, Format one and Format All, the partial write over the dash's current
// settings and the flush of an edit queued while the dash was unreachable. Every
// conversation holds the dash's lock, except the flush, which runs inside the caller's.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "collect/dash_network.h"
#include "collect/events.h"
#include "collect/settings_rules.h"
#include "engine/support/result.h"

namespace zek {

class Collector;
class MychronDownloader;

// What a Manage device load gave: the settings (absent: Save must stay disabled) and a note.
struct SettingsLoad {
  std::optional<Metadata> settings;
  std::string note;
  std::string status_text;  // the dialog's status line
};

// The outcome of a user operation, with the texts a front end shows.
struct OpResult {
  bool ok = false;
  std::string detail;
  std::string status_text;  // status bar or dialog line
  std::string status_color;
  bool queued = false;  // the edit waits for the next listing
  bool unconfirmed = false;  // ... because the dash did not show it kept the edit
};

// How a settings write went: written, with the write's words, or its failure and words.
// FailureKind::unconfirmed: the dash was reached but did not show that it kept the edit (it
// hung up before answering, or its names read back unchanged); such a write is not done and
// is queued like one for a dash that did not answer.
using WriteOutcome = Result<std::string>;
// The words of a write, done or not.
std::string write_words(const WriteOutcome& w);
bool write_unconfirmed(const WriteOutcome& w);

// How an edit of some settings went: written over the dash's current ones, or (the dash did
// not answer, or did not show it kept the edit) queued for its next listing.
struct EditOutcome {
  WriteOutcome write = Failure{};  // the write itself: its words, or why it did not happen
  Metadata pending;  // when not written: everything that now waits for the dash

  bool written() const { return write.ok(); }
  bool unconfirmed() const { return write_unconfirmed(write); }
  std::string reason() const { return write_words(write); }
};

struct FormatOutcome {
  std::string ip;
  std::string friendly;
  // The format's words when the dash was erased, else its failure; sessions still listed
  // after it are FailureKind::unconfirmed (the dash heard the format but kept them).
  Result<std::string> verdict = Failure{};
  // Sessions left after the format, when counted: any left means the format failed.
  std::optional<int> remaining;

  bool ok() const { return verdict.ok(); }
  std::string detail() const { return verdict ? *verdict : verdict.failure().message; }
};

// What a format would erase, for the confirmation: the dash's listed sessions and how many
// of them the history does not hold (they would be lost for good).
struct FormatPreview {
  std::string ip;
  std::string friendly;
  bool online = true;
  int sessions = 0;
  int not_downloaded = 0;
  bool listed = false;  // false: the dash could not be listed, the counts are unknown
};

class SettingsOps {
 public:
  SettingsOps(Collector& collector, MychronDownloader& engine, DashNetwork& network,
              std::shared_ptr<CollectorEvents> events);

  // ---- Rules over the configuration and this run's writes --------------------------------
  // The dash's family: its Setup record's, else what a probe detected, else a MyChron.
  DeviceKind device_kind(const std::string& ip) const;
  // The vehicle the dash is believed to carry: a queued edit, this run's write, the Setup
  // record; empty when none is known.
  std::string current_vehicle(const std::string& ip) const;
  std::optional<Metadata> last_saved(const std::string& ip) const;
  // Saves the configuration; a failed save is a console line, never an error.
  void save_config();

  // ---- Caller holds the dash's lock ------------------------------------------------------
  // Writes an edit queued while the dash was away, after its good listing.
  void flush_pending_metadata(const MychronDevice& device);

  // ---- Operations (take the dash's lock themselves; run them off the window thread) ------
  // Writes only these settings when the dash answers a ping, over its current ones. Gives
  // (written, reason); nothing is queued or recorded here.
  WriteOutcome write_partial(const std::string& ip, const Metadata& partial);

  // Writes only these settings when the dash answers, else queues them for its next listing;
  // a written key also drops an older queued value of it. Logs nothing: the caller reports.
  EditOutcome write_or_queue(const std::string& ip, const Metadata& edit);

  // ---- Operations (take the dash's lock themselves; run them off the window thread) ------
  SettingsLoad load_device_settings(const std::string& ip);
  // A full write of all seven settings; an unreachable dash gets the non-empty ones queued.
  OpResult save_device_settings(const std::string& ip, const Metadata& settings);
  // Writes only the vehicle, or queues it when the dash does not answer.
  OpResult change_vehicle(const std::string& ip, const std::string& value);
  FormatPreview preview_format(const std::string& ip);
  FormatOutcome format_one(const std::string& ip);
  // The Setup dashes, split into online and offline, each with its counts.
  std::vector<FormatPreview> preview_format_all();
  // Formats the online ones of `targets` in order; `on_step` gets (i, n) before each.
  std::vector<FormatOutcome> format_all(const std::vector<FormatPreview>& targets,
                                        const std::function<void(int, int)>& on_step = {});
  static std::string format_all_summary(const std::vector<FormatOutcome>& outcomes);

 private:
  friend struct SettingsOpsTestAccess;

  std::string _device_type_for_ip(const std::string& ip) const;
  std::string _current_vehicle_for_ip(const std::string& ip) const;
  void _save_config_quietly();
  // Queues the edit for the dash's next listing, stamped now; everything that now waits for
  // it. The caller saves.
  Metadata queue_edit(const std::string& ip, const Metadata& edit);
  // The keys were written: older queued values of them must not overwrite them at the next
  // listing. Saves when one was dropped.
  void settle_queued(const std::string& ip, const std::vector<std::string>& written);
  WriteOutcome _push_partial_metadata(const std::string& ip, const Metadata& partial);
  // Caller holds the dash's lock: the format's verdict from the re-listing that follows it.
  void judge_by_relisting(const std::string& ip, FormatOutcome& o);
  void _flush_pending_metadata(const MychronDevice& device);

  // One quick ping of the dash (caller holds its lock); an error counts as no answer.
  bool answers_ping(const std::string& ip);
  MychronDevice device_for(const std::string& ip) const;
  std::string friendly(const std::string& ip) const;
  std::string prefix(const std::string& ip) const;  // "[{friendly} / {address}]"
  void log(const std::string& text);
  void remember_saved(const std::string& ip, const Metadata& saved);

  Collector& collector_;
  MychronDownloader& engine_;
  DashNetwork& net_;
  std::shared_ptr<CollectorEvents> events_;
  mutable std::mutex mutex_;  // guards last_saved_ and serialises pending-edit changes
  std::map<std::string, Metadata> last_saved_;
};

}  // namespace zek
