/*
 * Builds one notice row: a frame holding the message, an add button and a close button, sized to
 * fit its contents. Clicks are passed on to on_add and on_dismiss, which the owner sets after
 * construction; the notice neither hides nor removes itself.
 */
#include "ui/device_notice.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "ui/theme.h"

namespace zek {

DeviceNotice::DeviceNotice(QWidget* parent, const std::string& line, const std::string& name,
                           const std::string& ip)
    : QFrame(parent), ip_(ip) {
  setObjectName("device_notice");
  const QString text = QString::fromStdString(line);
  setAccessibleName("New dash found: " + QString::fromStdString(name + " at " + ip));
  // The object name in the selector matters because QLabel is itself a QFrame: a bare QFrame rule
  // would draw a second border round the text.
  setStyleSheet(QString("QFrame#device_notice { background-color: %1; border: 1px solid %2; }")
                    .arg(css_color("bg_secondary"), css_color("accent_dim")));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(10, 5, 6, 5);
  row->setSpacing(8);
  auto* label = make_label(this, text, F("Segoe UI", 10), "text_primary");
  // Plain text keeps markup characters in a dash's name from being read as rich text.
  label->setTextFormat(Qt::PlainText);
  row->addWidget(label);
  add_ = new QPushButton("+ Add", this);
  add_->setObjectName("notice_add_btn");
  add_->setFont(CF("Segoe UI", 10));
  add_->setFixedSize(56, 22);
  add_->setCursor(Qt::PointingHandCursor);
  add_->setStyleSheet(rounded_button_css("accent", "btn_text", "btn_hover", 4)
                          .replace("padding: 0px 12px;", "padding: 0px;"));
  keyboard_button(add_, QString::fromStdString("Add " + name + " to Setup devices"));
  row->addWidget(add_);
  close_ = new QPushButton("\u2715", this);
  close_->setObjectName("notice_close_btn");
  close_->setFont(CF("Segoe UI", 11));
  close_->setFixedSize(22, 22);
  close_->setCursor(Qt::PointingHandCursor);
  // Padding of 12px on each side would need 24px, more than this 22px button has, so it is taken
  // out.
  close_->setStyleSheet(rounded_button_css("transparent", "text_muted", "bg_hover", 4)
                            .replace("padding: 0px 12px;", "padding: 0px;"));
  keyboard_button(close_, "Dismiss notice");
  row->addWidget(close_);
  connect(add_, &QPushButton::clicked, this, [this] {
    if (on_add) on_add();
  });
  connect(close_, &QPushButton::clicked, this, [this] {
    if (on_dismiss) on_dismiss();
  });
  adjustSize();
}

}  // namespace zek
