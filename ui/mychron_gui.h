#pragma once

// The main window controller: owns the engine, the window and the window's state, all of it
// private. Behaviours arrive as operations of this class. The header, the devices sidebar,
// the session table, the bottom bar and the status bar are panes that own their widgets
// (ui/header_pane.h, ui/sidebar_pane.h, ui/session_pane.h, ui/bottom_bar_pane.h,
// ui/status_bar_pane.h); the frame, the theme switch and the window-thread rule are here.

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <QPointer>
#include <QString>
#include <QWidget>

#include "collect/auto_stack.h"
#include "collect/column_order.h"
#include "collect/sidebar_entries.h"
#include "collect/update_rules.h"
#include "collect/window_engine.h"
#include "collect/window_modes.h"
#include "ui/help_dialog.h"
#include "ui/notifier.h"
#include "ui/tray.h"
#include "ui/gui_options.h"
#include "ui/rules/log_buffer.h"
#include "ui/window_events.h"
#include "ui/window_poster.h"

class QFrame;
class QHBoxLayout;
class QLabel;
class QMenu;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace zek {

class DeviceNotice;
class FeedbackDialog;
class GearIcon;
class SettingsDialog;
class UpdateBanner;
class WelcomeDialog;
class LogCapture;
class ProgressBar;
class PulsingDot;
class SessionBar;
class QuickDeviceEditor;
class SetupThreads;
class SetupWizard;
class HeaderPane;
class BottomBarPane;
class StatusBarPane;
class SidebarPane;
class SessionPane;
class DaySheetView;

// The root window: routes the window manager's close request to the controller.
class MainWindow : public QWidget {
  Q_OBJECT

 public:
  explicit MainWindow(std::function<void()> on_close);
  void set_close_handler(std::function<void()> on_close) { on_close_ = std::move(on_close); }

 signals:
  void first_painted();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  std::function<void()> on_close_;
  bool painted_ = false;
};

class MychronGUI : public WindowEventSink {
 public:
  static constexpr const char* WINDOW_TITLE = "ZEK - Trakfetch";
  static constexpr int WINDOW_WIDTH = 1000;
  static constexpr int WINDOW_HEIGHT = 800;
  static constexpr int MIN_WIDTH = 900;
  // Low enough for a 1024 x 600 screen with a task bar.
  static constexpr int MIN_HEIGHT = 520;
  // The share of the screen's free area (each side) the window opens on.
  static constexpr double OPENING_SHARE = 0.6;
  // The window's first size on a screen whose free area (without task bars and docks) is
  // `available`: 60 % of it each way, at least the designed size, never more than the area.
  static QSize opening_size(const QSize& available);
  // The least the window may be made: the designed minimum, or the free area when smaller.
  static QSize minimum_size(const QSize& available);
  static constexpr const char* MAKER_SITE = "https://brellow.com";

  // Tests hand in engine options (an output folder in a temporary home); the program hands
  // in its artwork and hooks.
  explicit MychronGUI(MychronDownloaderOptions options = {}, GuiOptions gui_options = {});
  ~MychronGUI();
  MychronGUI(const MychronGUI&) = delete;
  MychronGUI& operator=(const MychronGUI&) = delete;

  // Runs the event loop until the main window is destroyed.
  void run();
  MainWindow* root() const { return root_; }
  // A stop signal (logout, shutdown, kill, Ctrl-C): closes as a confirmed close does, without
  // asking: auto mode stops, transfers end at a chunk boundary, the window goes. A question or
  // dialog open over the window is dismissed first (as No, as Cancel). Once; later calls wait.
  void stop_without_asking();
  // The window manager's close request: asks first while work runs.
  void on_close();

  // --- window-thread rule ---------------------------------------------------------------
  WindowPoster::TimerId post_to_window(int delay_ms, WindowPoster::Action action);
  bool cancel(WindowPoster::TimerId id);

  // --- status, log and progress (any thread; widget work is posted) -----------------------
  void update_status(const std::string& text, const std::string& color_key = "text_secondary");
  void update_status_dot(const std::string& color, bool pulse = false);
  void update_stats_bar();
  void log_message(const std::string& text);
  // The window's log (what the log export and the report attach).
  const std::shared_ptr<LogBuffer>& log_entries() const { return log_entries_; }
  // Idle (`enabled`) or during an operation: the buttons that follow the running flag.
  void set_buttons_state(bool enabled);

  // --- appearance -------------------------------------------------------------------------
  // The palette, and the font size word as the configuration stores it.
  Theme theme() const { return theme_; }
  const std::string& font_size() const { return font_size_; }
  // Takes the stored theme and font size (the settings dialog saved them).
  void set_appearance(Theme theme, const std::string& font_size);
  void on_theme_toggle();
  // Builds the frame again in the current palette and font scale, keeping the window's state.
  void apply_appearance_change();

  // --- the session table --------------------------------------------------------------------
  // How the table is laid out, and whether downloaded sessions are hidden.
  ViewMode view_mode() const { return view_mode_; }
  bool hides_downloaded() const { return hide_downloaded_; }
  void rebuild_tree();
  // Draws the sidebar's rows again (badges, names, the count).
  void render_devices_sidebar();
  // Opens a file or folder (the program's opener, else the desktop's).
  bool open_path(const std::filesystem::path& path, std::string* error);

  // --- configuration and the engine ---------------------------------------------------------
  nlohmann::ordered_json config_value(std::string_view key) const;
  void set_config_value(std::string_view key, nlohmann::ordered_json value);
  void save_config();
  // The engine the window drives (configuration, history, connection log).
  MychronDownloader& engine() const { return *downloader_; }

  // --- the collector behind the window ------------------------------------------------------
  // The one stack (network, collector, settings operations, auto mode, badges); the window
  // keeps no copy of its state and reads it from here.
  AutoStack& stack() { return *stack_; }
  const AutoStack& stack() const { return *stack_; }
  // Whether a manual operation or a downloading auto mode holds the running flag.
  bool is_running() const;

  // What the stack reports (window thread; on_log_line from any thread).
  void on_log_line(const std::string& text) override;
  void on_status(const std::string& text, const std::string& color_key) override;
  void on_status_dot(const std::string& color_key, bool pulse) override;
  void on_buttons_busy(bool busy) override;
  void on_rows_changed(const std::vector<RowUpdate>& updates) override;
  void on_table_cleared() override;
  void on_rebuild_table() override;
  void on_chip_status(const std::string& ip, ChipStatus status) override;
  void on_device_chips(const std::vector<MychronDevice>& devices) override;
  void on_device_count(const std::vector<MychronDevice>& devices) override;
  void on_device_recovered(const std::string& ip) override;
  void on_device_badge(const std::string& ip, Badge badge) override;
  void on_sidebar_changed() override;
  void on_new_device_notice(const MychronDevice& device) override;
  void on_progress_changed(const ProgressCounters& counters) override;
  void on_stats_changed(const ProgressCounters& counters) override;
  void on_stats_text(const std::string& text) override;
  void on_download_ended(const DownloadSummary& summary) override;

  // --- the device menu's operations (gui_devices.cpp) -----------------------------------------
  void on_scan_device_clicked(const std::string& ip);
  void on_manage_device_clicked(const std::string& ip, const std::string& friendly);
  void on_change_vehicle_clicked(const std::string& ip, const std::string& friendly);
  // `count` is the menu's figure; the confirmation counts from the dash's own listing.
  void on_format_memory_clicked(const std::string& ip, const std::string& friendly,
                                std::size_t count);

  // --- router recognition setup and the quick device editor (setup_wizard.cpp,
  //     setup_banner.cpp, quick_device_editor.cpp) ------------------------------------------
  // Setup done (a Setup list exists), the wizard open, the banner skipped for this run.
  bool setup_complete() const { return setup_complete_; }
  bool setup_in_progress() const { return setup_in_progress_; }
  bool setup_skipped() const { return setup_skipped_; }
  void show_setup_banner();
  void show_setup_chip();
  // The quick editor stored a Setup list of `count` records: the chip or the banner, and the
  // sidebar drawn again.
  void on_setup_list_saved(int count);
  // Every entry point: the banner, "Setup now", the settings dialog, the quick editor.
  void on_run_setup();
  // The first action 700 ms after start-up: opens the wizard once while setup is missing.
  void maybe_open_router_setup();
  void teardown_setup_overlay();
  void setup_skip_from_wizard();
  void on_setup_confirm();
  // The setup chip's click; the editor shown (modal), or null when it cannot open.
  QuickDeviceEditor* on_open_quick_editor();
  // The open wizard, or null.
  SetupWizard* setup_wizard() const { return setup_wizard_.get(); }
  // Opens the feedback dialog, which offers the newest diagnostic file; false with the reason
  // (left as the caller set it when nobody opens one).
  bool open_feedback(std::string* error);
  // Who opens it (the window's own report dialog unless replaced).
  void set_feedback_opener(std::function<bool(std::string* error)> opener) {
    feedback_opener_ = std::move(opener);
  }
  // Work the wizard and the editor started off the window thread; joined at close.
  SetupThreads& setup_threads() { return *setup_threads_; }
  // A yes/no question over `parent` (the tests' confirm hook answers when set).
  bool confirm_over(QWidget* parent, const std::string& title, const std::string& question);

  // --- settings, feedback, welcome, help and the update notice (gui_shell.cpp) -------------
  // The dialogs open modal over the window and delete themselves once closed.
  SettingsDialog* on_settings();
  FeedbackDialog* open_feedback_dialog();
  // `mark`: closing stores this version as the one whose welcome was seen.
  WelcomeDialog* open_welcome(bool mark = false);
  // The help or the tutorial, shipped inside the program (the "?" button, F1, the welcome's
  // tutorial button), with their web versions one click away.
  HelpDialog* open_help_page(HelpDialog::Page page);

  // --- when nobody watches the window (gui_tray.cpp) ----------------------------------------
  // The tray icon's menu (Show, Auto Mode on/off, Quit), there on every desktop; its icon only
  // where the desktop has a tray.
  WindowTray* tray() const { return tray_; }
  // The way the last notification went.
  Notifier& notifier() { return *notifier_; }
  // An auto cycle's outcome: the sessions it filed, the dashes that failed or need a restart;
  // one notification once the cycle's transfers are done (the `notifications` setting).
  static constexpr int NOTICE_SETTLE_MS = 1500;
  // Runs the update check off the window thread; shows or hides the banner with its answer
  // and, with `prompt`, offers the dialog once per run.
  void refresh_update_banner(bool prompt = false);
  // POSTs a report's JSON on the "feedback-send" thread; `done` runs on the window thread
  // with (success, message for the user). Success also thanks the user over the window.
  void send_feedback(std::string json_body,
                     std::function<void(bool, const std::string&)> done);
  // A page of the maker's site, or a link from the update service (https only, else the
  // product page).
  void open_url(const std::string& url);
  // An information or warning box over the window (the program's, or the tests' hook).
  void show_notice(const std::string& title, const std::string& text, bool warning);
  const GuiOptions& gui_options() const { return gui_options_; }
  // The last update information the banner shows (nothing while hidden).
  std::optional<UpdateInfo> shown_update() const;
  // Joins the short-lived request threads (update checks, reports) at close; each ends
  // within its request's time limit.
  void join_request_threads();

 private:
  // --- the frame ----------------------------------------------------------------------------
  void build_frame();
  void set_tab_order();
  // The window's own keys (gui_keys.cpp): made once on the root window, so they outlive
  // every rebuild of the frame.
  void install_keys();
  // F6 (+1) and Shift+F6 (-1): focus to the first control of the next or previous pane.
  void move_focus_between_panes(int direction);
  void load_window_icon();
  void center_window();
  void destroy_window(int delay_ms);
  void update_overall_progress();

  // --- the devices sidebar (gui_sidebar.cpp) ------------------------------------------------
  void build_sidebar();
  void on_focus_changed(const std::optional<std::string>& focused);
  void on_clear_discovered();
  // The dash's friendly name (device name, driver, address).
  std::string friendly(const std::string& ip) const;

  // --- the session bar and the table (gui_table.cpp) ----------------------------------------
  void build_session_bar();
  void build_session_pane();
  // The table view's word ("by_driver", "by_time") and its stored column order.
  std::string table_view_name() const;
  ColumnOrder stored_column_order() const;
  void apply_view_columns();
  void on_view_mode_toggle(ViewMode view);
  void on_sort_toggle();
  // A click on a sortable column's heading: sorts by it, a second click reverses.
  void on_column_sort(TableColumn column);
  void on_filter_changed(const std::string& text);
  void on_hide_downloaded_toggle();
  void on_clear_screen();
  void on_format_all_clicked();
  void update_file_row(const RowUpdate& update);
  // The device menu of one dash (table dash rows and sidebar rows).
  void popup_device_menu(const QPoint& global_pos, const std::string& ip,
                         const std::string& friendly, std::size_t count);
  // The session rows shown under a dash (0 when it has no row in the table).
  std::size_t shown_sessions_of(const std::string& ip) const;

  // --- the Day sheet view in place of the table (gui_day_sheet.cpp) -------------------------
  void build_day_sheet_view();
  void show_day_sheet(bool shown);
  void on_day_sheet_toggle();
  // A session was filed or listed: the sheet shows it a moment later (one rebuild for a burst).
  void refresh_day_sheet_soon();

  // --- the bottom bar and auto mode (gui_collect.cpp) ---------------------------------------
  void build_stack();
  void close_stack();
  void show_refusal(const std::optional<Refusal>& refusal);
  void on_scan();
  void on_download_all();
  void on_download_selected();
  void on_download_device_clicked(const std::string& ip);
  void on_auto_toggle();
  void on_auto_scan_toggle();
  // Stop (the button and Esc): ends the running manual scan or download.
  void on_stop();
  // Esc in the main window: Stop while manual work runs; while auto mode runs, asks first.
  void on_escape();
  // Retry failed: the last run's failures again (of one dash, from its menu).
  void on_retry_failed(const std::optional<std::string>& ip = std::nullopt);
  // The device menu's "Retry failed (n)", when that dash has failures listed.
  void add_retry_failed_entry(QMenu* menu, const std::string& ip);
  // --- the team folder (gui_team.cpp) -------------------------------------------------------
 public:
  // Reads the team (and asks the local Syncthing) off the window thread and shows the
  // result in the header; again every TEAM_REFRESH_MS while a team folder is set.
  void refresh_team_state();
  static constexpr int TEAM_REFRESH_MS = 30000;

 private:
  void schedule_team_refresh();
  // "Take over from <laptop>" for a dash a gone laptop of the team published.
  void add_team_takeover_entry(QMenu* menu, const std::string& ip);
  std::mutex team_thread_mutex_;
  std::thread team_thread_;  // one refresh at a time; joined before the next and at close
  std::atomic<bool> team_refreshing_{false};
  // Download Selected's place in the bottom bar: Stop while manual work runs, Retry failed
  // while the last run's failures are listed, else Download Selected.
  void refresh_run_button();
  void refresh_auto_buttons();
  void build_tray();
  void note_auto_rows(const std::vector<RowUpdate>& updates);
  void note_auto_badge(const std::string& ip, Badge badge);
  void flush_auto_notice();
  void refresh_scan_button_label();
  // The status bar's "Next scan in m:ss" while auto mode waits between cycles.
  void auto_countdown_update();

  // --- new-device notices and the dialogs' workers (gui_devices.cpp) -------------------------
  void show_new_device_toast(const MychronDevice& device);
  void layout_toasts();
  void close_toast(QPointer<DeviceNotice> notice);
  void refresh_format_all_button(const std::string& text);
  // Dash conversations of the dialogs run here, off the window thread; joined at close.
  void run_worker(std::function<void()> work);
  void join_workers();
  // An information ("info") or error ("error") box that does not block the window.
  void show_message(const std::string& kind, const std::string& title, const std::string& text);
  // A yes/no question; `warning` for one whose yes forgets something for good.
  bool confirm(const std::string& title, const std::string& question, bool warning = false);

  // --- setup (setup_banner.cpp) -------------------------------------------------------------
  // The banner slot's content from the setup flags (at every build of the frame).
  void build_setup_banner();
  void on_skip_setup();
  void close_setup();

  // --- the shell (gui_shell.cpp) --------------------------------------------------------------
  void maybe_show_welcome();
  void open_help();
  void schedule_startup_update_check();
  void reissue_update_banner();
  void recurring_update_check();
  void open_download_link(const std::string& url);
  MakerPages maker_pages_now() const;
  void start_request_thread(const char* name, std::function<void()> work);

  // --- the heartbeat (gui_presence.cpp) -------------------------------------------------------
  // The UDP heartbeat behind the badges: started once after the window is built, a tick per
  // round, stopped at close.
  void start_heartbeat();
  void heartbeat_tick();
  void stop_presence();

  // --- closing ------------------------------------------------------------------------------
  // Closing: auto mode, presence and transfers stop, then the window goes.
  void shut_down(int delay_ms);
  void dismiss_dialogs_then_shut_down();

  // --- state --------------------------------------------------------------------------------
  GuiOptions gui_options_;
  std::unique_ptr<MychronDownloader> downloader_;
  Theme theme_ = Theme::dark;
  std::string font_size_ = "medium";
  std::shared_ptr<LogBuffer> log_entries_;
  bool sort_descending_ = true;
  // A heading's sort (Best Lap, Size, Laps) and its direction; the time column follows
  // sort_descending_. The filter's text (this run only).
  TableColumn sort_column_ = COL_TIME;
  bool column_descending_ = true;
  std::string filter_text_;
  bool hide_downloaded_ = false;
  ViewMode view_mode_ = ViewMode::by_driver;
  bool setup_complete_ = false;
  bool setup_in_progress_ = false;
  bool setup_skipped_ = false;
  bool setup_cancelled_ = false;
  bool update_prompt_shown_ = false;
  std::function<bool(std::string* error)> feedback_opener_;
  bool stop_requested_ = false;
  int dismiss_rounds_ = 0;
  std::mutex workers_mutex_;
  std::vector<std::thread> workers_;
  bool format_all_running_ = false;
  std::string format_all_text_ = "Format All";
  // Live new-device notices, oldest first.
  std::vector<QPointer<DeviceNotice>> toast_stack_;

  // The frame's widgets the controller still builds itself (replaced at every rebuild);
  // tests find them by their object names.
  QPointer<QWidget> update_banner_;
  QPointer<UpdateBanner> update_notice_;
  QPointer<QWidget> setup_banner_slot_, session_bar_slot_;
  QPointer<QWidget> setup_chip_;
  QPointer<SessionBar> session_bar_;
  // The table's slot and the Day sheet's beside it; one of them shows.
  QPointer<QWidget> table_slot_, day_sheet_slot_;
  QPointer<DaySheetView> day_sheet_;
  bool day_sheet_shown_ = false;
  bool day_sheet_refresh_queued_ = false;

  QPointer<MainWindow> root_;
  QPointer<QWidget> frame_;
  std::shared_ptr<WindowEvents> events_;
  std::unique_ptr<AutoStack> stack_;
  ProgressCounters counters_;  // the last counters the stack reported
  bool sidebar_render_queued_ = false;
  bool countdown_queued_ = false;
  // Milliseconds between the heartbeat's rounds while it runs.
  std::optional<int> heartbeat_interval_ms_;
  std::unique_ptr<WindowPoster> poster_;
  // The status bar: statistics, overall progress, elapsed time, the links.
  std::unique_ptr<StatusBarPane> status_bar_;
  // The header: status line and dot, theme, tutorial, help and settings buttons.
  std::unique_ptr<HeaderPane> header_;
  // The bottom bar: the auto, scan and download buttons.
  std::unique_ptr<BottomBarPane> bottom_bar_;
  // The devices sidebar: its rows, width, fold and the dash the table is focused on.
  std::unique_ptr<SidebarPane> sidebar_;
  // The session table: its model, view, column order and the rows of the last rebuild.
  std::unique_ptr<SessionPane> session_pane_;
  // The tray, the notifications and what the current auto cycle did so far.
  QPointer<WindowTray> tray_;
  std::unique_ptr<Notifier> notifier_;
  struct AutoOutcome {
    std::set<std::string> filed;  // row keys
    std::set<std::string> failed, restart;  // dash addresses
    bool flush_posted = false;
  };
  AutoOutcome auto_outcome_;
  std::shared_ptr<LogCapture> capture_;
  // Update checks and reports in flight (joined at close).
  std::mutex request_threads_mutex_;
  struct RequestThread {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<RequestThread> request_threads_;
  // Router recognition setup: the open wizard and the threads behind it and the editor.
  std::unique_ptr<SetupWizard> setup_wizard_;
  std::unique_ptr<SetupThreads> setup_threads_;
};

}  // namespace zek
