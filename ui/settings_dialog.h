#pragma once

// "Settings": the stored configuration not edited in the main window, on five tabs
// (Download, Directory with the layout preview, Appearance, Network, Logs). Nothing is
// stored until Save; Restore Defaults only resets the fields; Clean Cache acts at once.
// Cancel or closing drops every unsaved change.

#include <memory>

#include <QDialog>
#include <QPointer>

#include "collect/settings_form.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QTabWidget;
class QTimer;
class QVBoxLayout;

namespace zek {

class MychronGUI;
class Segmented;

class SettingsDialog : public QDialog {
  Q_OBJECT

 public:
  explicit SettingsDialog(MychronGUI& gui);
  ~SettingsDialog() override;

  // Shows it modal over the main window; it deletes itself once closed.
  void open_modal();

  // The fields as the user left them.
  SettingsForm form() const;

  void on_save();
  void restore_defaults();
  void clean_cache();
  void on_mode_change();
  void move_level_at(std::size_t index, int step);
  void refresh_preview();
  void export_logs();
  void clear_logs();
  void open_connection_logs();

 private:
  QWidget* scrolling_page(QVBoxLayout*& column);
  QWidget* build_download_tab();
  QWidget* build_directory_tab();
  void add_output_row(QVBoxLayout* col, QWidget* p);
  void add_team_row(QVBoxLayout* col, QWidget* p);
  QLineEdit* add_folder_row(QVBoxLayout* col, QWidget* p, const QString& title,
                            const QString& accessible, const char* entry_name,
                            const char* browse_name, const QString& browse_text);
  void add_layout_choice(QVBoxLayout* col, QWidget* p);
  void add_preview_box(QVBoxLayout* col, QWidget* p);
  QWidget* build_appearance_tab();
  QWidget* build_network_tab();
  QWidget* build_logs_tab();
  void rebuild_level_rows();
  void fill_fields(const SettingsForm& form);
  SaveMode chosen_mode() const;

  MychronGUI& gui_;
  nlohmann::ordered_json config_;  // the configuration when the dialog opened
  LevelList levels_;
  QTabWidget* tabs_ = nullptr;
  QLineEdit* team_folder_ = nullptr;
  QLineEdit *interval_ = nullptr, *output_ = nullptr, *subnet_ = nullptr, *threads_ = nullptr,
            *known_ = nullptr, *owned_ = nullptr;
  QCheckBox *skip_downloaded_ = nullptr, *hide_empty_ = nullptr;
  QRadioButton *standard_ = nullptr, *flat_ = nullptr, *custom_ = nullptr;
  QWidget* levels_box_ = nullptr;
  QVBoxLayout* levels_rows_ = nullptr;
  QLabel* preview_ = nullptr;
  QScrollArea* preview_scroll_ = nullptr;
  QTimer* glow_ = nullptr;
  // Not widgets: the dialog's widget tree would never delete them.
  std::unique_ptr<Segmented> theme_, font_size_;
  QCheckBox* notifications_ = nullptr;
  QComboBox* interface_ = nullptr;
  QPlainTextEdit* log_view_ = nullptr;
};

}  // namespace zek
