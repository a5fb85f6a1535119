#pragma once

// What the built-in demo sets up around the engine: a fresh configuration that names the
// demo's output folder (the engine reads it when it starts), and its lap timer reached on a
// loopback port of its own.

#include <cstdint>
#include <filesystem>

namespace zek {

class MychronDownloader;

// Writes the state folder's configuration afresh with only the output folder in it. Call it
// before the engine is opened; the state folder is the demo's throw-away one by then.
void write_demo_configuration(const std::filesystem::path& output_dir);

// Lap timers are asked over HTTP on `http_port` instead of the unit's port 80.
void reach_lap_timers_on_port(MychronDownloader& engine, std::uint16_t http_port);

}  // namespace zek
