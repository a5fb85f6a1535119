#include "collect/auto_stack.h"

#include <utility>

namespace zek {

AutoStack::AutoStack(MychronDownloader& engine, std::shared_ptr<CollectorEvents> events,
                     AutoMode::Options options)
    : network(engine),
      collector(engine, network, events),
      settings(collector, engine, network, events),
      autom(collector, engine, network, std::move(events), std::move(options)) {
  network.set_metadata_flusher(
      [this](const MychronDevice& device) { settings._flush_pending_metadata(device); });
}

AutoStack::~AutoStack() {
  autom._stop_auto();
  autom.join();
  network.set_metadata_flusher(nullptr);  // the settings operations go before the network
}

}  // namespace zek
