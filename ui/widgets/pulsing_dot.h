#pragma once

// The header's status dot: a filled circle that can pulse between full and half brightness,
// one cycle every 1.6 seconds.

#include <QColor>
#include <QTimer>
#include <QWidget>

namespace zek {

class PulsingDot : public QWidget {
  Q_OBJECT

 public:
  static constexpr int FRAME_MS = 80;
  static constexpr int PHASES = 20;

  explicit PulsingDot(QWidget* parent, const QString& color = "#00e676", int size = 10);

  void set_color(const QString& color);
  void start_pulse();
  void stop_pulse();
  // One pulse frame; public so the fade can be stepped directly.
  void pulse();

  bool pulsing() const { return pulsing_; }
  int phase() const { return phase_; }
  QColor drawn_color() const { return drawn_; }
  bool frame_pending() const { return frame_.isActive(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void draw(const QColor& c);

  int size_;
  QColor color_;
  QColor drawn_;
  bool pulsing_ = false;
  int phase_ = 0;
  QTimer frame_;
};

}  // namespace zek
