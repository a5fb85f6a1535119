#pragma once

// Everything auto mode runs on over the real engine, built and torn down in the one right
// order: the network, the collector, the settings operations (which write an edit queued
// while a dash was away after its next good listing) and auto mode itself. The command line,
// the demo and the tests build the same stack, so none of them can forget a piece.

#include <memory>

#include "collect/auto_mode.h"
#include "collect/collector.h"
#include "collect/engine_dash_network.h"
#include "collect/settings_ops.h"

namespace zek {

class AutoStack {
 public:
  AutoStack(MychronDownloader& engine, std::shared_ptr<CollectorEvents> events,
            AutoMode::Options options = {});
  // Stops auto mode and waits for its threads before anything beneath it goes.
  ~AutoStack();
  AutoStack(const AutoStack&) = delete;
  AutoStack& operator=(const AutoStack&) = delete;

  EngineDashNetwork network;
  Collector collector;
  SettingsOps settings;
  AutoMode autom;
};

}  // namespace zek
