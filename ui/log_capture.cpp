#include "ui/log_capture.h"

#include <QTime>

#include "engine/support/text.h"

namespace zek {

std::string stamped_log_entry(std::string_view text) {
  return LogBuffer::format_entry(QTime::currentTime().toString("HH:mm:ss").toStdString(), text);
}

LogCapture::LogCapture(std::shared_ptr<LogSink> replaced, std::shared_ptr<LogBuffer> buffer)
    : replaced_(std::move(replaced)), buffer_(std::move(buffer)) {}

std::shared_ptr<LogCapture> LogCapture::install(std::shared_ptr<LogBuffer> buffer) {
  install_console_renderer();
  auto capture = std::make_shared<LogCapture>(log_sink(), std::move(buffer));
  set_log_sink(capture);
  return capture;
}

void LogCapture::uninstall() {
  if (log_sink().get() == this) set_log_sink(replaced_);
}

void LogCapture::receive(const LogEvent& event) {
  try {
    if (replaced_) replaced_->receive(event);
  } catch (...) {
    // The console is optional; the window's copy must still be taken.
  }
  try {
    std::string stripped = trim(console_bytes(event));
    if (!stripped.empty() && buffer_) buffer_->append(stamped_log_entry(stripped));
  } catch (...) {
  }
}

}  // namespace zek
