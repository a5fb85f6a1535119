// Router recognition setup around the wizard: the banner while setup is missing, the chip
// once it is done, the entry points, Skip, Cancel and Confirm.

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "collect/setup_flow.h"
#include "engine/store/settings.h"
#include "platform/local_time.h"
#include "ui/mychron_gui.h"
#include "ui/quick_device_editor.h"
#include "ui/setup_wizard.h"
#include "ui/sidebar_pane.h"
#include "ui/theme.h"

namespace zek {

namespace {

// Empties a container widget, keeping its layout. The click that led here may still run
// inside one of the old children, so they go once the event loop is back in control.
QVBoxLayout* cleared(QWidget* w) {
  // An existing layout is reused, because a QWidget refuses a second one while the first is
  // installed. Margins are zeroed on creation alone, so margins set by a caller survive later
  // calls.
  auto* box = qobject_cast<QVBoxLayout*>(w->layout());
  if (!box) {
    box = new QVBoxLayout(w);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
  }
  // takeAt(0) shortens the layout by one until it returns null. The item taken is ours to delete,
  // while the widget it held still belongs to the container, so it is hidden at once and stays out
  // of sight until its deferred deletion.
  while (QLayoutItem* item = box->takeAt(0)) {
    if (QWidget* child = item->widget()) {
      child->hide();
      child->deleteLater();
    }
    delete item;
  }
  return box;
}

// Anything but an array, such as null, counts as zero devices.
int setup_device_count(const nlohmann::ordered_json& setup) {
  return setup.is_array() ? static_cast<int>(setup.size()) : 0;
}

}  // namespace

// Done wins over skipped: with both flags set the chip is drawn. With neither, the banner shows;
// with skipped alone, the slot is hidden.
void MychronGUI::build_setup_banner() {
  if (setup_complete_) show_setup_chip();
  else if (!setup_skipped_) show_setup_banner();
  else if (setup_banner_slot_) setup_banner_slot_->hide();
  // An open wizard survives the frame's rebuild (it hangs on the root window); it is drawn
  // again in the current colours, above the new frame.
  if (setup_wizard_) setup_wizard_->render();
}

void MychronGUI::show_setup_banner() {
  if (!setup_banner_slot_) return;
  // The slot keeps its place between the devices bar and the session bar: showing it again
  // after a skip hid it never moves it.
  QVBoxLayout* box = cleared(setup_banner_slot_);
  box->setContentsMargins(15, 10, 15, 4);
  // Banner and chip are alternatives. Without this, saving an empty device list after a finished
  // setup would leave both on screen.
  if (setup_chip_) {
    setup_chip_->hide();
    setup_chip_->deleteLater();
  }
  auto* strip = new QFrame(setup_banner_slot_);
  strip->setObjectName("setup_banner_strip");
  strip->setStyleSheet(QString("QFrame#setup_banner_strip { background-color: %1;"
                               " border: 1px solid %2; }")
                           .arg(css_color("bg_secondary"), css_color("accent")));
  strip->setAccessibleName("Router recognition setup");
  auto* row = new QHBoxLayout(strip);
  row->setContentsMargins(14, 10, 14, 10);
  row->setSpacing(12);
  auto* text = new QWidget(strip);
  auto* lines = new QVBoxLayout(text);
  lines->setContentsMargins(0, 0, 0, 0);
  lines->setSpacing(2);
  lines->addWidget(make_label(text, "\U0001F4E1  Router recognition setup",
                              F("Segoe UI Semibold", 12), "accent"));
  auto* line = make_label(text,
                          "At the track? Turn on the router and a dash, then run this once so ZEK "
                          "can find your dashes.",
                          F("Segoe UI", 10), "text_secondary");
  line->setWordWrap(true);
  lines->addWidget(line);
  row->addWidget(text, 1);

  auto* run = new QPushButton("\U0001F50D  Run setup", strip);
  run->setObjectName("setup_run_btn");
  run->setFont(CF("Segoe UI Semibold", 11));
  run->setFixedHeight(32);
  run->setMinimumWidth(run->sizeHint().width() + 20);
  run->setCursor(Qt::PointingHandCursor);
  run->setStyleSheet(rounded_button_css("btn_primary", "btn_text", "btn_hover", 6));
  keyboard_button(run, "Run setup");
  QObject::connect(run, &QPushButton::clicked, [this] { on_run_setup(); });
  row->addWidget(run, 0, Qt::AlignVCenter);
  auto* skip = new QPushButton("Skip for now", strip);
  skip->setObjectName("setup_banner_skip");
  skip->setFont(F("Segoe UI", 10, "underline"));
  skip->setCursor(Qt::PointingHandCursor);
  skip->setFlat(true);
  skip->setStyleSheet(link_button_css("text_secondary"));
  keyboard_button(skip);
  QObject::connect(skip, &QPushButton::clicked, [this] { on_skip_setup(); });
  row->addWidget(skip, 0, Qt::AlignVCenter);
  box->addWidget(strip);
  setup_banner_slot_->show();
}

void MychronGUI::show_setup_chip() {
  // Clearing the slot may already have scheduled the old chip for deletion, when the slot was its
  // home. Scheduling it again below is harmless, as Qt deletes the object once.
  if (setup_banner_slot_) {
    cleared(setup_banner_slot_);
    setup_banner_slot_->hide();
  }
  if (setup_chip_) {
    setup_chip_->hide();
    setup_chip_->deleteLater();
  }
  QWidget* footer = sidebar_->footer();
  // The chip goes in the sidebar footer when there is one, otherwise in the banner slot, which
  // must then be shown again because it was hidden above. With neither, no chip is made.
  QWidget* home = footer ? footer : setup_banner_slot_.data();
  if (!home) return;
  const int n = setup_device_count(config_value(Settings::setup_devices.key));
  auto* chip = new QPushButton(QString::fromStdString(setup_chip_text(n)), home);
  chip->setObjectName("setup_chip");
  chip->setFont(CF("Segoe UI Semibold", 10));
  chip->setFixedHeight(28);
  chip->setCursor(Qt::PointingHandCursor);
  chip->setStyleSheet(rounded_button_css("btn_success", "btn_success_text", "btn_success_hover", 14));
  keyboard_button(chip, QString("Edit setup devices (%1)").arg(n));
  QObject::connect(chip, &QPushButton::clicked, [this] { on_open_quick_editor(); });
  if (auto* box = home->layout()) box->addWidget(chip);
  if (home == setup_banner_slot_) setup_banner_slot_->show();
  setup_chip_ = chip;
}

// Saving an empty list counts as setup undone: an earlier skip is forgotten so that the banner
// returns, and maybe_open_router_setup() may open the wizard again.
void MychronGUI::on_setup_list_saved(int count) {
  setup_complete_ = count > 0;
  if (setup_complete_) {
    show_setup_chip();
  } else {
    setup_skipped_ = false;
    show_setup_banner();
  }
  render_devices_sidebar();
}

// build_setup_banner() reads the flag, so the banner stays hidden when the frame is rebuilt.
// on_run_setup() ignores it, so setup can still be started by hand.
void MychronGUI::on_skip_setup() {
  setup_skipped_ = true;
  if (setup_banner_slot_) {
    cleared(setup_banner_slot_);
    setup_banner_slot_->hide();
  }
  update_status("Ready");
}

void MychronGUI::maybe_open_router_setup() {
  if (setup_complete_ || setup_skipped_ || setup_in_progress_) return;
  on_run_setup();
}

void MychronGUI::on_run_setup() {
  // The flag stops a second click from replacing a wizard in use; teardown_setup_overlay() clears
  // it. The run is shared because worker threads hold it too and may outlast the wizard.
  if (setup_in_progress_ || !root_) return;
  setup_in_progress_ = true;
  setup_cancelled_ = false;
  setup_wizard_ = std::make_unique<SetupWizard>(*this, std::make_shared<SetupRun>());
  setup_wizard_->setup_show_intro();
}

// Shared exit for Cancel, Skip and Confirm, and harmless when no wizard is open. The run is marked
// cancelled before the wizard is destroyed, so a worker that holds the run can still see the flag
// afterwards.
void MychronGUI::teardown_setup_overlay() {
  setup_cancelled_ = true;
  if (setup_wizard_) {
    // Work already running carries on; what it reports is dropped.
    setup_wizard_->run()->cancelled.store(true);
    setup_wizard_.reset();
  }
  setup_in_progress_ = false;
}

void MychronGUI::setup_skip_from_wizard() {
  teardown_setup_overlay();
  on_skip_setup();
}

void MychronGUI::on_setup_confirm() {
  if (!setup_wizard_) return;
  // Devices and report are read out first, since teardown_setup_overlay() destroys the wizard. An
  // empty selection returns with the wizard still open.
  const auto ticked = setup_wizard_->ticked_devices();
  if (ticked.empty()) return;
  const auto report = setup_wizard_->report();
  const std::string now = platform::iso_seconds(platform::local_now());
  const ConfirmOutcome outcome = confirm_setup(*downloader_, ticked, report, now);
  if (outcome.owned_cleared)
    log_message("Owned-IP restriction cleared \u2014 Setup devices now define this laptop's dashes.");
  save_config();
  teardown_setup_overlay();
  setup_complete_ = true;
  show_setup_chip();
  render_devices_sidebar();
  update_status("Ready  \u2022  Scan Network or start Auto Mode");
  log_message("Setup complete: " + std::to_string(outcome.configured) + " device(s) configured.");
}

void MychronGUI::close_setup() {
  // The flag goes up before the join, so workers that check it can stop early. The join is needed
  // because the workers hold a raw pointer to this window.
  if (setup_wizard_) setup_wizard_->run()->cancelled.store(true);
  if (!setup_threads_) return;
  // A survey or an editor scan still sweeping is cut short rather than waited for.
  if (setup_threads_->running() > 0) downloader_->cancel_scan();
  setup_threads_->join_all();
}

bool MychronGUI::confirm_over(QWidget* parent, const std::string& title,
                              const std::string& question) {
  // A confirm callback in the options replaces the message box. In the box, No is the default
  // button and anything other than Yes counts as no, so a stray Enter changes nothing.
  if (gui_options_.confirm) return gui_options_.confirm(title, question);
  QMessageBox box(QMessageBox::Warning, QString::fromStdString(title),
                  QString::fromStdString(question), QMessageBox::Yes | QMessageBox::No,
                  parent ? parent : root_.data());
  box.setTextFormat(Qt::PlainText);  // the question names devices
  box.setDefaultButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

QuickDeviceEditor* MychronGUI::on_open_quick_editor() {
  if (!root_) return nullptr;
  auto* editor = new QuickDeviceEditor(*this);
  editor->open_centered();
  return editor;
}

}  // namespace zek
