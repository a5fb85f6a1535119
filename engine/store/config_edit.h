#pragma once

// The configuration object edited as a whole, under the configuration lock: the way for the
// rules that change the stored object itself (collect/'s Setup, settings-form and queued-edit
// rules, the survey's) past the façade's typed settings. Front ends never include this: the
// window and the CLI change the configuration through collect/, and the layering check holds
// them to it.

#include <utility>
#include <vector>

#include "engine/mychron_downloader.h"
#include "engine/store/settings.h"
#include "engine/store/setup_device.h"

namespace zek {

struct ConfigEdit {
  // f(Json& config); keep it short, no network I/O. The caller saves.
  template <class F>
  static decltype(auto) apply(MychronDownloader& engine, F&& f) {
    return engine.edit_config(std::forward<F>(f));
  }

  // The Setup list as records, in their stored positions: f(std::vector<SetupDevice>&) gives
  // true when it changed one, and only then is the list written back (every record keeps
  // the keys and the order it was stored with; see SetupDevice). Without a Setup list in the
  // configuration f is not called and false is returned. The caller saves.
  template <class F>
  static bool edit_setup_devices(MychronDownloader& engine, F&& f) {
    return engine.edit_config([&f](nlohmann::ordered_json& config) {
      if (!Settings::has(config, Settings::setup_devices)) return false;
      std::vector<SetupDevice> records = setup_devices_of(config);
      if (!f(records)) return false;
      set_setup_devices(config, records);
      return true;
    });
  }

  // Appends a record to the Setup list, which is made when absent (or not a list). The
  // caller saves.
  static void append_setup_device(MychronDownloader& engine, const SetupDevice& record) {
    engine.edit_config([&record](nlohmann::ordered_json& config) {
      nlohmann::ordered_json list = Settings::get(config, Settings::setup_devices);
      if (!list.is_array()) list = nlohmann::ordered_json::array();
      list.push_back(record.to_json());
      Settings::set(config, Settings::setup_devices, std::move(list));
      return true;
    });
  }
};

}  // namespace zek
