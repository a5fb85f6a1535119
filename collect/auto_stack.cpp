/*
 * Builds the parts, connects them through callbacks and shuts them down in order. Presence reports
 * arrivals to auto mode and asks it and the collector for state, while the network calls settings
 * to flush pending metadata.
 */
#include "collect/auto_stack.h"

#include <utility>

namespace zek {

namespace {

// The presence hooks reach the other parts through their public operations only.
LivePresence::Hooks presence_hooks(const std::shared_ptr<CollectorEvents>& events, AutoMode& autom,
                                   Collector& collector) {
  // events is shared and may be null, hence the checks; autom and collector are captured by
  // reference and must outlive these hooks.
  LivePresence::Hooks hooks;
  hooks.log = [events](const std::string& text) {
    if (events) events->log_line(text);
  };
  hooks.sidebar_changed = [events] {
    if (events) events->sidebar_changed();
  };
  hooks.has_auto_job = [&autom](const std::string& ip) { return autom.has_auto_job(ip); };
  hooks.owned_ips = [&collector] { return collector.owned_ips(); };
  hooks.arrived = [&autom](const std::string& ip) { autom.dash_arrived(ip); };
  return hooks;
}

}  // namespace

AutoStack::AutoStack(MychronDownloader& engine, std::shared_ptr<CollectorEvents> events,
                     AutoMode::Options options)
    : network(engine),
      collector(engine, network, events),
      settings(collector, engine, network, events),
      autom(collector, engine, network, events, std::move(options)),
      presence(presence_hooks(events, autom, collector), &engine, &collector.inventory()) {
  network.set_metadata_flusher(
      [this](const MychronDevice& device) { settings.flush_pending_metadata(device); });
}

AutoStack::~AutoStack() { close(); }

void AutoStack::close() {
  // The destructor runs this again after an explicit close.
  if (closed_) return;
  closed_ = true;
  // stop_auto only signals, so join must follow: auto threads use the collector until they end.
  autom.stop_auto();
  autom.join();
  collector.close();
  network.set_metadata_flusher(nullptr);  // the settings operations go before the network
}

}  // namespace zek
