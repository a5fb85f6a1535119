#pragma once

// The window's copy of standard output: every console line also lands in the log buffer,
// stamped with the local time.

#include <memory>
#include <string>
#include <string_view>

#include "engine/support/console.h"
#include "ui/rules/log_buffer.h"

namespace zek {

// "[HH:MM:SS]  text" at the current local time.
std::string stamped_log_entry(std::string_view text);

class LogCapture : public ConsoleSink {
 public:
  // `replaced` is the sink this one stands in front of (may be null: nothing to forward to).
  LogCapture(std::shared_ptr<ConsoleSink> replaced, std::shared_ptr<LogBuffer> buffer);

  // Forwards the text unchanged, then appends it, stripped, to the buffer; a piece that is
  // only blanks or line breaks adds nothing. Never throws.
  void write(std::string_view text) override;

  const std::shared_ptr<ConsoleSink>& replaced() const { return replaced_; }

 private:
  std::shared_ptr<ConsoleSink> replaced_;
  std::shared_ptr<LogBuffer> buffer_;
};

}  // namespace zek
