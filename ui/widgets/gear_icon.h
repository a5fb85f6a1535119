#pragma once

// The settings button: an eight-toothed gear drawn as one polygon with a centre hole.

#include <functional>

#include <QColor>
#include <QPolygonF>
#include <QWidget>

namespace zek {

class GearIcon : public QWidget {
  Q_OBJECT

 public:
  GearIcon(QWidget* parent, std::function<void()> action, const QColor& fg, const QColor& bg,
           const QColor& hover_bg, int size = 34);

  bool hovered() const { return hovered_; }
  // The 32-point outline: base radius, then two points at the tooth radius, repeating.
  static QPolygonF outline(int size);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  std::function<void()> action_;
  QColor fg_, bg_, hover_bg_;
  int size_;
  bool hovered_ = false;
};

}  // namespace zek
