#pragma once

// The session bar between the setup banner and the session table. Its first row sets where
// new downloads are filed (session name from the user's presets, championship, round,
// track) and previews the folder levels they give; its second row holds the table's view,
// sort and filter buttons and the clear, folder and format-all buttons. The bar owns no
// state: values go straight to the configuration through hooks, and the second row's
// buttons call the window's handlers.

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <QPointer>
#include <QWidget>

#include <nlohmann/json.hpp>

#include "collect/window_modes.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace zek {

class PresetsDialog;

struct SessionBarHooks {
  using Json = nlohmann::ordered_json;
  // A copy of the configuration; a path field's commit (true when the stored value
  // changed); a value stored under a key.
  std::function<Json()> config;
  std::function<bool(std::string_view key, std::string_view raw)> commit_path_field;
  std::function<void(std::string_view key, Json value)> store;
  std::function<void()> save_config;
  std::function<void(const std::string&)> log;
  // The second row's handlers, owned by the window.
  std::function<void(ViewMode)> view_mode_toggle;
  // The Day sheet view in place of the table, or the table again.
  std::function<void()> day_sheet_toggle;
  std::function<void()> sort_toggle;
  std::function<void()> hide_downloaded_toggle;
  std::function<void()> clear_screen;
  std::function<void()> format_all;
  // The table's filter text changed (each keystroke); the text to start with after a
  // rebuild of the bar.
  std::function<void(const std::string&)> filter_changed;
  std::function<std::string()> filter_text;
  // The downloads folder (absolute) and the platform's way of opening it.
  std::function<std::filesystem::path()> output_dir;
  std::function<bool(const std::filesystem::path&, std::string*)> open_path;
};

class SessionBar : public QWidget {
  Q_OBJECT

 public:
  // Shows the stored values; `view_mode` picks the highlighted view button.
  SessionBar(QWidget* parent, SessionBarHooks hooks, ViewMode view_mode);

  // Called by the window's table behaviours.
  void restyle_view_mode_buttons(ViewMode view);
  // While the Day sheet shows, its button is the active one; `view` is the table's.
  void set_day_sheet_active(bool active, ViewMode view);
  void set_sort_text(const QString& text);
  // Looks only: the sort button keeps accepting clicks while an operation runs.
  void set_sort_enabled(bool enabled);
  void set_hide_downloaded(bool hiding);
  void refresh_session_label();
  void set_presets(const std::vector<std::string>& presets);
  // "Format All" while idle; "Formatting i/n…" and disabled while a Format All runs.
  void set_format_all_state(const QString& text, bool enabled);

  // Handlers of the first row and the folder button.
  void on_path_field_commit(std::string_view key);
  void on_session_change(int index);
  PresetsDialog* on_manage_sessions();
  void on_open_folder();

 private:
  QWidget* build_first_row();
  QWidget* build_second_row();
  QPushButton* make_button(QWidget* parent, const QString& text, int width,
                           std::function<void()> action);
  void show_session_name(const std::string& name);
  void save_presets(const std::vector<std::string>& presets);

  SessionBarHooks hooks_;
  QPointer<QComboBox> session_combo_;
  std::map<std::string, QPointer<QLineEdit>, std::less<>> fields_;
  QPointer<QLabel> preview_;
  QPointer<QWidget> preview_row_;
  QPointer<QPushButton> by_driver_btn_, by_time_btn_, sort_btn_, hide_btn_, format_all_btn_;
  QPointer<QLineEdit> filter_;
  QPointer<QPushButton> day_sheet_btn_;
};

}  // namespace zek
