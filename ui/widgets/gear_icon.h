#pragma once

// The settings button: an eight-toothed gear drawn as one polygon with a centre hole. A real
// button, so it takes the keyboard focus (Tab), answers Space and Enter, and tells screen
// readers it is the "Settings" button.

#include <functional>

#include <QAbstractButton>
#include <QColor>
#include <QPolygonF>

namespace zek {

class GearIcon : public QAbstractButton {
  Q_OBJECT

 public:
  GearIcon(QWidget* parent, std::function<void()> action, const QColor& fg, const QColor& bg,
           const QColor& hover_bg, int size = 34);

  bool hovered() const { return hovered_; }
  // The 32-point outline: base radius, then two points at the tooth radius, repeating.
  static QPolygonF outline(int size);
  QSize sizeHint() const override { return {size_, size_}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  QColor fg_, bg_, hover_bg_;
  int size_;
  bool hovered_ = false;
  bool keyboard_focus_ = false;
};

}  // namespace zek
