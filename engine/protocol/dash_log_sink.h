#pragma once

// The dash driver's words, turned into the engine's: events into the connection log, lines
// for the screen into log events the front ends render.

#include <string_view>

#include "engine/support/conn_log.h"
#include "mychron/dash_log.h"

namespace zek {

class EngineDashLog final : public DashLog {
 public:
  explicit EngineDashLog(ConnLog& conn_log) : conn_log_(conn_log) {}

  void event(std::string_view name, std::string_view address, DashLogFields fields) override;
  void line(std::string_view name, DashTone tone, std::string_view text, int indent) override;

 private:
  ConnLog& conn_log_;
};

}  // namespace zek
