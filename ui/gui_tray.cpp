// When nobody watches the window: the tray icon with its menu, and one desktop notification
// per auto cycle that filed sessions or met a dash that failed or needs a restart.

#include <QTime>

#include "engine/store/settings.h"
#include "ui/mychron_gui.h"

namespace zek {

namespace {

// Joins the names with ", " and puts nothing before the first, so two dashes read "A, B" and an
// empty set gives an empty string. The order is that of the IP strings, not of the names.
std::string names_of(const std::set<std::string>& ips,
                     const std::function<std::string(const std::string&)>& friendly) {
  std::string out;
  for (const auto& ip : ips) out += (out.empty() ? "" : ", ") + friendly(ip);
  return out;
}

}  // namespace

void MychronGUI::build_tray() {
  WindowTray::Hooks hooks;
  hooks.show_window = [this] {
    if (!root_) return;
    root_->showNormal();
    root_->raise();
    root_->activateWindow();
  };
  hooks.toggle_auto = [this] { on_auto_toggle(); };
  hooks.quit = [this] { on_close(); };
  // Scan-only mode reads as off here, in line with note_auto_rows, which notes no rows in that
  // mode.
  hooks.auto_on = [this] { return stack_->auto_mode() && !stack_->auto_scan_only(); };
  tray_ = new WindowTray(root_, std::move(hooks));
  // The notifier is given the tray's icon, so the tray has to be created first.
  notifier_ = std::make_unique<Notifier>(tray_->icon());
}

void MychronGUI::note_auto_rows(const std::vector<RowUpdate>& updates) {
  if (!stack_->auto_mode() || stack_->auto_scan_only()) return;
  bool noted = false;
  for (const auto& u : updates) {
    if (!u.status) continue;
    if (*u.status == RowState::downloaded || *u.status == RowState::fresh) {
      // insert().second is true only for a new key, so a row reported twice counts once. Filed
      // sessions are kept by row key but failures by IP: three failed rows of one dash name it
      // once.
      noted |= auto_outcome_.filed.insert(u.row_key()).second;
    } else if (*u.status == RowState::failed) {
      noted |= auto_outcome_.failed.insert(u.ip).second;
    }
  }
  if (!noted || auto_outcome_.flush_posted) return;
  // One posted flush serves everything noted until it runs; later notes only add to the sets.
  auto_outcome_.flush_posted = true;
  post_to_window(NOTICE_SETTLE_MS, [this] { flush_auto_notice(); });
}

void MychronGUI::note_auto_badge(const std::string& ip, Badge badge) {
  // Unlike the rows, a wedged dash is noted in scan-only mode too.
  if (badge != Badge::wedged || !stack_->auto_mode()) return;
  if (!auto_outcome_.restart.insert(ip).second || auto_outcome_.flush_posted) return;
  auto_outcome_.flush_posted = true;
  post_to_window(NOTICE_SETTLE_MS, [this] { flush_auto_notice(); });
}

void MychronGUI::flush_auto_notice() {
  auto_outcome_.flush_posted = false;
  // The cycle's transfers still running: its notice waits for them, so one cycle says one thing.
  if (stack_->auto_mode() && !stack_->wait_drained(0)) {
    auto_outcome_.flush_posted = true;
    post_to_window(NOTICE_SETTLE_MS, [this] { flush_auto_notice(); });
    return;
  }
  AutoOutcome outcome = std::move(auto_outcome_);
  // A moved-from object has no guaranteed content, so the reset makes the next cycle start from
  // empty sets.
  auto_outcome_ = {};
  if (outcome.filed.empty() && outcome.failed.empty() && outcome.restart.empty()) return;
  auto friendly_of = [this](const std::string& ip) { return friendly(ip); };
  std::vector<std::string> lines;
  if (!outcome.filed.empty()) {
    const std::size_t n = outcome.filed.size();
    lines.push_back(std::to_string(n) + (n == 1 ? " session" : " sessions") + " filed.");
  }
  if (!outcome.failed.empty())
    lines.push_back("Download failed on " + names_of(outcome.failed, friendly_of) + ".");
  if (!outcome.restart.empty())
    lines.push_back("Restart the dash: " + names_of(outcome.restart, friendly_of) + ".");
  std::string body;
  for (const auto& l : lines) body += (body.empty() ? "" : "\n") + l;
  const bool trouble = !outcome.failed.empty() || !outcome.restart.empty();
  const std::string title = trouble ? "ZEK \u2014 a dash needs you" : "ZEK \u2014 sessions filed";
  // With 2 sessions filed and one dash failed, the body has two lines, while the tray gets the
  // time and only "2 sessions filed.". It is refreshed before the setting is checked, so it stays
  // current with notifications switched off.
  if (tray_)
    tray_->refresh(QTime::currentTime().toString("HH:mm") + "  " + QString::fromStdString(lines.front()));
  if (!downloader_->setting(Settings::notifications)) return;
  notifier_->notify(QString::fromStdString(title), QString::fromStdString(body));
}

}  // namespace zek
