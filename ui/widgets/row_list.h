#pragma once

// Lists of rows redrawn from scratch (the sidebar's dashes, the quick editor's entries): a
// column of row widgets with a stretch below them.

#include <QBoxLayout>
#include <QLayoutItem>
#include <QWidget>

namespace zek {

// Takes every row out of `rows` but the trailing stretch. The row widgets are hidden at once
// and deleted once control is back in the event loop: the click that asked for the redraw may
// still be running inside one of them.
inline void remove_rows_later(QBoxLayout* rows) {
  while (rows->count() > 1) {
    QLayoutItem* item = rows->takeAt(0);
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
}

}  // namespace zek
