// Screenshots of the settings dialog (each tab), the report, welcome and update dialogs and
// the update banner,
// in both themes.

#include <filesystem>
#include <string>

#include <QTabWidget>

#include "tests/ui/window/shots_settings.h"

#include "tests/ui/window/qt_env.h"
#include "tests/ui/window/shots_common.h"
#include "ui/feedback_dialog.h"
#include "ui/mychron_gui.h"
#include "ui/settings_dialog.h"
#include "ui/update_banner.h"
#include "ui/welcome_dialog.h"
#include "zek_version.h"

namespace zek {

namespace {

// Takes one full set of pictures in whatever theme the window has now. The theme's word goes into
// each file name, so a second call in the other theme does not overwrite the first set.
bool shoot_in_current_theme(MychronGUI& gui, const std::filesystem::path& out) {
  bool ok = true;
  const std::string theme(theme_word(gui.theme()));
  UpdateInfo info;
  info.latest = "1.4.6";
  info.download_url = "https://brellow.com/zek/";
  if (test::named<UpdateBanner>(gui, "update_banner"))
    test::named<UpdateBanner>(gui, "update_banner")->show_update(info);
  settle_for(300);
  ok &= save_shot(gui.root(), out / ("update_banner_" + theme + ".png"));
  // The notes are added only after the banner was shown, so the banner gets the version and link
  // alone and the dialog gets all three.
  info.release_notes = "Faster listing of dashes with many sessions.\nThe settings dialog "
                       "keeps the output folder when it cannot be created.";
  // A null dialog skips its picture and leaves `ok` as it was; the welcome dialog below is handled
  // the same way.
  if (QDialog* offer = show_update_dialog(gui.root(), info, APP_VERSION, {})) {
    settle_for(300);
    ok &= save_shot(offer, out / ("update_dialog_" + theme + ".png"));
    offer->close();
  }

  SettingsDialog* settings = gui.on_settings();
  auto* tabs = settings->findChild<QTabWidget*>("settings_tabs");
  // Indexed by tab position, so it must hold one name per tab in the tabs' own order. Adding or
  // moving a tab means changing this list too, and the `i == 1` case below, which relies on
  // "directory" being second.
  const char* names[] = {"download", "directory", "appearance", "network", "logs"};
  for (int i = 0; tabs && i < tabs->count(); ++i) {
    tabs->setCurrentIndex(i);
    if (i == 1) {
      // The custom layout shows its level rows under the radio buttons.
      if (auto* custom = settings->findChild<QWidget*>("layout_custom"))
        QMetaObject::invokeMethod(custom, "click");
    }
    settle_for(400);
    ok &= save_shot(settings, out / ("settings_" + std::string(names[i]) + "_" + theme + ".png"));
  }
  // Closed as a cancel, not an accept, before the next dialog opens.
  settings->reject();
  settle_for(100);

  if (QDialog* welcome = gui.open_welcome(false)) {
    settle_for(300);
    ok &= save_shot(welcome, out / ("welcome_" + theme + ".png"));
    welcome->close();
    settle_for(100);
  }

  FeedbackDialog* report = gui.open_feedback_dialog();
  settle_for(300);
  ok &= save_shot(report, out / ("feedback_" + theme + ".png"));
  report->close();
  settle_for(100);
  return ok;
}

}  // namespace

// The order matters: the first set shows the theme the caller left, the toggle comes next, and the
// longer wait lets the whole window change before the second set. There is no toggle back.
bool shoot_settings_and_notices(MychronGUI& gui, const std::filesystem::path& out) {
  bool ok = shoot_in_current_theme(gui, out);
  gui.on_theme_toggle();
  settle_for(1000);
  ok &= shoot_in_current_theme(gui, out);
  return ok;
}

}  // namespace zek
