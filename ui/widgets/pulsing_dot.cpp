/*
 * Draws a filled circle whose brightness follows a triangle wave, driven by a single-shot timer
 * that each pulse re-arms. pulse steps the phase, scales the colour and hands it to draw, which
 * stores it for paintEvent. stop_pulse only clears a flag, so the next pulse call restores the
 * full colour and leaves the timer idle.
 */
#include "ui/widgets/pulsing_dot.h"

#include <cmath>

#include <QPainter>

#include "ui/theme.h"

namespace zek {

PulsingDot::PulsingDot(QWidget* parent, const QString& color, int size)
    : QWidget(parent), size_(size), color_(color), drawn_(color) {
  setFixedSize(size + 4, size + 4);
  paint_background(this, "bg_secondary");
  frame_.setSingleShot(true);
  connect(&frame_, &QTimer::timeout, this, &PulsingDot::pulse);
}

void PulsingDot::set_color(const QString& color) {
  color_ = QColor(color);
  draw(color_);
}

void PulsingDot::start_pulse() {
  if (pulsing_) return;
  pulsing_ = true;
  pulse();
}

void PulsingDot::stop_pulse() { pulsing_ = false; }

void PulsingDot::pulse() {
  frame_.stop();
  if (!pulsing_) {
    draw(color_);
    return;
  }
  phase_ = (phase_ + 1) % PHASES;
  // phase_ runs 0 to 19: 0 gives k = 1.0, 10 gives the dimmest 0.5, and 15 gives 0.75 on the way
  // back up.
  double alpha = std::abs(10 - phase_) / 10.0;
  double k = 0.5 + 0.5 * alpha;
  QColor c(static_cast<int>(color_.red() * k), static_cast<int>(color_.green() * k),
           static_cast<int>(color_.blue() * k));
  draw(c);
  frame_.start(FRAME_MS);
}

void PulsingDot::draw(const QColor& c) {
  drawn_ = c;
  update();
}

void PulsingDot::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(Qt::NoPen);
  p.setBrush(drawn_);
  int centre = (size_ + 4) / 2;
  int r = size_ / 2;
  p.drawEllipse(QPoint(centre, centre), r, r);
}

}  // namespace zek
