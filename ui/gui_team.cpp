// MychronGUI: the team folder in the window: the header's team line, kept current off the
// window thread, and the device menu's takeover of a gone laptop's dash.
#include <QAction>
#include <QMenu>

#include "collect/team_ops.h"
#include "collect/team_syncthing.h"
#include "ui/header_pane.h"
#include "ui/mychron_gui.h"

namespace zek {

namespace {

struct TeamLine {
  std::string text;
  std::string details;
};

TeamLine team_line(MychronDownloader& engine) {
  const TeamState state = team_state(engine);
  if (!state.set) return {};
  TeamLine line;
  line.text = team_header_text(state);
  const std::string sync = team_sync_text(team_sync_status(state.root_path));
  if (!sync.empty()) line.text += "  \u00b7  " + sync;
  std::string details = "Team folder: " + state.root;
  for (const auto& l : state.laptops) {
    details += "\n" + l.label + (l.own ? " (this laptop)" : "") + ": " +
               (l.gone ? "gone, " : "") + "heartbeat " +
               (l.age_s < 60 ? std::string("just now") : team_age_text(l.age_s) + " ago") +
               ", last change " + (l.changed.empty() ? std::string("none") : l.changed) + ", " +
               std::to_string(l.sessions) + " session(s)";
  }
  if (!state.duplicates.empty())
    details += "\n" + std::to_string(state.duplicates.size()) +
               " session(s) filed by more than one laptop";
  line.details = details;
  return line;
}

}  // namespace

void MychronGUI::schedule_team_refresh() {
  refresh_team_state();
  post_to_window(TEAM_REFRESH_MS, [this] { schedule_team_refresh(); });
}

void MychronGUI::refresh_team_state() {
  if (!downloader_->team_root()) {
    header_->show_team({}, {});
    return;
  }
  // The folder's files and Syncthing's answer are read on a thread of their own; one at a
  // time, so a slow disk never piles them up.
  if (team_refreshing_.exchange(true)) return;
  std::lock_guard lock(team_thread_mutex_);
  if (team_thread_.joinable()) team_thread_.join();
  team_thread_ = std::thread([this] {
    TeamLine line;
    try {
      line = team_line(*downloader_);
    } catch (const std::exception&) {
      // The header's line only: a failure leaves it as it was.
      team_refreshing_ = false;
      return;
    }
    post_to_window(0, [this, line] {
      header_->show_team(QString::fromStdString(line.text), QString::fromStdString(line.details));
    });
    team_refreshing_ = false;
  });
}

void MychronGUI::add_team_takeover_entry(QMenu* menu, const std::string& ip) {
  auto offer = team_takeover_offer(*downloader_, ip);
  if (!offer) return;
  menu->addSeparator();
  QAction* action = menu->addAction(QString::fromStdString("Take over from " + offer->label));
  action->setObjectName("team_takeover_action");
  QObject::connect(action, &QAction::triggered, [this, laptop = offer->laptop] {
    Result<TakeoverOutcome> taken = team_takeover(*downloader_, laptop);
    if (!taken) {
      log_message("Take over: " + taken.failure().message);
      update_status(taken.failure().message, "warning");
      return;
    }
    std::string text = "Took over " + std::to_string(taken->dashes.size()) +
                       " dash(es) from " + taken->from;
    log_message(text + ".");
    update_status(text, "success");
    render_devices_sidebar();
    refresh_team_state();
  });
}

}  // namespace zek
