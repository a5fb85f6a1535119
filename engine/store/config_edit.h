#pragma once

// The configuration object edited as a whole, under the configuration lock: the way for the
// rules that change the stored object itself (collect/'s Setup, settings-form and queued-edit
// rules, the survey's) past the façade's typed settings. Front ends never include this: the
// window and the CLI change the configuration through collect/, and the layering check holds
// them to it.

#include <utility>

#include "engine/mychron_downloader.h"

namespace zek {

struct ConfigEdit {
  // f(Json& config); keep it short, no network I/O. The caller saves.
  template <class F>
  static decltype(auto) apply(MychronDownloader& engine, F&& f) {
    return engine.edit_config(std::forward<F>(f));
  }
};

}  // namespace zek
