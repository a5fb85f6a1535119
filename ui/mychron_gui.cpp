#include "ui/mychron_gui.h"

#include <chrono>
#include <cmath>
#include <filesystem>

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "collect/console_text.h"
#include "engine/store/settings.h"
#include "ui/bottom_bar_pane.h"
#include "ui/header_pane.h"
#include "ui/log_capture.h"
#include "ui/rules/frame_rules.h"
#include "ui/session_pane.h"
#include "ui/setup_wizard.h"
#include "ui/sidebar_pane.h"
#include "ui/status_bar_pane.h"
#include "ui/theme.h"
#include "ui/widgets/progress_bar.h"
#include "ui/widgets/pulsing_dot.h"

namespace zek {

MainWindow::MainWindow(std::function<void()> on_close) : on_close_(std::move(on_close)) {}

void MainWindow::closeEvent(QCloseEvent* event) {
  // The controller decides (it may ask first) and destroys the window itself.
  event->ignore();
  if (on_close_) on_close_();
}

void MainWindow::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  if (!painted_) {
    painted_ = true;
    emit first_painted();
  }
}

MychronGUI::MychronGUI(MychronDownloaderOptions options, GuiOptions gui_options)
    : gui_options_(std::move(gui_options)) {
  // 1. The engine (configuration and history), then the stored-name clean-up.
  downloader_ = std::make_unique<MychronDownloader>(std::move(options),
                                                   gui_options_.timings.value_or(Timings{}));
  if (gui_options_.engine_setup) gui_options_.engine_setup(*downloader_);
  if (scrub_setup_vehicle_names(*downloader_)) save_config();

  // 2. Theme and font scale from the configuration.
  auto theme = config_value("theme");
  theme_ = stored_theme(theme);
  auto size = config_value("font_size");
  font_size_ = size.is_string() ? size.get<std::string>() : "medium";
  apply_theme(theme_);
  set_font_scale(font_size_);

  poster_ = std::make_unique<WindowPoster>();
  StatusBarPane::Hooks status_hooks;
  status_hooks.report = [this] { open_feedback_dialog(); };
  status_hooks.powered = [this] { open_url(web_url(downloader_->config_snapshot())); };
  status_bar_ = std::make_unique<StatusBarPane>(std::move(status_hooks));
  HeaderPane::Hooks header_hooks;
  header_hooks.theme_toggle = [this] { on_theme_toggle(); };
  header_hooks.tutorial = [this] { open_welcome(false); };
  header_hooks.help = [this] { open_help(); };
  header_hooks.settings = [this] { on_settings(); };
  header_ = std::make_unique<HeaderPane>(gui_options_, std::move(header_hooks));
  BottomBarPane::Hooks bar_hooks;
  bar_hooks.auto_toggle = [this] { on_auto_toggle(); };
  bar_hooks.auto_scan_toggle = [this] { on_auto_scan_toggle(); };
  bar_hooks.scan = [this] { on_scan(); };
  bar_hooks.download_all = [this] { on_download_all(); };
  bar_hooks.download_selected = [this] { on_download_selected(); };
  bar_hooks.stop = [this] { on_stop(); };
  bar_hooks.retry_failed = [this] { on_retry_failed(); };
  bottom_bar_ = std::make_unique<BottomBarPane>(std::move(bar_hooks));

  // 3. The root window.
  root_ = new MainWindow([this] { on_close(); });
  root_->setWindowTitle(WINDOW_TITLE);
  root_->resize(WINDOW_WIDTH, WINDOW_HEIGHT);
  root_->setMinimumSize(MIN_WIDTH, MIN_HEIGHT);
  paint_background(root_, "bg_primary");
  auto* root_layout = new QVBoxLayout(root_);
  root_layout->setContentsMargins(0, 0, 0, 0);
  root_layout->setSpacing(0);
  load_window_icon();
  if (gui_options_.trace)
    QObject::connect(root_, &MainWindow::first_painted,
                     [trace = gui_options_.trace] { trace("main window painted"); });
  QObject::connect(root_, &QObject::destroyed, [] { QCoreApplication::quit(); });

  // 4. The log buffer, and the window's copy of standard output.
  log_entries_ = std::make_shared<LogBuffer>(LogBuffer::CAPACITY);
  capture_ = LogCapture::install(log_entries_);

  // 5. Controller state from the configuration.
  // Read as the session bar reads it (a stored 1 hides rows), with the key and the default of
  // the setting.
  hide_downloaded_ =
      truth_value(config_value(Settings::hide_downloaded.key), Settings::hide_downloaded.fallback);
  view_mode_ = view_mode_from(downloader_->setting(Settings::view_mode));
  auto setup = config_value(Settings::setup_devices.key);
  setup_complete_ = setup.is_array() && !setup.empty();
  build_sidebar();

  // The collector behind the window, and the table's model over its sessions (the model
  // outlives every rebuild of the frame; its rows come from the collector's model).
  build_stack();
  build_session_pane();
  setup_threads_ = std::make_unique<SetupThreads>();
  // The wizard's "Send report to support" opens the report dialog, which offers the newest
  // diagnostic file.
  feedback_opener_ = [this](std::string* error) {
    if (open_feedback_dialog()) return true;
    if (error) *error = "the report dialog could not open";
    return false;
  };

  // 6. The frame, top to bottom, then the update check off the start-up path.
  build_frame();
  build_setup_banner();
  install_keys();
  build_tray();
  schedule_startup_update_check();

  // 8. Centre once the geometry has settled (the vertical formula uses 700 on purpose:
  // it leaves the window a little above the middle).
  center_window();

  // 10. The first actions.
  post_to_window(300, [this] { maybe_show_welcome(); });
  post_to_window(700, [this] { maybe_open_router_setup(); });
  post_to_window(1000, [this] { start_heartbeat(); });
  post_to_window(1500, [this] { schedule_team_refresh(); });
}

MychronGUI::~MychronGUI() {
  // The heartbeat and every worker end (transfers within one chunk) before the window's
  // objects go.
  close_setup();
  stop_presence();
  close_stack();
  if (gui_options_.abandon_checks) gui_options_.abandon_checks();
  join_request_threads();
  {
    std::lock_guard lock(team_thread_mutex_);
    if (team_thread_.joinable()) team_thread_.join();
  }
  // Console output goes back to what it went to before the window existed.
  if (capture_) capture_->uninstall();
  poster_.reset();
  if (root_) delete root_.data();
}

void MychronGUI::run() {
  if (root_) root_->show();
  QApplication::exec();
}

nlohmann::ordered_json MychronGUI::config_value(std::string_view key) const {
  return downloader_->config_get(key);
}

void MychronGUI::set_config_value(std::string_view key, nlohmann::ordered_json value) {
  downloader_->config_set(key, std::move(value));
}

void MychronGUI::save_config() {
  try {
    downloader_->save_config();
  } catch (...) {
    // A failed save is reported by the engine and otherwise ignored here.
  }
}

void MychronGUI::load_window_icon() {
  std::error_code ec;
  const auto& path = gui_options_.window_icon;
  if (path.empty() || !std::filesystem::exists(path, ec)) return;
  QImageReader reader(QString::fromStdString(path.string()));
  QImage image = reader.read();
  if (image.isNull()) {
    console::print("Could not load icon: " + reader.errorString().toStdString());
    return;
  }
  root_->setWindowIcon(QIcon(QPixmap::fromImage(image)));
}

void MychronGUI::center_window() {
  if (!root_) return;
  root_->ensurePolished();
  if (auto* layout = root_->layout()) layout->activate();
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    // On the screen's free area: sized to it, centred across it; down from the top by half
    // of what 700 pixels leave (a little above the middle), never past the area's bottom.
    const QRect g = screen->availableGeometry();
    root_->setMinimumSize(minimum_size(g.size()));
    const QSize size = opening_size(g.size());
    root_->resize(size);
    const int top = std::min((g.height() - 700) / 2, g.height() - size.height());
    root_->move(g.x() + (g.width() - size.width()) / 2, g.y() + std::max(0, top));
  }
}

WindowPoster::TimerId MychronGUI::post_to_window(int delay_ms, WindowPoster::Action action) {
  return poster_ ? poster_->post(delay_ms, std::move(action)) : 0;
}

bool MychronGUI::cancel(WindowPoster::TimerId id) { return poster_ && poster_->cancel(id); }

void MychronGUI::update_status(const std::string& text, const std::string& color_key) {
  post_to_window(0, [this, text, color_key] {
    header_->show_status(QString::fromStdString(text), color_key);
  });
}

void MychronGUI::update_status_dot(const std::string& color, bool pulse) {
  post_to_window(0, [this, color, pulse] {
    header_->show_dot(color, pulse);
  });
}

void MychronGUI::update_overall_progress() {
  // The counters are read when the posted action runs, not when it was posted.
  post_to_window(0, [this] {
    status_bar_->show_progress(counters_);
  });
}

void MychronGUI::update_stats_bar() {
  post_to_window(0, [this] {
    std::optional<double> elapsed;
    if (counters_.start_time) {
      elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() -
                                              *counters_.start_time)
                    .count();
    }
    // What this run saved, not the rows that were already on disk.
    auto text = stats_summary_text(counters_.saved_count, counters_.total_files,
                                   counters_.saved_bytes, elapsed);
    if (text) status_bar_->show_text(QString::fromStdString(*text));
    if (elapsed && counters_.is_running)
      status_bar_->show_elapsed(QString::fromStdString(minutes_seconds(*elapsed)));
  });
}

void MychronGUI::log_message(const std::string& raw) {
  const std::string text = window_log_text(raw);
  if (log_entries_) log_entries_->append(stamped_log_entry(text));
  post_to_window(0, [this, text] {
    status_bar_->show_text(QString::fromStdString(text));
  });
}

bool MychronGUI::open_feedback(std::string* error) {
  return feedback_opener_ && feedback_opener_(error);
}

void MychronGUI::set_appearance(Theme theme, const std::string& font_size) {
  theme_ = theme;
  font_size_ = font_size;
  apply_theme(theme_);
  set_font_scale(font_size_);
}

void MychronGUI::on_theme_toggle() {
  theme_ = other_theme(theme_);
  const std::string word(theme_word(theme_));
  set_config_value("theme", word);
  save_config();
  apply_theme(theme_);
  apply_appearance_change();
  log_message("Theme switched to " + word + ".");
}

void MychronGUI::apply_appearance_change() {
  if (!root_) return;
  // 1. Every widget of the old frame goes. It may be the very button whose click got us
  // here, so it is hidden now and deleted once the event loop is back in control.
  if (frame_) {
    frame_->hide();
    if (root_->layout()) root_->layout()->removeWidget(frame_);
    frame_->deleteLater();
    frame_ = nullptr;
  }
  // 2. The root background in the new palette.
  paint_background(root_, "bg_primary");
  // 3. The same build steps as at construction.
  build_frame();
  build_setup_banner();
  // 4. The auto and scan buttons keep their current labels and colours.
  set_buttons_state(!is_running());
  refresh_auto_buttons();
  refresh_scan_button_label();
  // A Format All in progress keeps its count on the new button.
  refresh_format_all_button(format_all_text_);
  // 7. The known sessions come back in the new colours.
  if (!stack_->model().empty()) rebuild_tree();
  // The new banner is empty: the update check fills it again.
  reissue_update_banner();
}

bool MychronGUI::open_path(const std::filesystem::path& path, std::string* error) {
  if (gui_options_.open_path) return gui_options_.open_path(path, error);
  if (QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path.string()))))
    return true;
  if (error) *error = "the desktop has no program for it";
  return false;
}

bool MychronGUI::is_running() const { return stack_ && stack_->is_running(); }

bool MychronGUI::confirm(const std::string& title, const std::string& question, bool warning) {
  if (gui_options_.confirm) return gui_options_.confirm(title, question);
  // Questions name devices, and a dash picks its own name: never read as rich text.
  QMessageBox box(warning ? QMessageBox::Warning : QMessageBox::Question,
                  QString::fromStdString(title),
                  QString::fromStdString(question), QMessageBox::Yes | QMessageBox::No, root_);
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

void MychronGUI::on_close() {
  const bool auto_on = stack_ && stack_->auto_mode();
  if (is_running() || auto_on) {
    std::string question;
    if (auto_on && stack_->auto_scan_only()) {
      question = "Auto Scan is active. Stop and exit?";
    } else if (auto_on) {
      question = "Auto mode is active and a download may be in progress. Stop and exit?";
    } else {
      question = "A download is in progress. Cancel and exit?";
    }
    if (!confirm("Confirm", question)) return;
  }
  shut_down(0);
}

void MychronGUI::stop_without_asking() {
  if (stop_requested_ || !root_) return;
  stop_requested_ = true;
  dismiss_dialogs_then_shut_down();
}

void MychronGUI::dismiss_dialogs_then_shut_down() {
  // A question or a dialog over the window runs an event loop of its own, and the caller that
  // opened it carries on once it returns: the shutdown waits until every one has returned, so
  // nothing runs on after the window is gone.
  bool open = false;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* dialog = qobject_cast<QDialog*>(w);
    if (dialog && dialog->isVisible()) {
      dialog->reject();
      open = true;
    }
  }
  // A dialog that will not go within two seconds does not hold the shutdown any longer.
  if ((open || QApplication::activeModalWidget()) && ++dismiss_rounds_ < 200 && root_) {
    QTimer::singleShot(10, root_.data(), [this] { dismiss_dialogs_then_shut_down(); });
    return;
  }
  shut_down(0);
}

void MychronGUI::shut_down(int delay_ms) {
  // Auto mode first, then the heartbeat, then every transfer (each ends within one chunk and
  // leaves nothing half-written); the window goes last.
  if (stack_) stack_->stop_auto();
  stop_presence();
  close_setup();
  close_stack();
  destroy_window(delay_ms);
}

void MychronGUI::destroy_window(int delay_ms) {
  auto destroy = [this] {
    if (!root_) return;
    root_->hide();
    root_->deleteLater();
  };
  if (delay_ms <= 0) destroy();
  else post_to_window(delay_ms, destroy);
}

}  // namespace zek
