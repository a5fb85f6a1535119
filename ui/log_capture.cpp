/*
 * Puts a sink in front of the current one, so that each log event is first forwarded and then
 * copied to the window's buffer. The copy is rendered as console text, cleaned by window_log_text,
 * trimmed and stamped, and keeps its tone as an int that log_tone_color turns into a palette key.
 * install and uninstall bracket the capture's time as the current sink.
 */
#include "ui/log_capture.h"

#include <QTime>

#include "engine/support/text.h"

namespace zek {

std::string stamped_log_entry(std::string_view text) {
  return LogBuffer::format_entry(QTime::currentTime().toString("HH:mm:ss").toStdString(), text);
}

namespace {

// Stored keys some shared console lines name, and the labels the settings dialog gives them.
constexpr std::pair<std::string_view, std::string_view> SETTING_LABELS[] = {
    {"owned_ips", "\"Restrict to these dash IPs\" (Settings \u2192 Network)"},
    {"known_ips", "\"Known IPs\" (Settings \u2192 Network)"},
    {"probes_in_flight", "\"Probes in Flight\""},
};

bool word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

std::string window_log_text(std::string_view text) {
  std::string out = terminal_text(text, false);
  for (const auto& [key, label] : SETTING_LABELS) {
    std::size_t at = 0;
    while ((at = out.find(key, at)) != std::string::npos) {
      // Only whole words are replaced: in "unknown_ips" the match for "known_ips" follows an "n",
      // so it is left alone, while "known_ips=" is changed.
      const bool starts = at == 0 || !word_char(out[at - 1]);
      const bool ends = at + key.size() == out.size() || !word_char(out[at + key.size()]);
      if (!starts || !ends) {
        at += key.size();
        continue;
      }
      out.replace(at, key.size(), label);
      // Continues after the inserted label, so its own text is not searched again for this key.
      at += label.size();
    }
  }
  return out;
}

std::string_view log_tone_color(int tone) {
  switch (static_cast<Tone>(tone)) {
    case Tone::header: return "accent";
    case Tone::success: return "success";
    case Tone::error: return "error";
    case Tone::warning: return "warning";
    case Tone::info: return "accent";
    case Tone::device: return "accent";
    case Tone::dim: return "text_muted";
    case Tone::plain: break;
  }
  // Reached by plain and by any int that matches no tone.
  return "text_primary";
}

LogCapture::LogCapture(std::shared_ptr<LogSink> replaced, std::shared_ptr<LogBuffer> buffer)
    : replaced_(std::move(replaced)), buffer_(std::move(buffer)) {}

std::shared_ptr<LogCapture> LogCapture::install(std::shared_ptr<LogBuffer> buffer) {
  // Must run before log_sink() is read, so that the sink being replaced is the console renderer.
  install_console_renderer();
  auto capture = std::make_shared<LogCapture>(log_sink(), std::move(buffer));
  set_log_sink(capture);
  return capture;
}

void LogCapture::uninstall() {
  // If another sink was installed later, putting the old one back would cut that one off.
  if (log_sink().get() == this) set_log_sink(replaced_);
}

void LogCapture::receive(const LogEvent& event) {
  try {
    if (replaced_) replaced_->receive(event);
  } catch (...) {
    // The console is optional; the window's copy must still be taken.
  }
  // A separate try block, so a failure in the forwarding above does not cost the buffer its line.
  try {
    std::string stripped = trim(window_log_text(console_bytes(event)));
    if (!stripped.empty() && buffer_)
      buffer_->append(stamped_log_entry(stripped), static_cast<int>(event.tone));
  } catch (...) {
  }
}

}  // namespace zek
