#pragma once

// Labels with a little behaviour of their own.

#include <functional>

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

namespace zek {

// Runs an action on a left click (the status bar's links, the sidebar arrow).
class ClickableLabel : public QLabel {
 public:
  ClickableLabel(const QString& text, QWidget* parent, std::function<void()> action)
      : QLabel(text, parent), action_(std::move(action)) {
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && action_) action_();
    else QLabel::mousePressEvent(event);
  }

 private:
  std::function<void()> action_;
};

// A one-line label that ends in "…" when it has less room than its text, instead of cutting
// a letter in half (the status bar's statistics share the bar with the links).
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
