#pragma once

// The window's copy of the console: every log event also lands in the log buffer as the
// console prints it, stamped with the local time.

#include <memory>
#include <string>
#include <string_view>

#include "collect/console_text.h"
#include "engine/support/log_event.h"
#include "ui/rules/log_buffer.h"

namespace zek {

// "[HH:MM:SS]  text" at the current local time.
std::string stamped_log_entry(std::string_view text);

// A console line as the window's log shows it: no terminal style sequences, and settings
// named by the labels of the settings dialog rather than their stored keys.
std::string window_log_text(std::string_view text);

// The palette colour the window's log shows a tone in (the console's colour of it).
std::string_view log_tone_color(int tone);

class LogCapture : public LogSink {
 public:
  // `replaced` is the sink this one stands in front of (may be null: nothing to forward to).
  LogCapture(std::shared_ptr<LogSink> replaced, std::shared_ptr<LogBuffer> buffer);

  // Stands in front of the current log sink (the console renderer by then); uninstall() puts
  // that one back if this capture is still the current sink.
  static std::shared_ptr<LogCapture> install(std::shared_ptr<LogBuffer> buffer);
  void uninstall();

  // Forwards the event unchanged, then appends the console's line for it, stripped and in the
  // window's words (window_log_text), with its tone to the buffer; a line that is only
  // blanks or line breaks adds nothing. Never throws.
  void receive(const LogEvent& event) override;

  const std::shared_ptr<LogSink>& replaced() const { return replaced_; }

 private:
  std::shared_ptr<LogSink> replaced_;
  std::shared_ptr<LogBuffer> buffer_;
};

}  // namespace zek
