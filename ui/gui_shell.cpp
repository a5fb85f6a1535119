// The window's own dialogs and notices: settings, feedback, welcome, help and the update
// check with its banner and dialog. Requests to the maker's service run on short-lived
// threads and hand their answer to the window thread.

#include <QDesktopServices>
#include <QMessageBox>
#include <QSysInfo>
#include <QUrl>

#include "collect/feedback.h"
#include "collect/console_text.h"
#include "platform/thread_name.h"
#include "ui/feedback_dialog.h"
#include "ui/help_dialog.h"
#include "ui/mychron_gui.h"
#include "ui/settings_dialog.h"
#include "ui/update_banner.h"
#include "ui/welcome_dialog.h"
#include "zek_version.h"

namespace zek {

namespace {

constexpr const char* DEMO_FEEDBACK_OFF =
    "Feedback is off in the demo: it runs on simulated devices and sends nothing off this "
    "computer. Start ZEK without --demo to send a report.";

// Gives one line built from QSysInfo, for example "Windows 11 Version 23H2 (winnt 10.0.22631,
// x86_64)"; open_feedback_dialog puts it in the report's diagnostics.
std::string os_description() {
  return (QSysInfo::prettyProductName() + " (" + QSysInfo::kernelType() + " " +
          QSysInfo::kernelVersion() + ", " + QSysInfo::currentCpuArchitecture() + ")")
      .toStdString();
}

}  // namespace

SettingsDialog* MychronGUI::on_settings() {
  auto* dialog = new SettingsDialog(*this);
  dialog->open_modal();
  return dialog;
}

// Returns null in the demo, after a notice, so a caller must check the pointer before using the
// dialog.
FeedbackDialog* MychronGUI::open_feedback_dialog() {
  if (gui_options_.demo) {
    show_notice("Report a bug / suggestion", DEMO_FEEDBACK_OFF, false);
    return nullptr;
  }
  // Candidates and diagnostics are taken now: what the dialog shows is what will be sent.
  auto candidates = find_candidate_logs(downloader_->conn_log()->dir(), gui_options_.crash_log,
                                        FileClock::now(), app_start_time());
  auto diagnostics = build_diagnostics(APP_VERSION, os_description(), gui_options_.packaged_build);
  auto* dialog = new FeedbackDialog(*this, std::move(candidates), std::move(diagnostics));
  dialog->open_modal();
  return dialog;
}

// With mark false the second callback returns at once and the stored version stays as it was, so
// maybe_show_welcome decides as if this dialog had not been opened.
WelcomeDialog* MychronGUI::open_welcome(bool mark) {
  auto* dialog = new WelcomeDialog(
      root_, gui_options_.welcome_icon, [this] { open_help_page(HelpDialog::Page::tutorial); },
      [this, mark] {
        if (!mark) return;
        set_config_value("welcome_seen_version", APP_VERSION);
        save_config();
      });
  dialog->open_modal();
  return dialog;
}

void MychronGUI::maybe_show_welcome() {
  if (!gui_options_.offer_welcome) return;
  auto stored = config_value("welcome_seen_version");
  std::optional<std::string> seen;
  // A missing value or one of another type leaves seen empty, because get<std::string>() on a
  // non-string would throw.
  if (stored.is_string()) seen = stored.get<std::string>();
  if (should_show_welcome(seen, APP_VERSION)) open_welcome(true);
}

void MychronGUI::open_help() { open_help_page(HelpDialog::Page::help); }

HelpDialog* MychronGUI::open_help_page(HelpDialog::Page page) {
  // Inside the program, so it opens offline; its web version is one click away.
  const MakerPages pages = maker_pages_now();
  auto* dialog = new HelpDialog(root_, page, pages.help, pages.tutorial,
                                [this](const std::string& url) { open_url(url); });
  dialog->open_modal();
  return dialog;
}

// Reads the configuration at each call, so a changed web address applies to the next page opened
// without a restart.
MakerPages MychronGUI::maker_pages_now() const {
  return maker_pages(web_url(downloader_->config_snapshot()));
}

void MychronGUI::open_url(const std::string& url) {
  if (gui_options_.open_url) {
    gui_options_.open_url(url);
    return;
  }
  if (!QDesktopServices::openUrl(QUrl(QString::fromStdString(url))))
    log_message("Could not open " + url);
}

// Update links come here rather than straight to open_url, so that safe_download_link sees them
// first, together with the current maker pages.
void MychronGUI::open_download_link(const std::string& url) {
  open_url(safe_download_link(url, maker_pages_now()));
}

void MychronGUI::show_notice(const std::string& title, const std::string& text, bool warning) {
  if (gui_options_.notify) {
    gui_options_.notify(title, text);
    return;
  }
  QMessageBox box(warning ? QMessageBox::Warning : QMessageBox::Information,
                  QString::fromStdString(title), QString::fromStdString(text), QMessageBox::Ok,
                  root_);
  box.setTextFormat(Qt::PlainText);  // notices quote device names
  // exec() runs its own event loop until the box is dismissed, so posted callbacks and timers can
  // run before show_notice returns.
  box.exec();
}

std::optional<UpdateInfo> MychronGUI::shown_update() const {
  return update_notice_ ? update_notice_->info() : std::nullopt;
}

// The thread keeps the name as a bare pointer, so it must outlive the thread; the callers here
// pass string literals. The work runs off the window thread and must go through post_to_window to
// touch widgets.
void MychronGUI::start_request_thread(const char* name, std::function<void()> work) {
  std::lock_guard lock(request_threads_mutex_);
  // Threads that ended are joined here, so a long session does not collect them.
  std::erase_if(request_threads_, [](RequestThread& r) {
    // The flag is set as the thread's last step, so the join below waits only for the thread to
    // exit. Erasing an entry that is still joinable would end the program.
    if (!r.done->load()) return false;
    r.thread.join();
    return true;
  });
  // Shared by the thread and its list entry, since entries move when the vector grows or is
  // pruned.
  auto done = std::make_shared<std::atomic<bool>>(false);
  request_threads_.push_back({std::thread([name, work = std::move(work), done] {
                                platform::set_current_thread_name(name);
                                try {
                                  work();
                                } catch (...) {
                                  // A worker's failure never reaches the window.
                                }
                                // Stands after the try block so that a failed request is also
                                // marked as finished and gets joined by the next start.
                                done->store(true);
                              }),
                              done});
}

void MychronGUI::join_request_threads() {
  std::vector<RequestThread> threads;
  {
    std::lock_guard lock(request_threads_mutex_);
    // The list is taken out under the lock and joined outside it, so the mutex is not held for as
    // long as a slow request lasts. A thread started after the swap is not waited for.
    threads.swap(request_threads_);
  }
  for (auto& r : threads)
    if (r.thread.joinable()) r.thread.join();
}

void MychronGUI::send_feedback(std::string json_body,
                               std::function<void(bool, const std::string&)> done) {
  // The client and the address are copied on the calling thread, so the worker reads neither the
  // options nor the configuration. With no client the reply keeps its defaults and
  // feedback_outcome judges that.
  auto post = gui_options_.demo ? nullptr : gui_options_.http_post;
  const std::string url = server_url(downloader_->config_snapshot()) + "/feedback";
  start_request_thread("feedback-send", [this, post, url, body = std::move(json_body),
                                         done = std::move(done)] {
    HttpReply reply;
    try {
      if (post) reply = post(url, body, FEEDBACK_TIMEOUT_SECONDS, FEEDBACK_REPLY_MAX_BYTES);
    } catch (const std::exception& e) {
      reply = HttpReply{};
      reply.error = e.what();
    }
    const Result<> outcome = feedback_outcome(reply);
    const bool ok = outcome.ok();
    const std::string message = ok ? std::string() : outcome.failure().message;
    // The done callback runs before the notice, which can block until it is dismissed. A failure
    // is reported only through done; no box is shown for it here.
    post_to_window(0, [this, ok, message, done] {
      if (done) done(ok, message);
      if (ok) show_notice("Thanks!", "Thanks \u2014 your report was sent.", false);
    });
  });
}

void MychronGUI::refresh_update_banner(bool prompt) {
  // A demo never reaches out: no client is a quiet "no update".
  auto get = gui_options_.demo ? nullptr : gui_options_.http_get;
  const auto config = downloader_->config_snapshot();
  const std::string url = server_url(config) + "/version";
  const MakerPages pages = maker_pages(web_url(config));
  start_request_thread("update-check", [this, get, url, pages, prompt] {
    std::optional<UpdateInfo> info;
    try {
      // No client (or no network) is a quiet "no update".
      HttpReply reply;
      if (get) reply = get(url, HTTP_TIMEOUT_SECONDS, VERSION_REPLY_MAX_BYTES);
      // If the request or the parsing throws, info stays empty, and the posted step then hides a
      // banner that an earlier check had put up.
      info = update_from_reply(reply, APP_VERSION, this_platform(), pages);
    } catch (const std::exception& e) {
      console::print(std::string("update check failed: ") + e.what());
    }
    // The last check to complete decides what the banner shows.
    post_to_window(0, [this, info, prompt] {
      if (update_notice_) {
        if (info) update_notice_->show_update(*info);
        else update_notice_->hide_update();
      }
      // The flag is used up only by a prompting check that found an update, even if
      // should_prompt_update then declines. If the first check finds nothing, the recurring ones
      // pass prompt as false, so they update the banner without opening the dialog.
      if (!info || !prompt || update_prompt_shown_) return;
      update_prompt_shown_ = true;
      if (should_prompt_update(info))
        show_update_dialog(root_, info, APP_VERSION,
                           [this](const std::string& link) { open_download_link(link); });
    });
  });
}

// With the default times the checks start about 3 s, 60 s and 660 s after this call, then every
// 600 s. A negative delay switches that check off, while 0 still runs it.
void MychronGUI::schedule_startup_update_check() {
  if (gui_options_.demo) return;
  // Off the start-up path, yet early enough that a short session still sees the banner.
  if (gui_options_.update_first_check_ms >= 0)
    post_to_window(gui_options_.update_first_check_ms, [this] { refresh_update_banner(true); });
  if (gui_options_.update_recurring_first_ms >= 0)
    post_to_window(gui_options_.update_recurring_first_ms, [this] { recurring_update_check(); });
}

// Sets the next timer without waiting for the reply, so the period counts from start to start. A
// period of 0 or less ends the series after this check.
void MychronGUI::recurring_update_check() {
  refresh_update_banner(false);
  if (gui_options_.update_recurring_period_ms > 0)
    post_to_window(gui_options_.update_recurring_period_ms, [this] { recurring_update_check(); });
}

// Asks the service again instead of redrawing the last answer, because the addresses are rebuilt
// from the configuration on each check; it never opens the dialog.
void MychronGUI::reissue_update_banner() { refresh_update_banner(false); }

}  // namespace zek
