/*
 * Paints a gear button from three colours and a fixed size, and runs one action when it is
 * activated. Mouse, Space and Enter all end in the base class's clicked signal, which is the only
 * place the action is called. The focus and pointer handlers record flags for paintEvent to read,
 * then pass the event on to the base class.
 */
#include "ui/widgets/gear_icon.h"

#include <cmath>
#include <numbers>

#include <QKeyEvent>
#include <QPainter>

#include "ui/theme.h"

namespace zek {

GearIcon::GearIcon(QWidget* parent, std::function<void()> action, const QColor& fg,
                   const QColor& bg, const QColor& hover_bg, int size)
    : QAbstractButton(parent), fg_(fg), bg_(bg), hover_bg_(hover_bg), size_(size) {
  setFixedSize(size, size);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setAccessibleName("Settings");
  setToolTip("Settings");
  connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
    if (action) action();
  });
}

// Each tooth spans four points, 45° in steps of 11.25°. For size 34 the centre is 17, the tips lie
// at radius 15.64 and the valleys at 11.22, so the gear stays inside the widget.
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
  const QColor& background = hovered_ || isDown() ? hover_bg_ : bg_;
  p.fillRect(rect(), background);
  p.setPen(QPen(fg_, 1));
  p.setBrush(fg_);
  p.drawPolygon(outline(size_));
  const double c = size_ / 2.0;
  const double hole = 0.14 * size_;
  // The hole is painted over the gear, not cut out of it, so it has to use the same background as
  // the fill above or it would stand out on hover.
  p.setPen(QPen(background, 1));
  p.setBrush(background);
  p.drawEllipse(QPointF(c, c), hole, hole);
  if (keyboard_focus_ && hasFocus()) {
    // Keyboard users need to see where they are; a thin ring in the gear's own colour.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(fg_, 1, Qt::DotLine));
    // The half-pixel inset centres the one-pixel line on the border pixels; without it half the
    // line would fall outside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
  }
}

void GearIcon::keyPressEvent(QKeyEvent* event) {
  // Enter acts like Space, as on the window's other buttons.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    click();
    return;
  }
  QAbstractButton::keyPressEvent(event);
}

void GearIcon::focusInEvent(QFocusEvent* event) {
  // The ring depends on how focus arrived, so the reason is kept here for later repaints.
  keyboard_focus_ = came_from_keyboard(event->reason());
  QAbstractButton::focusInEvent(event);
}

void GearIcon::focusOutEvent(QFocusEvent* event) {
  keyboard_focus_ = false;
  QAbstractButton::focusOutEvent(event);
}

void GearIcon::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void GearIcon::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

}  // namespace zek
