/*
 * Draws a rounded progress bar that glides towards its target, or a segment that keeps sweeping
 * across while the amount is unknown. The setters change the state and start a single-shot timer;
 * each tick moves one step, repaints and starts the timer again while there is more to do.
 * Painting reads the animated value, not the target, so fill and percentage move together. A
 * settled bar uses no timer.
 */
#include "ui/widgets/progress_bar.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <QPainter>

#include "ui/rules/palette.h"
#include "ui/theme.h"

namespace zek {

namespace {

// Round half to even, as the font sizes do, for the percentage.
long long round_even(double x) { return static_cast<long long>(std::nearbyint(x)); }

void circle(QPainter& p, double x0, double top, double h, const QColor& c) {
  p.setBrush(c);
  p.drawEllipse(QRectF(x0, top, h, h));
}

// The ends are circles as wide as the bar is high, so a fill shorter than that becomes one whole
// circle: with a height of 8, a fill of 3 pixels still shows as a dot 8 wide. An empty range draws
// nothing.
void capsule(QPainter& p, double x0, double x1, double top, double h, const QColor& c) {
  if (x1 <= x0) return;
  if (x1 - x0 <= h) {
    circle(p, x0, top, h, c);
    return;
  }
  circle(p, x0, top, h, c);
  circle(p, x1 - h, top, h, c);
  p.fillRect(QRectF(x0 + h / 2, top, (x1 - h / 2) - (x0 + h / 2), h), c);
}

// Left circle in the start colour, right circle in the end colour, and the body between the
// two centres in 3-pixel slices blended from left to right.
void gradient_capsule(QPainter& p, double x0, double x1, double top, double h,
                      const std::string& from, const std::string& to) {
  if (x1 <= x0) return;
  if (x1 - x0 <= h) {
    circle(p, x0, top, h, qcolor(from));
    return;
  }
  circle(p, x0, top, h, qcolor(from));
  circle(p, x1 - h, top, h, qcolor(to));
  double body_start = x0 + h / 2;
  double body_end = x1 - h / 2;
  double length = std::max(1.0, body_end - body_start);
  // Each slice takes the blend at its left edge. For a fill from 0 to 20 at height 8 the body runs
  // from 4 to 16, so slices at 4, 7, 10 and 13 get the blends 0, 0.25, 0.5 and 0.75.
  for (double x = body_start; x < body_end; x += 3) {
    double right = std::min(x + 3, body_end);
    p.fillRect(QRectF(x, top, right - x, h), qcolor(lerp_hex(from, to, (x - body_start) / length)));
  }
}

}  // namespace

ProgressBar::ProgressBar(QWidget* parent, int width, int height, bool show_text)
    : QWidget(parent), bar_width_(width), bar_height_(height), show_text_(show_text) {
  int w = width + (show_text ? TEXT_WIDTH : 0);
  int h = show_text ? std::max(height, 14) : height;
  setFixedSize(w, h);
  // No fill of its own: the parent's background shows through, whatever it is.
  setAutoFillBackground(false);
  frame_.setSingleShot(true);
  frame_.setTimerType(Qt::PreciseTimer);
  connect(&frame_, &QTimer::timeout, this, &ProgressBar::tick);
}

void ProgressBar::set_progress(double value) {
  // NaN has to go first, because clamp would let it through and it would then spoil value_ for
  // good.
  if (std::isnan(value)) value = 0.0;
  target_ = std::clamp(value, 0.0, 1.0);
  indeterminate_ = false;
  start_animating();
}

void ProgressBar::set_indeterminate(bool on) {
  if (on == indeterminate_) return;
  indeterminate_ = on;
  if (on) {
    value_ = 0.0;
    target_ = 0.0;
    // Starts the segment just outside the left end, so it slides in instead of popping up.
    position_ = -SPAN;
  }
  start_animating();
}

void ProgressBar::start_animating() {
  // A pending frame is left alone; restarting it on frequent updates would keep pushing the next
  // step back.
  if (frame_.isActive()) return;
  frame_.start(FRAME_MS);
}

void ProgressBar::tick() {
  frame_.stop();
  bool more;
  if (indeterminate_) {
    position_ += STEP;
    if (position_ > 1.0) position_ = -SPAN;
    more = true;
  } else if (std::abs(target_ - value_) < SETTLE) {
    // Easing covers a fraction of the remaining gap, so this snap is what lands on the target and
    // ends the animation.
    value_ = target_;
    more = false;
  } else {
    value_ += (target_ - value_) * EASING;
    more = true;
  }
  update();
  if (more) frame_.start(FRAME_MS);
}

QString ProgressBar::percentage_text() const {
  if (indeterminate_) return {};
  // Halves go to the even number: 0.125 gives 12% and 0.375 gives 38%.
  return QString::number(round_even(value_ * 100.0)) + "%";
}

void ProgressBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(Qt::NoPen);
  double h = bar_height_;
  double top = (height() - h) / 2.0;
  double w = bar_width_;
  capsule(p, 0, w, top, h, qcolor("progress_bg"));
  const std::string from = color("accent_dim");
  const std::string to = color("progress_fill");
  if (indeterminate_) {
    // Both ends are cut to the bar, so the segment shrinks as it enters and leaves.
    gradient_capsule(p, std::max(0.0, position_ * w), std::min(w, position_ * w + SPAN * w), top,
                     h, from, to);
  } else {
    gradient_capsule(p, 0, value_ * w, top, h, from, to);
  }
  if (show_text_) {
    p.setPen(qcolor("text_secondary"));
    p.setFont(F("Segoe UI", 9));
    QRectF text_box(w + 8, 0, width() - (w + 8), height());
    p.drawText(text_box, Qt::AlignLeft | Qt::AlignVCenter, percentage_text());
  }
}

}  // namespace zek
