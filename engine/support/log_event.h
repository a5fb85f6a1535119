#pragma once

// What the engine tells the person at the screen, as events rather than styled text. The
// engine says what happened (a stable name, a tone, the plain words, how far the line is
// indented, whether it rewrites the line before it); the front ends decide how that looks:
// the CLI prints symbols and terminal colours, the window its own colours. The engine holds
// no escape sequence and no symbol of a tone.
//
// Emitting, in engine code:
//
//   #include "engine/support/log_event.h"
//
//   log_line("identity.moved", Tone::info, label + " moved " + old_ip + " -> " + ip);
//   log_line("store.migrated", Tone::plain, "Migrated legacy …", 0);   // flush left
//   log_heading("scan.start", "🔍 Scanning network for Mychron devices...");
//   log_line("scan.subnet", Tone::plain, "Subnet: ", LOG_OP_INDENT, net);  // net emphasised
//   log_progress("scan.progress", fmt::format("({}/{} IPs)", done, total), LOG_OP_INDENT,
//                LogMeter{double(done), double(total)});
//   log_blank("scan.progress");                                          // ends the progress line
//
// Names are "area.what" and stay as they are once in use: a front end may filter, count or
// colour by them. Words are written without the tone's symbol ("Found UNIGO at …", not
// "✓ Found …"); the front end adds it.
//
// Installing a sink (front ends and tests): set_log_sink(sink) returns the one it replaces,
// set_log_sink(nullptr) puts back the default. Every sink may be called from any thread.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zek {

// Line conventions: operation lines indented by three blanks, list items by five.
inline constexpr int LOG_OP_INDENT = 3;
inline constexpr int LOG_ITEM_INDENT = 5;

// How a line reads. `header` opens a section: it is preceded by an empty line.
enum class Tone : unsigned char { plain, header, success, error, warning, info, device, dim };

// A bar of `width` cells filled to `done` of `total`, drawn before the words of its line.
struct LogMeter {
  double done = 0;
  double total = 0;
  int width = 40;
};

struct LogEvent {
  std::string name;              // "area.what", stable once in use
  Tone tone = Tone::plain;
  int indent = 0;                // blanks before the line
  bool in_place = false;         // rewrites the current line (progress); ends without a line feed
  std::string text;              // the words, without symbol or colour
  std::string emphasis;          // words after `text` shown emphasised (the subnet of "Subnet: …")
  std::optional<LogMeter> meter; // a bar before `text`
};

class LogSink {
 public:
  virtual ~LogSink() = default;
  // Must not throw; called on the thread that emitted the event.
  virtual void receive(const LogEvent& event) = 0;
};

// Installs the process-wide sink (nullptr restores the default); returns the previous one.
std::shared_ptr<LogSink> set_log_sink(std::shared_ptr<LogSink> sink);
std::shared_ptr<LogSink> log_sink();

// Replaces the default, the sink that stands when no other is installed (a front end's
// renderer). The current sink follows when it was the default. nullptr: the engine's own,
// which prints the plain words on standard output.
void set_default_log_sink(std::shared_ptr<LogSink> sink);

// Hands the event to the current sink; a sink that throws loses the event, never the caller.
void publish(const LogEvent& event);

void log_line(std::string name, Tone tone, std::string text, int indent = LOG_OP_INDENT,
              std::string emphasis = {});
void log_heading(std::string name, std::string title);
void log_progress(std::string name, std::string text, int indent = 0,
                  std::optional<LogMeter> meter = std::nullopt);
void log_blank(std::string name);

}  // namespace zek
