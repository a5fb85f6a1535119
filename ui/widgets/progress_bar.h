#pragma once

// The animated progress bar: a capsule track with an eased gradient fill, an indeterminate
// sliding highlight, and optionally the percentage to its right. It schedules frames only
// while something moves.

#include <QTimer>
#include <QWidget>

namespace zek {

class ProgressBar : public QWidget {
  Q_OBJECT

 public:
  static constexpr int FRAME_MS = 16;
  static constexpr double EASING = 0.22;
  static constexpr double SETTLE = 0.002;
  static constexpr double SPAN = 0.32;
  static constexpr double STEP = 0.014;
  static constexpr int TEXT_WIDTH = 46;

  explicit ProgressBar(QWidget* parent, int width = 200, int height = 8, bool show_text = false);

  void set_progress(double value);
  void set_indeterminate(bool on);

  // One animation frame; public so the easing can be stepped directly.
  void tick();

  double value() const { return value_; }
  double target() const { return target_; }
  bool indeterminate() const { return indeterminate_; }
  double highlight_position() const { return position_; }
  bool frame_pending() const { return frame_.isActive(); }
  // The percentage text as drawn ("" in indeterminate mode).
  QString percentage_text() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void start_animating();

  int bar_width_;
  int bar_height_;
  bool show_text_;
  double value_ = 0.0;
  double target_ = 0.0;
  bool indeterminate_ = false;
  double position_ = -SPAN;
  QTimer frame_;
};

}  // namespace zek
