#include "ui/widgets/gear_icon.h"

#include <cmath>
#include <numbers>

#include <QMouseEvent>
#include <QPainter>

#include "ui/theme.h"

namespace zek {

GearIcon::GearIcon(QWidget* parent, std::function<void()> action, const QColor& fg,
                   const QColor& bg, const QColor& hover_bg, int size)
    : QWidget(parent), action_(std::move(action)), fg_(fg), bg_(bg), hover_bg_(hover_bg),
      size_(size) {
  setFixedSize(size, size);
  setCursor(Qt::PointingHandCursor);
}

QPolygonF GearIcon::outline(int size) {
  const double c = size / 2.0;
  const double tooth = 0.46 * size;
  const double base = 0.33 * size;
  QPolygonF poly;
  for (int i = 0; i < 32; ++i) {
    // Screen y grows downwards, so growing angles run clockwise; -90° is straight up.
    double angle = (i / 32.0 * 360.0 - 90.0) * std::numbers::pi / 180.0;
    double r = (i % 4 == 1 || i % 4 == 2) ? tooth : base;
    poly << QPointF(c + r * std::cos(angle), c + r * std::sin(angle));
  }
  return poly;
}

void GearIcon::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, true);
  const QColor& background = hovered_ ? hover_bg_ : bg_;
  p.fillRect(rect(), background);
  p.setPen(QPen(fg_, 1));
  p.setBrush(fg_);
  p.drawPolygon(outline(size_));
  const double c = size_ / 2.0;
  const double hole = 0.14 * size_;
  p.setPen(QPen(background, 1));
  p.setBrush(background);
  p.drawEllipse(QPointF(c, c), hole, hole);
}

void GearIcon::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && action_) action_();
}

void GearIcon::enterEvent(QEnterEvent*) {
  hovered_ = true;
  update();
}

void GearIcon::leaveEvent(QEvent*) {
  hovered_ = false;
  update();
}

}  // namespace zek
