#pragma once

// A one-line label that ends in "…" when it has less room than its text, instead of cutting
// a letter in half (the status bar's statistics share the bar with the links).

#include <QLabel>
#include <QPainter>

namespace zek {

class ElidingLabel : public QLabel {
 public:
  using QLabel::QLabel;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    p.setFont(font());
    const QRect r = contentsRect();
    p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter,
               fontMetrics().elidedText(text(), Qt::ElideRight, r.width()));
  }
};

}  // namespace zek
