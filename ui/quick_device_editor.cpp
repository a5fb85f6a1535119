/*
 * Builds the editor window and keeps its rows in step with working_, the copy of the setup list
 * that each edit changes before refresh_list redraws it. Additions come from a background scan,
 * which returns through add_finished, or from the address field. Save and Clear Setup both end in
 * save_list, which stores the copy and closes the window. The widget pointers are QPointers and
 * are tested before use in the methods that can run late.
 */
#include "ui/quick_device_editor.h"

#include <algorithm>

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "collect/auto_stack.h"
#include "collect/device_inventory.h"
#include "collect/setup_flow.h"
#include "collect/sidebar_entries.h"
#include "collect/window_engine.h"
#include "engine/store/settings.h"
#include "engine/support/text.h"
#include "platform/ipv4.h"
#include "ui/dialog_kit.h"
#include "ui/mychron_gui.h"
#include "ui/setup_wizard.h"
#include "ui/theme.h"
#include "ui/widgets/row_list.h"

namespace zek {

namespace {

using Json = nlohmann::ordered_json;

// The minimum width is measured after setFont because the size hint depends on the font; a hint of
// 90 gives a button at least 110 wide.
QPushButton* editor_button(QWidget* parent, const QString& text, const char* name,
                           std::string_view fill, std::string_view fg, std::string_view hover) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(name);
  b->setFont(CF("Segoe UI Semibold", 11));
  b->setFixedHeight(34);
  b->setMinimumWidth(b->sizeHint().width() + 20);
  b->setCursor(Qt::PointingHandCursor);
  b->setStyleSheet(rounded_button_css(fill, fg, hover, 8));
  keyboard_button(b);
  return b;
}

}  // namespace

QuickDeviceEditor::QuickDeviceEditor(MychronGUI& gui)
    : QDialog(gui.root()), gui_(gui) {
  // A stored value that is not an array leaves the working list empty.
  const Json stored = gui.config_value(Settings::setup_devices.key);
  if (stored.is_array())
    for (const auto& record : stored) working_.push_back(SetupDevice::from_json(record));
  setObjectName("quick_device_editor");
  setWindowTitle("Edit Setup Devices");
  setFixedWidth(450);
  setMinimumHeight(420);
  resize(450, 530);
  paint_background(this, "bg_primary");
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(18, 16, 18, 16);
  col->setSpacing(10);

  auto* heading = make_label(this, "\U0001F4E1  Setup Devices", F("Segoe UI Semibold", 16), "accent");
  heading->setObjectName("editor_heading");
  col->addWidget(heading);

  auto* scroll = new QScrollArea(this);
  scroll->setObjectName("editor_scroll");
  scroll->setAccessibleName("Setup devices");
  scroll->setWidgetResizable(true);
  scroll->setMinimumHeight(280);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setStyleSheet(QString("QScrollArea { background: %1; border: 1px solid %2; }")
                            .arg(css_color("bg_secondary"), css_color("border")));
  // Created without a parent because setWidget below hands it to the scroll area, which then owns
  // it.
  rows_ = new QWidget();
  rows_->setObjectName("editor_rows");
  paint_background(rows_, "bg_secondary");
  auto* rows = new QVBoxLayout(rows_);
  rows->setContentsMargins(6, 6, 6, 6);
  rows->setSpacing(4);
  // The stretch takes up the spare height, so a short list stays at the top; refresh_list inserts
  // its rows from index 0, ahead of it.
  rows->addStretch(1);
  scroll->setWidget(rows_);
  col->addWidget(scroll, 1);

  auto* typed = new QHBoxLayout();
  address_ = entry(this, "", "Dash address", "Segoe UI", 11);
  address_->setObjectName("editor_address_field");
  address_->setPlaceholderText("Dash address, e.g. 192.168.1.50");
  typed->addWidget(address_, 1);
  auto* add_typed = editor_button(this, "+ Add Address", "editor_add_address_btn",
                                  "btn_secondary", "text_primary", "btn_sec_hover");
  QObject::connect(add_typed, &QPushButton::clicked, [this] { add_typed_address(); });
  // Return in the field adds the address: the dialog's default button, so that Return never
  // reaches another button (Save would close the editor).
  add_typed->setDefault(true);
  typed->addWidget(add_typed);
  col->addLayout(typed);
  status_ = make_label(this, "", F("Segoe UI", 10), "text_secondary");
  status_->setObjectName("editor_status");
  status_->setAccessibleName("Status");
  status_->setWordWrap(true);
  col->addWidget(status_);

  auto* first = new QHBoxLayout();
  add_btn_ = editor_button(this, "+ Add Device", "editor_add_btn", "btn_secondary",
                           "text_primary", "btn_sec_hover");
  add_btn_->setAccessibleName("Add Device");
  QObject::connect(add_btn_, &QPushButton::clicked, [this] { add_device(); });
  first->addWidget(add_btn_);
  first->addStretch(1);
  auto* save = editor_button(this, "\u2713 Save", "editor_save_btn", "btn_primary", "btn_text",
                             "btn_hover");
  save->setAccessibleName("Save");
  QObject::connect(save, &QPushButton::clicked, [this] { save_list(); });
  first->addWidget(save);
  auto* cancel = editor_button(this, "Cancel", "editor_cancel_btn", "btn_secondary",
                               "text_primary", "btn_sec_hover");
  // Closing is all Cancel needs: the edits live in working_ and go away with the dialog.
  QObject::connect(cancel, &QPushButton::clicked, [this] { close(); });
  first->addWidget(cancel);
  col->addLayout(first);

  auto* second = new QHBoxLayout();
  auto* rerun = editor_button(this, "Re-run Full Setup", "editor_rerun_btn", "bg_tertiary",
                              "text_secondary", "bg_hover");
  QObject::connect(rerun, &QPushButton::clicked, [this] { rerun_full_setup(); });
  second->addWidget(rerun);
  second->addStretch(1);
  auto* clear = editor_button(this, "Clear Setup", "editor_clear_btn", "btn_danger",
                              "btn_danger_text", "btn_danger_hover");
  QObject::connect(clear, &QPushButton::clicked, [this] { clear_setup(); });
  second->addWidget(clear);
  col->addLayout(second);

  // Comes last because the rows are put into the layout of rows_, which must exist by now.
  refresh_list();
}

// The editor must have been created with new, since closing deletes it. Centring subtracts the
// dialog's own centre from the owner's: an owner frame at (100, 100) of 1000 x 800 has its centre
// at (599, 499), a 450 x 530 dialog at (224, 264), so the dialog moves to (375, 235).
void QuickDeviceEditor::open_centered() {
  setAttribute(Qt::WA_DeleteOnClose);
  // It holds the input: the main window waits until the editor is closed.
  setWindowModality(Qt::ApplicationModal);
  if (QWidget* owner = parentWidget()) {
    const QRect area = owner->window()->frameGeometry();
    move(area.center() - rect().center());
  }
  show();
  if (add_btn_) add_btn_->setFocus(Qt::OtherFocusReason);
}

Json QuickDeviceEditor::working() const {
  Json list = Json::array();
  for (const auto& record : working_) list.push_back(record.to_json());
  return list;
}

// Rebuilds every row from working_ instead of patching single rows, so each method that changes
// the list only has to call this afterwards.
void QuickDeviceEditor::refresh_list() {
  if (!rows_) return;
  auto* rows = static_cast<QVBoxLayout*>(rows_->layout());
  // The row whose "✕" asked for this redraw is still inside its click.
  remove_rows_later(rows);
  int index = 0;
  for (const auto& device : working_) {
    const DeviceRecord record = device.to_json();
    const std::string ip = setup_entry_address(record);
    // The default type goes into a copy used for the title alone. working_ stays as it was, so
    // Save does not write a device_type that the record never had.
    DeviceRecord typed = record;
    if (record_text(typed, "device_type").empty()) typed["device_type"] = "mychron";
    const std::string title = setup_entry_title(typed);
    auto* row = new QFrame(rows_);
    row->setObjectName("editor_row");
    row->setProperty("ip", QString::fromStdString(ip));
    // The selector names the row because QLabel is itself a QFrame: a plain QFrame rule would draw
    // the border around the labels inside as well.
    row->setStyleSheet(QString("QFrame#editor_row { background-color: %1; border: 1px solid %2;"
                               " border-radius: 6px; }")
                           .arg(css_color("bg_tertiary"), css_color("border")));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(10, 6, 6, 6);
    auto* text = new QWidget(row);
    auto* lines = new QVBoxLayout(text);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(0);
    auto* name = make_label(text, QString::fromStdString(title), F("Segoe UI Semibold", 11),
                            "text_primary");
    name->setObjectName("editor_row_title");
    lines->addWidget(name);
    lines->addWidget(make_label(text, QString::fromStdString(ip), F("Segoe UI", 9), "text_muted"));
    line->addWidget(text, 1);
    auto* remove = new QPushButton("\u2715", row);
    remove->setObjectName("editor_remove_btn");
    remove->setFixedSize(28, 28);
    remove->setFont(CF("Segoe UI", 11));
    remove->setCursor(Qt::PointingHandCursor);
    // With 12px of padding on both sides just 4 of the button's 28 pixels would be left for the
    // cross. The replacement relies on the exact padding text in the style sheet; if that text
    // changes, nothing is replaced and no error shows.
    remove->setStyleSheet(rounded_button_css("transparent", "text_secondary", "btn_danger", 6)
                              .replace("padding: 0px 12px;", "padding: 0px;"));
    keyboard_button(remove, QString::fromStdString("Remove " + title + " (" + ip + ")"));
    // The address is captured by value, as the handler outlives this pass of the loop.
    QObject::connect(remove, &QPushButton::clicked, [this, ip] { remove_device(ip); });
    line->addWidget(remove, 0, Qt::AlignVCenter);
    rows->insertWidget(index++, row);
  }
}

// An address that is not found leaves the list unchanged and merely redraws it. Of two records
// with the same address, one call removes the earlier and keeps the other.
void QuickDeviceEditor::remove_device(const std::string& ip) {
  // The first record with this very address text, as stored.
  auto it = std::find_if(working_.begin(), working_.end(),
                         [&ip](const SetupDevice& d) { return d.ip == ip; });
  if (it != working_.end()) working_.erase(it);
  refresh_list();
}

// Starts a scan on a setup thread and returns at once; add_finished completes the work. The button
// stays disabled in between, so a second scan cannot be started from it while one is running.
void QuickDeviceEditor::add_device() {
  if (!add_btn_) return;
  add_btn_->setEnabled(false);
  add_btn_->setText("Scanning...");
  if (status_) status_->clear();
  // The worker gets this copy of the addresses, taken on the window thread, and so never reads
  // working_ while the user may be editing it.
  std::set<std::string> listed;
  for (const auto& record : working_) listed.insert(trim(record.ip));
  // The editor can be closed and deleted during the scan. The worker only carries this pointer; it
  // is tested in the posted callback, on the window thread, where the editor is also deleted. The
  // window is captured separately, because reaching it through gui_ would need a living editor.
  QPointer<QuickDeviceEditor> self(this);
  MychronGUI* gui = &gui_;
  gui_.setup_threads().spawn("editor-scan", [gui, self, listed] {
    AutoStack::SetupScan scan = gui->stack().scan_for_setup();
    gui->post_to_window(0, [self, listed, scan = std::move(scan)] {
      if (self) self->add_finished(listed, scan.found, scan.udp);
    });
  });
}

void QuickDeviceEditor::add_finished(const std::set<std::string>& listed,
                                     const std::vector<MychronDevice>& found,
                                     const std::map<std::string, DiscoveryRecord>& udp) {
  // The button is restored before the results are looked at, so a scan that finds nothing also
  // leaves it ready for another try.
  if (add_btn_) {
    add_btn_->setText("+ Add Device");
    add_btn_->setEnabled(true);
  }
  // new_setup_records compares against JSON records, so each address is wrapped in a record
  // holding nothing but its ip.
  Json before = Json::array();
  for (const auto& ip : listed) before.push_back(Json{{"ip", ip}});
  auto added = new_setup_records(before, found, udp);
  if (added.empty()) {
    gui_.log_message("No new devices found on network.");
    if (status_) status_->setText("No new devices found on network.");
    return;
  }
  for (const auto& record : added) working_.push_back(SetupDevice::from_json(record));
  refresh_list();
}

// Each refusal returns before the field is cleared, so the typed text stays there to be corrected.
void QuickDeviceEditor::add_typed_address() {
  if (!address_ || !status_) return;
  const std::string ip = address_->text().trimmed().toStdString();
  if (!platform::is_ipv4(ip)) {
    // An empty field gives "Type a dash address such as 192.168.1.50."; the input abc gives "abc"
    // in quotes followed by "is not a dash address such as 192.168.1.50."
    status_->setText(QString::fromStdString(
        (ip.empty() ? std::string("Type") : "\"" + ip + "\" is not") +
        " a dash address such as 192.168.1.50."));
    return;
  }
  // Stored addresses are trimmed for the comparison, since a record may hold spaces around its
  // address while the typed one has already lost them.
  for (const auto& record : working_)
    if (trim(record.ip) == ip) {
      status_->setText(QString::fromStdString(ip + " is already in the list."));
      return;
    }
  working_.push_back(SetupDevice::from_json(make_setup_record(MychronDevice(ip), std::nullopt)));
  address_->clear();
  status_->clear();
  refresh_list();
}

// The order matters: the engine receives the list before save_config runs, the window is told only
// after both, and closing comes last because it ends the editor's life. An empty list is stored
// like any other, which clear_setup relies on.
void QuickDeviceEditor::save_list() {
  const int n = static_cast<int>(working_.size());
  save_setup_list(gui_.engine(), working_);
  gui_.save_config();
  gui_.on_setup_list_saved(n);
  gui_.log_message("Setup updated: " + std::to_string(n) + " device(s).");
  close();
}

// Unlike the other edits this one does not wait for Save: once confirmed, it is stored and the
// editor closes. A refusal changes nothing.
void QuickDeviceEditor::clear_setup() {
  if (!gui_.confirm_over(this, "Clear Setup",
                         "Clear all setup devices?\n\nThe device list will be emptied and the app "
                         "will go back to scanning and downloading from any dash on the network. "
                         "Devices will reappear in the list as they are found."))
    return;
  working_.clear();
  // The discovered devices are cleared before save_list, so the stack no longer holds them when
  // the window hears of the empty list.
  gui_.stack().clear_discovered();
  save_list();
}

// Unsaved edits are dropped. The window pointer is copied first so that nothing after close()
// reads the editor, and closing first also lifts the application-wide modal hold before the setup
// starts.
void QuickDeviceEditor::rerun_full_setup() {
  MychronGUI* gui = &gui_;
  close();
  gui->on_run_setup();
}

}  // namespace zek
