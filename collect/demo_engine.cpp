/*
 * Sets up a demo run on both sides of the engine's start: the configuration file is written before
 * the engine exists, and the lap timer driver of the opened engine is then replaced by one using
 * another port.
 */
#include "collect/demo_engine.h"

#include <memory>

#include <nlohmann/json.hpp>

#include "engine/mychron_downloader.h"
#include "platform/atomic_file.h"
#include "unigo/http_opener.h"

namespace zek {

void write_demo_configuration(const std::filesystem::path& output_dir) {
  const std::filesystem::path state_dir = MychronDownloader::zek_appdata_dir();
  platform::atomic_write_file(state_dir / "config.json",
                              nlohmann::ordered_json{{"output_dir", output_dir.string()}}.dump(2));
}

void reach_lap_timers_on_port(MychronDownloader& engine, std::uint16_t http_port) {
  engine.set_unigo_driver(std::make_shared<unigo::UnigoDriver>(unigo::opener_with_port(http_port)));
}

}  // namespace zek
