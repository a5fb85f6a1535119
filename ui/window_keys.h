#pragma once

// The main window's shortcut keys, in one place: the window binds them and the controls they
// stand for name them in their tooltips, so a tooltip never names a key that does nothing.

#include <QKeySequence>
#include <QString>

namespace zek::window_keys {

inline QKeySequence scan() { return QKeySequence(Qt::Key_F5); }
inline QKeySequence download_all() { return QKeySequence(Qt::CTRL | Qt::Key_D); }
inline QKeySequence download_selected() { return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D); }
inline QKeySequence settings() { return QKeySequence(Qt::CTRL | Qt::Key_Comma); }
inline QKeySequence help() { return QKeySequence(Qt::Key_F1); }
inline QKeySequence stop() { return QKeySequence(Qt::Key_Escape); }

// "Download All (Ctrl+D)", in the platform's own spelling of the keys.
inline QString tooltip(const QString& what, const QKeySequence& keys) {
  return what + " (" + keys.toString(QKeySequence::NativeText) + ")";
}

}  // namespace zek::window_keys
