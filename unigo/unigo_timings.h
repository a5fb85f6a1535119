#pragma once

// Time limits of the lap-timer driver, in seconds, with the product's values. Tests use a
// scaled copy; the product never changes them.

namespace zek::unigo {

struct UnigoTimings {
  double probe_timeout_s = 1.5;            // identity probe
  double list_timeout_s = 4.0;             // file list
  double download_timeout_s = 60.0;        // whole-file download (each wait for data)
  double quick_best_lap_timeout_s = 6.0;   // partial fetch of a file's head

  UnigoTimings scaled(double factor) const {
    UnigoTimings t = *this;
    t.probe_timeout_s *= factor;
    t.list_timeout_s *= factor;
    t.download_timeout_s *= factor;
    t.quick_best_lap_timeout_s *= factor;
    return t;
  }
};

}  // namespace zek::unigo
