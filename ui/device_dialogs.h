#pragma once

// The dialogs of the device menu: Manage device (the five text settings), Change vehicle, and
// the format confirmation that counts what a format would erase before the user decides. They
// hold widgets and states only; the window controller runs the dash conversations on worker
// threads and feeds the results back in.

#include <functional>
#include <string>
#include <vector>

#include <QDialog>

#include "collect/settings_ops.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace zek {

// Places a dialog of this size over the window: centred across, a third of the way down.
void place_over(QWidget* dialog, const QWidget* window, int width, int height);

class ManageDeviceDialog : public QDialog {
 public:
  ManageDeviceDialog(QWidget* parent, const std::string& friendly, const std::string& ip);

  // The Setup record's names, shown greyed while the dash is read.
  void prefill(const Metadata& values);
  // The read is back: with settings the fields become editable and Save is offered; without,
  // Save stays disabled so empty fields can never be written over the dash's values.
  void loaded(const SettingsLoad& load);
  // The loaded settings with the five fields' trimmed texts laid over them.
  Metadata entered() const;
  void saving();
  void save_failed(const std::string& status_text);
  void set_status(const std::string& text, const std::string& color_key);

  std::function<void()> on_save;

  QLineEdit* field(const std::string& key) const;
  QPushButton* save_button() const { return save_; }
  QPushButton* cancel_button() const { return cancel_; }
  QLabel* status_label() const { return status_; }

 private:
  std::vector<std::pair<std::string, QLineEdit*>> fields_;
  Metadata loaded_;
  QLabel* status_ = nullptr;
  QPushButton* save_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

class ChangeVehicleDialog : public QDialog {
 public:
  ChangeVehicleDialog(QWidget* parent, const std::string& friendly, const std::string& current);

  std::string value() const;
  void refuse(const std::string& text);  // the dialog stays open
  void saving();

  std::function<void()> on_save;

  QLineEdit* entry() const { return entry_; }
  QPushButton* save_button() const { return save_; }
  QPushButton* cancel_button() const { return cancel_; }
  QLabel* status_label() const { return status_; }

 private:
  QLineEdit* entry_ = nullptr;
  QLabel* status_ = nullptr;
  QPushButton* save_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

// The question before a format. It opens at once with "Counting sessions…" while the dash is
// listed in the background; the answer says how many sessions the format erases and how many
// of them were never downloaded. Format stays available when the count is unknown (a busy or
// unreachable dash): the format waits for the dash like any other conversation.
class FormatConfirmDialog : public QDialog {
 public:
  FormatConfirmDialog(QWidget* parent, const std::string& title, const std::string& question,
                      const std::string& confirm_text);

  void counted(const std::string& text, bool can_format);

  std::function<void()> on_confirm;

  QLabel* count_label() const { return count_; }
  QPushButton* confirm_button() const { return confirm_; }
  QPushButton* cancel_button() const { return cancel_; }

 private:
  QLabel* count_ = nullptr;
  QPushButton* confirm_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

// What a format of one dash would erase, for the confirmation.
std::string format_count_text(const FormatPreview& preview);
// The confirmation of Format All: every online dash with its counts, the offline ones skipped.
std::string format_all_count_text(const std::vector<FormatPreview>& previews);

}  // namespace zek
