/*
 * Photographs the main window in every combination of two sizes, two themes and two fonts, eight
 * images in all, then the tray icon's menu. Each step alters the one live window, lets it settle
 * and saves it. The result is gathered with `&=`, which still runs the next save after a failed
 * one.
 */
#include "tests/ui/window/shots_main.h"

#include <string>

#include <QMenu>
#include <QPoint>
#include <QSize>
#include <QWidget>

#include "collect/window_modes.h"
#include "tests/ui/window/shots_common.h"
#include "ui/mychron_gui.h"
#include "ui/tray.h"

namespace zek {

bool shoot_main_window_sizes(MychronGUI& gui, const std::filesystem::path& out) {
  bool ok = true;
  const QSize before = gui.root()->size();
  for (QSize size : {QSize(1024, 700), QSize(1400, 900)}) {
    gui.root()->resize(size);
    for (Theme theme : {Theme::dark, Theme::light}) {
      for (const char* font : {"medium", "large"}) {
        gui.set_appearance(theme, font);
        gui.apply_appearance_change();
        settle_for(700);
        const std::string name = "main_" + std::to_string(size.width()) + "x" +
                                 std::to_string(size.height()) + "_" +
                                 std::string(theme_word(theme)) + "_" + font + ".png";
        ok &= save_shot(gui.root(), out / name);
      }
    }
  }
  gui.set_appearance(Theme::dark, "medium");
  gui.apply_appearance_change();
  gui.root()->resize(before);
  settle_for(300);
  // The tray icon's menu, as a right-click on the icon opens it.
  if (QMenu* menu = gui.tray() ? gui.tray()->menu() : nullptr) {
    // popup() returns at once, where exec() would block until the menu closed, so the lines below
    // can photograph the open menu.
    menu->popup(gui.root()->mapToGlobal(QPoint(40, 40)));
    settle_for(300);
    ok &= save_shot(menu, out / "tray_menu.png");
    menu->hide();
  }
  return ok;
}

}  // namespace zek
