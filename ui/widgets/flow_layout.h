#pragma once

// A row of widgets that continues on a new line when the width runs out. The bars under the
// header carry more labelled buttons than a narrow window (or a wide devices sidebar) leaves
// room for; wrapping keeps every label whole instead of cutting the last buttons off.

#include <QLayout>
#include <QList>

namespace zek {

class FlowLayout : public QLayout {
 public:
  FlowLayout(QWidget* parent, int h_spacing, int v_spacing);
  ~FlowLayout() override;

  void addItem(QLayoutItem* item) override;
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  // Room before one item only (the caption-to-field gaps differ from the common spacing).
  void set_gap_before(QWidget* widget, int gap);

  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize minimumSize() const override;
  QSize sizeHint() const override;
  void setGeometry(const QRect& rect) override;

 private:
  int place(const QRect& rect, bool apply) const;
  int gap_before(int index) const;

  QList<QLayoutItem*> items_;
  QList<QPair<QWidget*, int>> gaps_;
  int h_spacing_;
  int v_spacing_;
};

}  // namespace zek
