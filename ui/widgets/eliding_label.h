#pragma once

// A one-line label that ends in "…" when it has less room than its text, instead of cutting
// a letter in half (the status bar's statistics share the bar with the links).

#include <QLabel>
#include <QPainter>
#include <QTextDocument>

namespace zek {

class ElidingLabel : public QLabel {
 public:
  // Plain text only: the statistics and the status quote device names.
  explicit ElidingLabel(const QString& text, QWidget* parent = nullptr) : QLabel(text, parent) {
    setTextFormat(Qt::PlainText);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    p.setFont(font());
    const QRect r = contentsRect();
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, r.width());
    p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, shown);
    // A shortened text (the auto-mode countdown on a narrow window) is there in full on hover;
    // screen readers read the whole text anyway.
    // A tooltip reads markup whenever the text looks like it: the plain text converted.
    const QString tip = shown == text() ? QString() : Qt::convertFromPlainText(text());
    if (toolTip() != tip) setToolTip(tip);
  }
};

}  // namespace zek
