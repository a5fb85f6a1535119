/*
 * Passes console text to the sink it replaced, then puts a trimmed, time-stamped copy in the
 * shared log buffer; exceptions from either step are swallowed.
 */
#include "ui/log_capture.h"

#include <QTime>

#include "engine/support/text.h"

namespace zek {

std::string stamped_log_entry(std::string_view text) {
  return LogBuffer::format_entry(QTime::currentTime().toString("HH:mm:ss").toStdString(), text);
}

LogCapture::LogCapture(std::shared_ptr<ConsoleSink> replaced, std::shared_ptr<LogBuffer> buffer)
    : replaced_(std::move(replaced)), buffer_(std::move(buffer)) {}

void LogCapture::write(std::string_view text) {
  try {
    if (replaced_) replaced_->write(text);
  } catch (...) {
    // The console is optional; the window's copy must still be taken.
  }
  try {
    std::string stripped = trim(text);
    // Pieces are not joined: a line written in two non-blank calls makes two entries, each with
    // its own stamp.
    if (!stripped.empty() && buffer_) buffer_->append(stamped_log_entry(stripped));
  } catch (...) {
  }
}

}  // namespace zek
