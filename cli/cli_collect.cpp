/*
 * Turns collector events into terminal lines, an in-place progress bar and a list of per-session
 * outcomes, and builds the JSON and wording for listed sessions. Row updates either redraw the bar
 * or, on a state change, print a line through print(), which first closes a bar still showing. One
 * mutex guards the bar flag, last status, notices and outcomes, so events and readers may come
 * from different threads.
 */
#include "cli/cli_collect.h"

#include <cmath>

#include "collect/live_presence.h"
#include "collect/console_text.h"
#include "collect/team_ops.h"
#include "engine/support/text.h"

namespace zek::cli {

// Takes no lock itself: the callers already hold the non-recursive mutex_, and locking it again
// here would deadlock.
void CliEvents::print(const std::string& text) {
  if (progress_shown_) {
    out_.end_progress();
    progress_shown_ = false;
  }
  out_.line(text);
}

void CliEvents::log_line(const std::string& text) {
  std::lock_guard lock(mutex_);
  print(text);
}

void CliEvents::status(const std::string& text, const std::string& color_key) {
  (void)color_key;
  std::lock_guard lock(mutex_);
  last_status_ = text;
}

void CliEvents::new_device_notice(const MychronDevice& device) {
  std::lock_guard lock(mutex_);
  if (!noticed_.insert(device.ip).second) return;  // one notice per dash and run
  print("New dash outside your Setup devices: " + new_device_notice_text(device));
}

void CliEvents::row_changed(const RowUpdate& update) {
  std::lock_guard lock(mutex_);
  // A percent that arrives together with a status skips the bar and is handled as a state change.
  if (update.percent && !update.status) {
    // Clamping keeps bar and label within 0 to 100: 130 shows as 100%, and 62.5 rounds to 63%.
    const double pct = std::clamp(*update.percent, 0.0, 100.0);
    out_.progress(update.ip + "  " + update.filename + "  " + progress_bar(pct, 100.0, 30) + " " +
                  std::to_string(static_cast<int>(std::lround(pct))) + "%");
    progress_shown_ = out_.terminal && !out_.json;
    return;
  }
  // An update with neither percent nor status prints nothing.
  if (!update.status) return;
  const RowState s = *update.status;
  const std::string who = "[" + update.ip + "] " + update.filename;
  if (s == RowState::downloaded) {
    // A row turns "downloaded" without a path when the history already held the session.
    if (update.saved_to) {
      outcomes_.push_back({update.ip, update.filename, "saved", *update.saved_to});
      print("\u2713 " + who + " saved to " + *update.saved_to);
    } else {
      outcomes_.push_back({update.ip, update.filename, "already downloaded", ""});
      print("= " + who + " already downloaded");
    }
  } else if (s == RowState::failed) {
    outcomes_.push_back({update.ip, update.filename, "failed", ""});
    print("\u2717 " + who + " not saved");
  } else if (s == RowState::waiting) {
    print("\u2026 " + who + " waiting for the dash");
  } else if (s == RowState::converting) {
    out_.progress(update.ip + "  " + update.filename + "  converting\u2026");
    progress_shown_ = out_.terminal && !out_.json;
  }
}

std::string CliEvents::last_status() const {
  std::lock_guard lock(mutex_);
  return last_status_;
}

// Returns a copy made under the lock, in the order reported; a session reported twice appears
// twice.
std::vector<SessionOutcome> CliEvents::outcomes() const {
  std::lock_guard lock(mutex_);
  return outcomes_;
}

// Members initialise in declaration order, so events must stay declared before stack, which is
// built from it.
CollectorRun::CollectorRun(MychronDownloader& e, const Output& out)
    : engine(e),
      events(std::make_shared<CliEvents>(out)),
      stack(e, events) {}

Json session_json(MychronDownloader& engine, const std::string& ip, const SessionInfo& s) {
  Json j{{"filename", s.filename},
         {"size", s.size},
         {"date", s.date},
         {"hour", s.hour},
         {"laps", s.num_laps},
         {"best_lap", s.best_time_str()},
         {"downloaded", session_downloaded(engine, ip, s)}};
  // The key is left out, not set to null, when no team record names a laptop.
  if (auto by = team_filed_by(engine, ip, s)) j["downloaded_by"] = *by;
  return j;
}

std::string downloaded_words(MychronDownloader& engine, const std::string& ip,
                             const SessionInfo& s) {
  // Checked first, so a session not counted as downloaded reads "new" whatever the team record
  // says.
  if (!session_downloaded(engine, ip, s)) return "new";
  // Filed by another laptop of the team (this laptop's own record says nothing more).
  if (auto by = team_filed_by(engine, ip, s)) return "downloaded by " + printable(*by);
  return "downloaded";
}

Json sessions_json(MychronDownloader& engine, const SessionMap& model, const std::string& ip) {
  Json list = Json::array();
  for (const auto& [key, entry] : model) {
    (void)key;
    if (entry.device.ip != ip) continue;
    list.push_back(session_json(engine, ip, entry.session));
  }
  return list;
}

Json session_outcomes_json(const std::vector<SessionOutcome>& outcomes) {
  // Starts as an explicit array so that a run without outcomes gives [] and not null.
  Json sessions = Json::array();
  for (const auto& o : outcomes) {
    sessions.push_back(
        Json{{"ip", o.ip}, {"filename", o.filename}, {"state", o.state}, {"path", o.path}});
  }
  return sessions;
}

}  // namespace zek::cli
