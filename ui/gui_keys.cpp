// The window's keyboard reach beyond Tab: F6 and Shift+F6 move between the panes, the
// shortcuts of the bottom bar's and the header's commands, and Esc to stop.

#include <array>
#include <functional>
#include <vector>

#include <QApplication>
#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

#include "ui/mychron_gui.h"
#include "ui/window_keys.h"

namespace zek {

namespace {

// The panes F6 visits, in the order it visits them: the header, the devices panel beside the
// table, the session bar, the table (or the Day sheet in its place) and the bottom bar that
// acts on the picked rows.
constexpr std::array<const char*, 6> kFocusPanes{"header",        "devices_sidebar", "session_bar",
                                                 "session_table", "day_sheet",       "bottom_bar"};

bool takes_tab_focus(const QWidget* w) {
  return (w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled();
}

}  // namespace

void MychronGUI::install_keys() {
  auto add = [this](const QKeySequence& keys, std::function<void()> action) {
    auto* shortcut = new QShortcut(keys, root_);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, root_, [action = std::move(action)] {
      action();
    });
  };
  add(QKeySequence(Qt::Key_F6), [this] { move_focus_between_panes(+1); });
  add(QKeySequence(Qt::SHIFT | Qt::Key_F6), [this] { move_focus_between_panes(-1); });
  // The same operations the buttons run, so a key is refused exactly where a click is.
  add(window_keys::scan(), [this] { on_scan(); });
  add(window_keys::download_all(), [this] { on_download_all(); });
  add(window_keys::download_selected(), [this] { on_download_selected(); });
  add(window_keys::settings(), [this] { on_settings(); });
  add(window_keys::help(), [this] { open_help(); });
  // Esc belongs to a dialog while one is open: this key is the main window's only.
  add(window_keys::stop(), [this] { on_escape(); });
}

void MychronGUI::move_focus_between_panes(int direction) {
  if (!frame_ || !root_) return;
  // The first control of each pane in the Tab chain; a pane with nothing to focus is passed.
  std::vector<QWidget*> panes, firsts;
  for (const char* name : kFocusPanes) {
    auto* pane = frame_->findChild<QWidget*>(name);
    if (!pane) continue;
    QWidget* first = nullptr;
    for (QWidget* w = root_->nextInFocusChain(); w && w != root_; w = w->nextInFocusChain())
      if (pane->isAncestorOf(w) && takes_tab_focus(w)) {
        first = w;
        break;
      }
    if (!first) continue;
    panes.push_back(pane);
    firsts.push_back(first);
  }
  if (panes.empty()) return;
  const int count = static_cast<int>(panes.size());
  // From outside every pane (the status bar, nothing focused) F6 starts at the first pane and
  // Shift+F6 at the last.
  int at = direction > 0 ? -1 : count;
  if (QWidget* focused = QApplication::focusWidget())
    for (int i = 0; i < count; ++i)
      if (panes[static_cast<std::size_t>(i)]->isAncestorOf(focused)) at = i;
  const int next = ((at + direction) % count + count) % count;
  firsts[static_cast<std::size_t>(next)]->setFocus(Qt::ShortcutFocusReason);
}

}  // namespace zek
