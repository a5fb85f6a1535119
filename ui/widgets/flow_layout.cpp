/*
 * Wraps a row of items onto further lines when a given width runs out. One walk, place, serves
 * both halves of the job: heightForWidth runs it as a measurement that moves nothing, and
 * setGeometry runs it again to position the items, so the height reported and the height used come
 * from the same arithmetic. Items that report themselves empty, such as hidden widgets, get
 * neither room nor a gap.
 */
#include "ui/widgets/flow_layout.h"

#include <algorithm>

#include <QWidget>

namespace zek {

FlowLayout::FlowLayout(QWidget* parent, int h_spacing, int v_spacing)
    : QLayout(parent), h_spacing_(h_spacing), v_spacing_(v_spacing) {
  setContentsMargins(0, 0, 0, 0);
}

// takeAt answers null once the list is empty, which ends the loop. Deleting an item does not
// delete the widget it wraps; that stays with its parent.
FlowLayout::~FlowLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { items_.append(item); }

QLayoutItem* FlowLayout::itemAt(int index) const {
  return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
  return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

// The gap is stored by widget rather than by index, so it stays with the widget when items before
// it are taken out.
void FlowLayout::set_gap_before(QWidget* widget, int gap) {
  gaps_.append({widget, gap});
  invalidate();
}

int FlowLayout::gap_before(int index) const {
  QWidget* w = items_.at(index)->widget();
  for (const auto& [widget, gap] : gaps_)
    if (widget == w) return gap;
  return h_spacing_;
}

int FlowLayout::heightForWidth(int width) const {
  return place(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::minimumSize() const {
  // As narrow as the widest single item: everything else can wrap.
  QSize size;
  for (auto* item : items_)
    if (!item->isEmpty()) size = size.expandedTo(item->minimumSize());
  const QMargins m = contentsMargins();
  return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const {
  // Everything on one line.
  int width = 0;
  int height = 0;
  bool first = true;
  for (int i = 0; i < items_.size(); ++i) {
    QLayoutItem* item = items_.at(i);
    if (item->isEmpty()) continue;
    if (!first) width += gap_before(i);
    first = false;
    width += item->sizeHint().width();
    height = std::max(height, item->sizeHint().height());
  }
  const QMargins m = contentsMargins();
  return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

void FlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  place(rect, true);
}

// Lays the items out left to right, starting a new line when the next one would cross the
// right edge; answers the height used. Items keep their size hints: a label never shrinks.
int FlowLayout::place(const QRect& rect, bool apply) const {
  const QMargins m = contentsMargins();
  const QRect area = rect.marginsRemoved(m);
  int x = area.x();
  int y = area.y();
  int line_height = 0;
  bool line_empty = true;
  for (int i = 0; i < items_.size(); ++i) {
    QLayoutItem* item = items_.at(i);
    if (item->isEmpty()) continue;
    const QSize hint = item->sizeHint();
    int gap = line_empty ? 0 : gap_before(i);
    // QRect::right() is the last pixel inside, hence the + 1: in a width of 100 an item ending
    // exactly at 100 still fits. With widths 60 and 50 and a gap of 8, 118 is too wide and the
    // second item wraps. The first item is exempt, so one wider than the area does not leave a
    // blank line above it.
    if (!line_empty && x + gap + hint.width() > area.right() + 1) {
      x = area.x();
      y += line_height + v_spacing_;
      line_height = 0;
      gap = 0;
    }
    x += gap;
    if (apply) item->setGeometry(QRect(QPoint(x, y), hint));
    x += hint.width();
    line_height = std::max(line_height, hint.height());
    line_empty = false;
  }
  // y already includes rect.y() and the top margin, so only the bottom margin is added. Two lines
  // of 20 with a spacing of 6 and no margins give 26 + 20 = 46.
  return y + line_height - rect.y() + m.bottom();
}

}  // namespace zek
