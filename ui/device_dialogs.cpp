/*
 * Builds the dialogs opened for a dash (its settings, its vehicle, the confirmation before a
 * format) and words the count texts for that confirmation. Save or the confirm button runs a
 * callback the owner assigned, and the owner answers through calls such as loaded(), saving(),
 * refuse() or counted(), which switch texts, colours and enabled states. Manage device opens
 * locked and is unlocked by loaded(), whose settings stay in loaded_ so that entered() can lay the
 * edited fields over them. Each dialog deletes itself when closed, so pointers to it then go
 * stale.
 */
#include "ui/device_dialogs.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "collect/settings_rules.h"
#include "ui/qt_text.h"
#include "ui/theme.h"

namespace zek {

namespace {

QPushButton* dialog_primary_button(QWidget* parent, const QString& text) {
  auto* b = new QPushButton(text, parent);
  b->setFont(CF("Segoe UI Bold", 11, "bold"));
  b->setMinimumSize(90, 30);
  b->setCursor(Qt::PointingHandCursor);
  b->setStyleSheet(rounded_button_css("accent", "btn_text", "accent_dim", 4) +
                   QString("QPushButton:disabled { background-color: %1; color: %2; }")
                       .arg(css_color("bg_tertiary"), css_color("text_muted")));
  // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in a line edit
  // could then press one. ChangeVehicleDialog handles Enter itself through returnPressed, so one
  // key press would act twice.
  b->setAutoDefault(false);
  keyboard_button(b);
  return b;
}

QPushButton* dialog_secondary_button(QWidget* parent, const QString& text) {
  auto* b = new QPushButton(text, parent);
  b->setFont(CF("Segoe UI", 11));
  b->setMinimumSize(90, 30);
  b->setCursor(Qt::PointingHandCursor);
  b->setStyleSheet(rounded_button_css("bg_tertiary", "text_primary", "btn_sec_hover", 4) +
                   QString("QPushButton:disabled { color: %1; }").arg(css_color("text_muted")));
  b->setAutoDefault(false);
  keyboard_button(b);
  return b;
}

QLineEdit* entry_field(QWidget* parent, double size) {
  auto* e = new QLineEdit(parent);
  e->setFont(F("Segoe UI", size));
  e->setStyleSheet(QString("QLineEdit { background-color: %1; color: %2; border: 1px solid %3;"
                           " padding: 2px 6px; }"
                           "QLineEdit:focus { border: 1px solid %4; }"
                           "QLineEdit:disabled { color: %5; }")
                       .arg(css_color("bg_tertiary"), css_color("text_primary"),
                            css_color("border"), css_color("accent"), css_color("text_muted")));
  return e;
}

// The stretch comes first and takes the spare width, which pushes both buttons to the right. The
// row has no parent until the caller's addLayout() takes it over.
QHBoxLayout* button_row(QPushButton* primary, QPushButton* secondary) {
  auto* row = new QHBoxLayout();
  row->setSpacing(8);
  row->addStretch(1);
  row->addWidget(primary);
  row->addWidget(secondary);
  return row;
}

}  // namespace

// For a 480 by 380 dialog over a window at (100, 50) of 1000 by 800, x is 100 + 520 / 2 = 360 and
// y is 50 + 420 / 3 = 190. A negative result becomes 0. With no window the dialog is sized but not
// moved.
void place_over(QWidget* dialog, const QWidget* window, int width, int height) {
  dialog->setFixedSize(width, height);
  if (!window) return;
  const QRect frame = window->geometry();
  dialog->move(std::max(0, frame.left() + (frame.width() - width) / 2),
               std::max(0, frame.top() + (frame.height() - height) / 3));
}

// ---- Manage device ----------------------------------------------------------------------------

ManageDeviceDialog::ManageDeviceDialog(QWidget* parent, const std::string& friendly,
                                       const std::string& ip)
    : QDialog(parent) {
  setObjectName("manage_device_dialog");
  setWindowTitle("Manage device");
  setAccessibleName(q("Manage device " + friendly));
  setAttribute(Qt::WA_DeleteOnClose);
  paint_background(this, "bg_primary");
  place_over(this, parent ? parent->window() : nullptr, 480, 380);

  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(20, 16, 20, 14);
  col->setSpacing(6);
  auto* header = make_label(this, q("Manage device \u2014 " + friendly), F("Segoe UI Bold", 13),
                            "accent");
  // A name that looks like markup could otherwise be rendered as rich text by QLabel's automatic
  // detection.
  header->setTextFormat(Qt::PlainText);
  col->addWidget(header);
  col->addWidget(make_label(this, q(ip), F("Segoe UI", 10), "text_muted"));
  col->addSpacing(8);

  // Captioned as every message of the window names them (metadata_field_label).
  for (const char* key : {"device", "pilota", "veicolo", "campionato", "venue_type"}) {
    const QString label_text = q(metadata_field_label(key));
    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    auto* label = make_label(this, label_text, F("Segoe UI", 10), "text_secondary");
    // Each row is its own layout, so nothing lines the entries up by itself. A width of fourteen x
    // characters gives the rows a common left edge and grows with the font.
    label->setFixedWidth(label->fontMetrics().horizontalAdvance(QString(14, 'x')));
    auto* edit = entry_field(this, 11);
    edit->setObjectName(QString("field_") + key);
    edit->setAccessibleName(label_text);
    edit->setEnabled(false);
    label->setBuddy(edit);
    row->addWidget(label);
    row->addWidget(edit, 1);
    col->addLayout(row);
    fields_.emplace_back(key, edit);
  }
  col->addSpacing(4);
  status_ = make_label(this, "Loading current values from dash\u2026", F("Segoe UI", 9),
                       "text_muted");
  status_->setObjectName("manage_status");
  status_->setWordWrap(true);
  // Room for the longest status (a failed read) on two lines, so it never overlaps.
  status_->setMinimumHeight(status_->fontMetrics().lineSpacing() * 3);
  status_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Minimum);
  status_->setAccessibleName("Status");
  col->addWidget(status_);
  col->addStretch(1);

  save_ = dialog_primary_button(this, "Save");
  save_->setObjectName("manage_save_btn");
  save_->setEnabled(false);
  cancel_ = dialog_secondary_button(this, "Cancel");
  cancel_->setObjectName("manage_cancel_btn");
  col->addLayout(button_row(save_, cancel_));
  // Save neither closes nor locks the dialog. What follows, such as reading entered() or calling
  // saving(), is up to the owner's callback; with none set the click does nothing.
  connect(save_, &QPushButton::clicked, this, [this] {
    if (on_save) on_save();
  });
  connect(cancel_, &QPushButton::clicked, this, &QDialog::close);
}

QLineEdit* ManageDeviceDialog::field(const std::string& key) const {
  for (const auto& [k, edit] : fields_)
    if (k == key) return edit;
  return nullptr;
}

// Sets texts only: the fields stay disabled and loaded_ is untouched. A key missing from the
// values leaves its field as it was. Call it before loaded(), since later it would overwrite what
// was read or typed.
void ManageDeviceDialog::prefill(const Metadata& values) {
  for (const auto& [key, edit] : fields_) {
    auto it = values.find(key);
    if (it != values.end()) edit->setText(q(it->second));
  }
}

void ManageDeviceDialog::loaded(const SettingsLoad& load) {
  if (!load.settings) {
    set_status(load.status_text, "text_muted");
    save_->setEnabled(false);
    return;
  }
  loaded_ = *load.settings;
  for (const auto& [key, edit] : fields_) {
    auto it = loaded_.find(key);
    // A key absent from the loaded settings clears the field, so a prefilled value cannot pass for
    // one read from the dash.
    edit->setText(it == loaded_.end() ? QString() : q(it->second));
    edit->setEnabled(true);
  }
  save_->setEnabled(true);
  set_status(load.status_text, load.note.empty() ? "text_muted" : "warning");
  // Focus has to come after the loop, because a disabled widget does not accept it.
  fields_.front().second->setFocus(Qt::OtherFocusReason);
}

Metadata ManageDeviceDialog::entered() const {
  // Starting from the full copy carries along settings that have no field here. If veicolo was
  // loaded as "11" and the user types " 12 ", the result holds veicolo "12" and the settings
  // without a field unchanged.
  Metadata out = loaded_;
  // try_emplace adds an empty string only where the key is absent, so loaded values survive and
  // every editable key is present.
  for (auto key : EDITABLE_METADATA_KEYS) out.try_emplace(std::string(key), "");
  for (const auto& [key, edit] : fields_) out[key] = trim(edit->text().toStdString());
  return out;
}

// Both buttons are disabled so that neither a second save nor Cancel can be clicked during the
// write. save_failed() undoes this; nothing here closes the dialog on success, so that falls to
// the owner.
void ManageDeviceDialog::saving() {
  save_->setText("Saving\u2026");
  save_->setEnabled(false);
  cancel_->setEnabled(false);
  set_status("Saving to dash\u2026", "text_muted");
}

void ManageDeviceDialog::save_failed(const std::string& status_text) {
  save_->setText("Save");
  save_->setEnabled(true);
  cancel_->setEnabled(true);
  set_status(status_text, "error");
}

void ManageDeviceDialog::set_status(const std::string& text, const std::string& color_key) {
  status_->setText(q(text));
  paint_text(status_, color_key);
}

// ---- Change vehicle ---------------------------------------------------------------------------

ChangeVehicleDialog::ChangeVehicleDialog(QWidget* parent, const std::string& friendly,
                                         const std::string& current)
    : QDialog(parent) {
  setObjectName("change_vehicle_dialog");
  setWindowTitle("Change vehicle");
  setAccessibleName(q("Change vehicle " + friendly));
  setAttribute(Qt::WA_DeleteOnClose);
  paint_background(this, "bg_primary");
  place_over(this, parent ? parent->window() : nullptr, 420, 210);

  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(20, 14, 20, 12);
  col->setSpacing(6);
  auto* header = make_label(this, q("Change vehicle \u2014 " + friendly), F("Segoe UI Bold", 13),
                            "accent");
  header->setTextFormat(Qt::PlainText);
  col->addWidget(header);
  auto* hint = make_label(this,
                          "Sprocket / kart the driver is running now. Written to the dash's "
                          "Vehicle field \u2014 if the dash is off or out of range it is saved "
                          "and applied on the next scan.",
                          F("Segoe UI", 9), "text_muted");
  hint->setWordWrap(true);
  hint->setMaximumWidth(380);
  col->addWidget(hint);
  entry_ = entry_field(this, 13);
  entry_->setObjectName("vehicle_entry");
  entry_->setAccessibleName("Vehicle");
  entry_->setText(q(current));
  entry_->selectAll();
  col->addWidget(entry_);
  status_ = make_label(this, "", F("Segoe UI", 9), "warning");
  status_->setObjectName("vehicle_status");
  status_->setAccessibleName("Status");
  status_->setWordWrap(true);
  status_->setMaximumWidth(380);
  status_->setMinimumHeight(status_->fontMetrics().lineSpacing() * 2);
  status_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  col->addWidget(status_);
  col->addStretch(1);
  save_ = dialog_primary_button(this, "Save");
  save_->setObjectName("vehicle_save_btn");
  cancel_ = dialog_secondary_button(this, "Cancel");
  cancel_->setObjectName("vehicle_cancel_btn");
  col->addLayout(button_row(save_, cancel_));
  // Shared by the button and the Enter key. Enter does not pass through the button, so the enabled
  // check keeps it from saving while Save is disabled.
  auto save = [this] {
    if (save_->isEnabled() && on_save) on_save();
  };
  connect(save_, &QPushButton::clicked, this, save);
  connect(entry_, &QLineEdit::returnPressed, this, save);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::close);
  entry_->setFocus(Qt::OtherFocusReason);
}

std::string ChangeVehicleDialog::value() const { return trim(entry_->text().toStdString()); }

// Changes only the status line. The typed text and the enabled states stay, so a value refused
// before saving() can be corrected and submitted again.
void ChangeVehicleDialog::refuse(const std::string& text) {
  status_->setText(q(text));
  paint_text(status_, "warning");
}

void ChangeVehicleDialog::saving() {
  save_->setText("Saving\u2026");
  save_->setEnabled(false);
  cancel_->setEnabled(false);
  entry_->setEnabled(false);
  status_->setText("Contacting dash\u2026");
  paint_text(status_, "text_muted");
}

// ---- Format confirmation ----------------------------------------------------------------------

FormatConfirmDialog::FormatConfirmDialog(QWidget* parent, const std::string& title,
                                         const std::string& question,
                                         const std::string& confirm_text)
    : QDialog(parent) {
  setObjectName("format_confirm_dialog");
  setWindowTitle(q(title));
  setAccessibleName(q(title));
  setAttribute(Qt::WA_DeleteOnClose);
  paint_background(this, "bg_primary");
  setMinimumWidth(440);

  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(20, 16, 20, 14);
  col->setSpacing(8);
  auto* top = new QHBoxLayout();
  top->setSpacing(12);
  auto* icon = make_label(this, "\u26A0", F("Segoe UI", 22), "warning");
  icon->setAlignment(Qt::AlignTop);
  icon->setAccessibleName("Warning");
  top->addWidget(icon);
  auto* text = new QVBoxLayout();
  text->setSpacing(8);
  auto* ask = make_label(this, q(question), F("Segoe UI Bold", 11), "text_primary");
  ask->setTextFormat(Qt::PlainText);
  ask->setWordWrap(true);
  text->addWidget(ask);
  count_ = make_label(this, "Counting sessions\u2026", F("Segoe UI", 10), "text_secondary");
  count_->setObjectName("format_count");
  count_->setTextFormat(Qt::PlainText);
  count_->setWordWrap(true);
  count_->setAccessibleName("What the format erases");
  count_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  text->addWidget(count_);
  top->addLayout(text, 1);
  col->addLayout(top);
  col->addStretch(1);

  confirm_ = dialog_primary_button(this, q(confirm_text));
  confirm_->setObjectName("format_confirm_btn");
  // setStyleSheet() replaces the whole sheet from dialog_primary_button(), so the disabled rule
  // has to be repeated here for the greyed look while the count is pending.
  confirm_->setStyleSheet(rounded_button_css("btn_danger", "btn_danger_text", "btn_danger_hover", 4) +
                          QString("QPushButton:disabled { background-color: %1; color: %2; }")
                              .arg(css_color("bg_tertiary"), css_color("text_muted")));
  confirm_->setEnabled(false);  // the user decides once the count is in
  cancel_ = dialog_secondary_button(this, "Cancel");
  cancel_->setObjectName("format_cancel_btn");
  col->addLayout(button_row(confirm_, cancel_));
  connect(confirm_, &QPushButton::clicked, this, [this] {
    // The callback is copied first because close() marks the dialog for deletion, and the copy
    // does not depend on the member. Closing before the call also takes the question away before
    // the work starts.
    auto run = on_confirm;
    close();
    if (run) run();
  });
  connect(cancel_, &QPushButton::clicked, this, &QDialog::close);
  cancel_->setFocus(Qt::OtherFocusReason);  // the safe answer is the default
}

// Ends the waiting state. The text can take more lines than the placeholder it replaces, so the
// dialog is fitted to its contents again.
void FormatConfirmDialog::counted(const std::string& text, bool can_format) {
  count_->setText(q(text));
  confirm_->setEnabled(can_format);
  adjustSize();
}

// ---- Texts ------------------------------------------------------------------------------------

namespace {

// Starts in lower case because format_all_count_text() puts it after a comma; format_count_text()
// raises the first letter itself.
std::string lost_text(const FormatPreview& p) {
  if (p.not_downloaded == 0) return "every one of them has been downloaded";
  return std::to_string(p.not_downloaded) + " session(s) would be lost for good";
}

}  // namespace

// With 12 sessions, 3 of them not downloaded, the second line reads "3 session(s) would be lost
// for good: they were never downloaded."; with none missing it reads "Every one of them has been
// downloaded." A listed dash without sessions gets no such line, and an unlisted one gets no
// numbers.
std::string format_count_text(const FormatPreview& p) {
  std::string text;
  if (p.listed) {
    text = "This will permanently erase " + std::to_string(p.sessions) +
           " session(s) on the dash.";
    if (p.sessions > 0) {
      std::string lost = lost_text(p);
      // Turns "every" into "Every"; a leading digit stays as it is. The cast matters because
      // toupper() is undefined for negative char values.
      lost[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(lost[0])));
      text += "\n" + lost + (p.not_downloaded > 0 ? ": they were never downloaded." : ".");
    }
  } else {
    text = "The dash could not be listed (busy or unreachable), so the number of sessions on "
           "it is unknown. Any that were never downloaded would be lost for good.";
  }
  return text + "\nLocal downloads are not affected.";
}

// Splits the dashes into two lists, keeping their order. Online is tested before listed, so an
// offline dash counts as skipped whatever its other values say. One with 5 sessions, 2 not
// downloaded, ends in "5 session(s), 2 session(s) would be lost for good".
std::string format_all_count_text(const std::vector<FormatPreview>& previews) {
  std::string online, offline;
  for (const auto& p : previews) {
    // Each entry brings its own leading newline, so the lists need no separator and an empty one
    // adds nothing.
    const std::string who = "\n  \u2022 " + p.friendly + " (" + p.ip + ")";
    if (!p.online) {
      offline += who;
    } else if (!p.listed) {
      online += who + " \u2014 session count unknown (busy or unreachable)";
    } else {
      online += who + " \u2014 " + std::to_string(p.sessions) + " session(s)";
      if (p.not_downloaded > 0) online += ", " + lost_text(p);
    }
  }
  std::string text = "This will permanently erase every session on:\n" + online;
  if (!offline.empty()) text += "\n\nSkipped (offline):" + offline;
  return text + "\n\nLocal downloads are not affected.";
}

}  // namespace zek
