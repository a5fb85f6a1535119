/*
 * Offers a newer version in two places: a strip that collapses to zero height and a modal dialog.
 * The strip starts hidden; show_update stores the information and opens it, and hide_update undoes
 * both. Its button looks up the address at the moment of the click, while the dialog carries its
 * own copy. Neither opens a link itself: both hand the address to the open_link callback. They
 * share the colour constants and the flat button style.
 */
#include "ui/update_banner.h"

#include <algorithm>

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/qt_text.h"
#include "ui/theme.h"

namespace zek {

namespace {

// The notice's own colours, the same in both themes.
constexpr const char* kBackground = "#0e1116";
constexpr const char* kPanel = "#161b22";
constexpr const char* kBorder = "#30363d";
constexpr const char* kText = "#e6edf3";
constexpr const char* kMuted = "#8b949e";
constexpr const char* kBanner = "#1f3b5e";
constexpr const char* kDownload = "#1f6feb";
constexpr const char* kDownloadPressed = "#388bfd";

// The text colour serves twice, since it also draws the border while the button's keyboard_focus
// property is true.
QString flat_css(const char* fill, const char* text, const char* pressed, const QString& pad) {
  return QString("QPushButton { background-color: %1; color: %2; border: none; padding: %4; }"
                 "QPushButton:pressed { background-color: %3; }"
                 "QPushButton[keyboard_focus=\"true\"] { border: 1px solid %2; }")
      .arg(fill, text, pressed, pad);
}

}  // namespace

UpdateBanner::UpdateBanner(QWidget* parent, std::function<void(const std::string&)> open_link)
    : QWidget(parent), open_link_(std::move(open_link)) {
  setObjectName("update_banner");
  setAccessibleName("Update notice");
  paint_background(this, kBackground);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 12, 0);
  row->setSpacing(0);
  label_ = new QLabel(this);
  label_->setObjectName("update_banner_label");
  label_->setTextFormat(Qt::PlainText);  // the text comes from the update service
  label_->setFont(F("Segoe UI", 10, "bold"));
  label_->setContentsMargins(12, 6, 12, 6);
  paint_text(label_, kText);
  row->addWidget(label_, 1);
  button_ = new QPushButton("Download update", this);
  button_->setObjectName("update_banner_btn");
  button_->setFont(F("Segoe UI", 9, "bold"));
  button_->setCursor(Qt::PointingHandCursor);
  button_->setFlat(true);
  button_->setStyleSheet(flat_css(kBackground, kText, kBorder, "2px 10px"));
  keyboard_button(button_);
  button_->hide();
  connect(button_, &QPushButton::clicked, this, [this] {
    // Reads info_ at click time, so a later show_update changes the address without a new
    // connection, and nothing opens once hide_update has emptied it.
    if (info_ && open_link_) open_link_(info_->download_url);
  });
  row->addWidget(button_);
  // Children never change the strip's height: it is 0 or 32.
  setFixedHeight(0);
  QWidget::hide();
}

void UpdateBanner::show_update(const UpdateInfo& info) {
  info_ = info;
  paint_background(this, kBanner);
  label_->setAutoFillBackground(true);
  paint_background(label_, kBanner);
  label_->setText(q(update_banner_text(info)));
  // The constructor fixed the height at 0, so showing the widget alone would leave nothing to see.
  setFixedHeight(32);
  button_->show();
  QWidget::show();
}

void UpdateBanner::hide_update() {
  info_.reset();
  setFixedHeight(0);
  button_->hide();
  QWidget::hide();
}

// Returns without waiting for an answer, as the dialog is shown and not executed. The dialog
// deletes itself when closed, so a caller must not use the returned pointer after that, and must
// expect null when an exception was caught.
QDialog* show_update_dialog(QWidget* parent, const std::optional<UpdateInfo>& info,
                            const std::string& current_version,
                            const std::function<void(const std::string&)>& open_link) {
  try {
    // Runs before any widget exists, so an exception from it leaves no half-built dialog behind.
    const UpdatePrompt prompt = update_prompt_text(info, current_version);
    auto* dialog = new QDialog(parent);
    dialog->setObjectName("update_dialog");
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(q(prompt.title));
    paint_background(dialog, kBackground);
    auto* col = new QVBoxLayout(dialog);
    col->setContentsMargins(24, 20, 24, 20);
    col->setSpacing(8);
    col->addWidget(make_label(dialog, "\u2b06  Update available", F("Segoe UI", 15, "bold"), kText));
    auto* body = make_label(dialog, q(prompt.body), F("Segoe UI", 10), kText);
    body->setObjectName("update_body");
    body->setAlignment(Qt::AlignLeft);
    col->addWidget(body);
    if (!prompt.notes.empty()) {
      col->addWidget(make_label(dialog, "What's new", F("Segoe UI", 9, "bold"), kMuted));
      auto* notes = new QPlainTextEdit(q(prompt.notes), dialog);
      notes->setObjectName("update_notes");
      notes->setAccessibleName("What's new");
      notes->setReadOnly(true);
      notes->setFont(F("Segoe UI", 9));
      notes->setLineWrapMode(QPlainTextEdit::WidgetWidth);
      notes->setStyleSheet(QString("QPlainTextEdit { background-color: %1; color: %2; border: none;"
                                   " padding: 8px 10px; }")
                               .arg(kPanel, kText));
      const QFontMetrics m(notes->font());
      // Room for about 52 average characters and seven lines, plus padding; longer notes scroll.
      // With a character width of 6 and a line spacing of 15 that gives 336 by 125 pixels.
      notes->setFixedSize(m.averageCharWidth() * 52 + 24, m.lineSpacing() * 7 + 20);
      col->addWidget(notes);
    }
    col->addWidget(make_label(dialog, "You can update later from the banner at the top.",
                              F("Segoe UI", 8), kMuted));
    auto* row = new QHBoxLayout();
    row->setSpacing(10);
    auto* download = new QPushButton("Download update", dialog);
    download->setObjectName("update_download_btn");
    download->setFont(F("Segoe UI", 10, "bold"));
    download->setFlat(true);
    download->setStyleSheet(flat_css(kDownload, "#ffffff", kDownloadPressed, "7px 16px"));
    keyboard_button(download);
    // A copy, because the click comes after this function has returned, when the object behind
    // info may be gone. Without info the link is empty.
    const std::string link = info ? info->download_url : std::string();
    QObject::connect(download, &QPushButton::clicked, dialog, [dialog, open_link, link] {
      if (open_link) open_link(link);
      dialog->close();
    });
    auto* later = new QPushButton("Not now", dialog);
    later->setObjectName("update_later_btn");
    later->setFont(F("Segoe UI", 10));
    later->setFlat(true);
    later->setStyleSheet(flat_css(kPanel, kText, kBorder, "7px 12px"));
    keyboard_button(later);
    QObject::connect(later, &QPushButton::clicked, dialog, &QDialog::close);
    row->addWidget(download);
    row->addWidget(later);
    row->addStretch(1);
    col->addLayout(row);
    // Measured after the last row is added, so the hint includes the notes when there are any.
    dialog->setFixedSize(dialog->sizeHint());
    if (parent) {
      const QRect p = parent->window()->geometry();
      const QSize d = dialog->size();
      // Centred across the parent, with a third of the spare height above. A 480 by 300 dialog
      // over a 1200 by 900 window lands 360 right of and 200 below its top left corner. The floor
      // of 0 keeps a dialog larger than the window from starting left of it or above it.
      dialog->move(p.left() + std::max(0, (p.width() - d.width()) / 2),
                   p.top() + std::max(0, (p.height() - d.height()) / 3));
    }
    // Set before show, as Qt doesn't apply a modality change to a window that is already visible.
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->show();
    dialog->activateWindow();
    download->setFocus();
    return dialog;
  } catch (...) {
    // The banner still offers the download.
    return nullptr;
  }
}

}  // namespace zek
