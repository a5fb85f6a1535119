// The controller's side of the devices sidebar: what the rows show and what a click on them
// does. The pane (ui/sidebar_pane.h) owns the widgets.

#include "collect/window_sidebar.h"
#include "engine/store/settings.h"
#include "ui/mychron_gui.h"
#include "ui/rules/frame_rules.h"
#include "ui/sidebar_pane.h"

namespace zek {

void MychronGUI::build_sidebar() {
  SidebarPane::Hooks hooks;
  hooks.entries = [this] {
    auto entries = build_sidebar_entries(config_value(Settings::setup_devices.key),
                                    config_value("discovered_devices"),
                                    stack_->discovered_devices());
    // A row is drawn as its own type, else the family the engine detected at its address.
    for (auto& entry : entries) {
      const auto detected = downloader_->registry().kind(setup_entry_address(entry));
      entry = with_detected_type(entry, detected);
    }
    return entries;
  };
  hooks.badges = [this] { return stack_->badges(); };
  hooks.pending_metadata = [this] { return config_value("pending_metadata"); };
  hooks.setup_complete = [this] { return setup_complete_; };
  hooks.has_setup_list = [this] {
    auto setup = config_value(Settings::setup_devices.key);
    return setup.is_array() && !setup.empty();
  };
  hooks.store_open = [this](bool open) {
    set_config_value("devices_sidebar_open", open);
    save_config();
  };
  hooks.store_width = [this](int width) {
    set_config_value("devices_sidebar_width", width);
    save_config();
  };
  hooks.focus_changed = [this](const std::optional<std::string>& focused) {
    on_focus_changed(focused);
  };
  hooks.device_menu = [this](const QPoint& pos, const std::string& ip) {
    popup_device_menu(pos, ip, friendly(ip), shown_sessions_of(ip));
  };
  hooks.run_setup = [this] { on_run_setup(); };
  hooks.clear_discovered = [this] { on_clear_discovered(); };
  sidebar_ = std::make_unique<SidebarPane>(
      std::move(hooks), truth_value(config_value("devices_sidebar_open"), true),
      sidebar_width_from_config(config_value("devices_sidebar_width")));
}

void MychronGUI::render_devices_sidebar() { sidebar_->render(); }

void MychronGUI::on_focus_changed(const std::optional<std::string>& focused) {
  if (focused) {
    std::string name = focus_name(config_value(Settings::setup_devices.key), *focused);
    update_status("Showing only " + name + " \u2014 click the device again to show all",
                   "accent");
  } else {
    update_status("Showing all devices", "text_secondary");
  }
  rebuild_tree();
}

void MychronGUI::on_clear_discovered() {
  if (!confirm("Clear device list",
               "Forget all remembered devices?\n\nThe sidebar list will be emptied and devices "
               "will reappear as they are found on the network.",
               /*warning=*/true))
    return;
  // Logs "Discovered-device list cleared." and redraws the sidebar through the stack.
  stack_->clear_discovered();
}

}  // namespace zek
