#pragma once

// Tests that drive one part of the stack directly (auto mode's queue, the collector's dash
// lock) reach the parts through this; front ends only have the stack's verbs.

#include "collect/auto_stack.h"

namespace zek {

struct AutoStackTestAccess {
  static EngineDashNetwork& network(AutoStack& s) { return s.network_; }
  static Collector& collector(AutoStack& s) { return s.collector_; }
  static SettingsOps& settings(AutoStack& s) { return s.settings_; }
  static AutoMode& autom(AutoStack& s) { return s.autom_; }
};

}  // namespace zek
