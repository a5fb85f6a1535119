/*
 * Builds a fixed-size welcome dialog from the top down and reports its closing once. The
 * constructor passes one column layout through the section builders, and each appends to it, so
 * their call order is the order on screen. After that, open_modal places and shows the dialog
 * without blocking the caller. Both buttons end in accept, which QDialog routes through done,
 * where the close callback runs.
 */
#include "ui/welcome_dialog.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/theme.h"

namespace zek {

WelcomeDialog::WelcomeDialog(QWidget* parent, const std::filesystem::path& icon,
                             std::function<void()> open_tutorial, std::function<void()> on_close)
    : QDialog(parent), on_close_(std::move(on_close)) {
  setObjectName("welcome_dialog");
  setWindowTitle("Welcome to ZEK");
  setFixedSize(560, 580);
  paint_background(this, "bg_primary");
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(28, 24, 28, 20);
  col->setSpacing(8);

  add_logo(col, icon);
  add_intro(col);
  add_steps(col);
  add_tip(col);
  // Takes up whatever height the sections leave in the fixed size, which keeps the buttons at the
  // bottom.
  col->addStretch(1);
  add_buttons(col, std::move(open_tutorial));
}

void WelcomeDialog::add_logo(QVBoxLayout* col, const std::filesystem::path& icon) {
  // A missing or unreadable icon is just left out.
  std::error_code ec;
  // The error_code overload reports a failed lookup as false instead of throwing, so an
  // inaccessible path can't stop the dialog from being built.
  if (icon.empty() || !std::filesystem::exists(icon, ec)) return;
  QImage image = QImageReader(QString::fromStdString(icon.string())).read();
  if (image.isNull()) return;
  auto* logo = new QLabel(this);
  // Forces 56 by 56 pixels, so an icon that isn't square gets stretched.
  logo->setPixmap(
      QPixmap::fromImage(image.scaled(56, 56, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
  logo->setAlignment(Qt::AlignCenter);
  col->addWidget(logo);
}

void WelcomeDialog::add_intro(QVBoxLayout* col) {
  auto* title = make_label(this, "Welcome to ZEK", F("Segoe UI Black", 22), "accent");
  title->setAlignment(Qt::AlignCenter);
  col->addWidget(title);
  auto* lead = make_label(this,
                          "ZEK bulk-downloads your MyChron session files over WiFi\n"
                          "so your data is ready before you leave the track.",
                          F("Segoe UI", 13), "text_secondary");
  lead->setAlignment(Qt::AlignCenter);
  col->addWidget(lead);
  col->addSpacing(10);
}

void WelcomeDialog::add_steps(QVBoxLayout* col) {
  auto* steps = new QGridLayout();
  steps->setHorizontalSpacing(10);
  steps->setVerticalSpacing(10);
  const char* rows[][2] = {
      {"1  Connect", "Turn on the router and a dash; join that WiFi on this laptop."},
      {"2  Recognise",
       "Run Router recognition setup once so ZEK learns your network.\n"
       "At the track? Do it now. It is also in Settings \u2192 Network."},
      {"3  Download", "New session files land in your chosen folder \u2014 done."}};
  int r = 0;
  for (const auto& [head, text] : rows) {
    auto* h = make_label(this, head, F("Segoe UI Bold", 12), "accent");
    // Reserves about 14 average characters, which is 98 pixels at a width of 7. It is a minimum,
    // so a longer heading still widens the grid column.
    h->setMinimumWidth(h->fontMetrics().averageCharWidth() * 14);
    h->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* t = make_label(this, text, F("Segoe UI", 12), "text_secondary");
    t->setWordWrap(true);
    t->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    steps->addWidget(h, r, 0);
    steps->addWidget(t, r, 1);
    ++r;
  }
  steps->setColumnStretch(1, 1);
  col->addLayout(steps);
  col->addSpacing(8);
}

void WelcomeDialog::add_tip(QVBoxLayout* col) {
  auto* tip = new QFrame(this);
  tip->setObjectName("welcome_tip");
  // The selector names the frame because QLabel is itself a QFrame: a plain QFrame rule would draw
  // the border around the labels inside as well.
  tip->setStyleSheet(QString("QFrame#welcome_tip { background-color: %1; border: 1px solid %2; }")
                         .arg(css_color("bg_secondary"), css_color("border")));
  auto* tip_col = new QVBoxLayout(tip);
  tip_col->setContentsMargins(14, 10, 14, 10);
  tip_col->addWidget(make_label(tip, "Using Race Studio 3 or Unipro Analyser alongside ZEK",
                                F("Segoe UI Bold", 11), "warning"));
  auto* tip_text = make_label(tip,
                              "Having them open is not an issue. But if you click on a device in\n"
                              "those apps, that device becomes busy and ZEK won't find it \u2014 a dash\n"
                              "accepts only one connection at a time.",
                              F("Segoe UI", 10), "text_secondary");
  tip_col->addWidget(tip_text);
  col->addWidget(tip);
}

void WelcomeDialog::add_buttons(QVBoxLayout* col, std::function<void()> open_tutorial) {
  auto* row = new QHBoxLayout();
  row->setSpacing(12);
  row->addStretch(1);
  auto* tutorial = new QPushButton("Open the full tutorial", this);
  tutorial->setObjectName("welcome_tutorial_btn");
  tutorial->setFont(CF("Segoe UI Bold", 13));
  // 190 is a floor, so a wider font doesn't cut the label: a size hint of 214 gives 214 by 38, and
  // one of 170 gives 190 by 38.
  tutorial->setFixedSize(std::max(190, tutorial->sizeHint().width()), 38);
  tutorial->setCursor(Qt::PointingHandCursor);
  tutorial->setStyleSheet(rounded_button_css("accent", "btn_text", "accent_dim", 8));
  keyboard_button(tutorial);
  // The tutorial opens before accept, since accept closes the dialog and can lead to its deletion.
  // With an empty callback the button just closes the dialog.
  connect(tutorial, &QPushButton::clicked, this, [this, open_tutorial = std::move(open_tutorial)] {
    if (open_tutorial) open_tutorial();
    accept();
  });
  auto* start = new QPushButton("Get started", this);
  start->setObjectName("welcome_start_btn");
  start->setFont(CF("Segoe UI", 13));
  start->setFixedSize(std::max(110, start->sizeHint().width()), 38);
  start->setCursor(Qt::PointingHandCursor);
  start->setStyleSheet(rounded_button_css("transparent", "text_secondary", "bg_hover", 8) +
                       QString("QPushButton { border: 1px solid %1; }").arg(css_color("border")));
  keyboard_button(start);
  connect(start, &QPushButton::clicked, this, &QDialog::accept);
  row->addWidget(tutorial);
  row->addWidget(start);
  row->addStretch(1);
  col->addLayout(row);
}

void WelcomeDialog::open_modal() {
  // From here on closing deletes the dialog, so it must be created with new and not be used
  // afterwards.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowModality(Qt::ApplicationModal);
  // Lines up the two centres. The centre of the 560 by 580 rectangle is (279, 289), so an owner
  // centred at (960, 540) puts the dialog at (681, 251).
  if (QWidget* owner = parentWidget()) move(owner->window()->frameGeometry().center() - rect().center());
  show();
}

// Accept, Escape and the window's close button all arrive here, which makes it the one place for
// the callback. closed_ is set before the call, so a callback that closes the dialog again doesn't
// run a second time.
void WelcomeDialog::done(int result) {
  if (!closed_) {
    closed_ = true;
    if (on_close_) on_close_();
  }
  QDialog::done(result);
}

}  // namespace zek
