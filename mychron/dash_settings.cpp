// Writing a dash's editable settings, and erasing its memory. Reading has no conversation
// of its own: the settings come with the listing.
#include <fmt/format.h>
#include <algorithm>
#include <cstdio>

#include "mychron/dash_driver.h"
#include "mychron/stcp.h"
#include "mychron/text.h"
#include "mychron/transfer_io.h"

namespace zek {
namespace {

// Two lowercase digits per byte without separators; the third place in the buffer is for the
// terminating NUL.
std::string hex_of(ByteView bytes) {
  std::string out;
  char buf[3];
  for (std::uint8_t b : bytes) {
    std::snprintf(buf, sizeof buf, "%02x", b);
    out += buf;
  }
  return out;
}

void print_reply(DashLog& log, const std::string& what, const Bytes& reply) {
  std::string text = fmt::format("[set-metadata]   {} reply: {}B", what, reply.size());
  if (!reply.empty())
    text += "  first16=" + hex_of(ByteView(reply.data(), std::min<std::size_t>(16, reply.size())));
  log.line("settings.reply", DashTone::plain, text);
}

}  // namespace

// Runs in two conversations: the first sends the prep frame and then the edit, the second reads
// the names back. Each step must succeed before the next begins, and success is reported only by
// confirm_names.
Result<> DashDriver::write_settings(const std::string& ip, const Metadata& metadata) const {
  // A MyChron 6 drops an edit that no prep frame announced, without a word.
  auto built = build_set_metadata_request(metadata);
  // Settings that cannot be built into a frame fail here, before any connection is opened.
  if (!built) return built.failure();
  const auto& [edit, body_size] = *built;
  // The edit is built first because the prep frame has to declare the size of its body.
  const Bytes prep = build_set_metadata_prep_request(body_size);
  log_.line("settings.edit_size", DashTone::plain,
            fmt::format("[set-metadata] {}: prep declares body_size={}B, edit packet is {}B", ip,
                        body_size, edit.size()));
  const DashTimings& t = timings_;
  // Shared by the connect and both sends: it logs the failure and returns it unchanged, so the
  // caller still sees its kind.
  auto connection_error = [&](const Failure& f) -> Result<> {
    log_.line("settings.connect_failed", DashTone::plain,
              "[set-metadata] " + ip + ": connection error: " + f.message);
    return f;
  };
  Result<platform::TcpStream> connected = connect(ip, t.socket_timeout_s);
  if (!connected) return connection_error(connected.failure());
  platform::TcpStream& sock = connected.value();
  std::vector<std::optional<int>> generation;
  if (!do_handshake(sock, t.handshake_timeout_s, &generation))
    return Failure{FailureKind::handshake, {}};
  // The read-back that follows must know a generation-25 dash's dead window.
  if (!generation.empty()) note_generation(ip, generation.front());
  log_.line("settings.handshake_ok", DashTone::plain, "[set-metadata] " + ip + ": handshake OK");

  if (auto sent = send_all(sock, prep, t.socket_timeout_s); !sent)
    return connection_error(sent.failure());
  const Bytes prep_reply = recv_one_frame(sock, t.settings_reply_timeout_s);
  print_reply(log_, "prep", prep_reply);
  // Without an answer to the prep frame the edit is never sent.
  if (prep_reply.empty()) return Failure{FailureKind::no_reply, {}};

  if (auto sent = send_all(sock, edit, t.socket_timeout_s); !sent)
    return connection_error(sent.failure());
  // Dashes differ in what (and whether) they answer to the edit itself, so the answer's
  // content is not judged. But one that hangs up before the reply's window is over may have
  // dropped the edit: that write is not done.
  const auto window = platform::from_seconds(t.settings_reply_timeout_s);
  // The same window limits both the silence between bytes and the whole read, so a reply that
  // trickles in cannot extend the wait.
  SocketSource source(sock);
  const FrameRead edit_reply = read_frame(source, {window, platform::Clock::now() + window});
  // A cut frame still has bytes worth logging; any other ending is logged as 0B.
  const bool framed = edit_reply.end == FrameEnd::whole || edit_reply.end == FrameEnd::cut;
  print_reply(log_, "edit", framed ? edit_reply.bytes : Bytes{});
  // Closed before the read-back, which opens a connection of its own.
  sock.close();
  // Silence until the timeout is not a hang-up: with no bytes and a timeout the write goes on to
  // the read-back, while no bytes and any other status fails it. A partial answer also goes on.
  const bool hung_up = edit_reply.bytes.empty() && edit_reply.last != platform::IoStatus::timeout;
  if (hung_up || edit_reply.end == FrameEnd::oversized) {
    log_.line("settings.hung_up", DashTone::plain,
              "[set-metadata] " + ip + ": the dash hung up before answering the edit");
    return Failure{FailureKind::unconfirmed, "the dash hung up before answering the edit"};
  }
  return confirm_names(ip, metadata);
}

// Compares only the device and driver names, the two that read_names returns; the other five
// settings are not checked. Any failed read or mismatch becomes `unconfirmed`, since the edit has
// already been sent by then.
Result<> DashDriver::confirm_names(const std::string& ip, const Metadata& written) const {
  // A missing key and a value of blanks both give an empty text, which the comparison below skips.
  auto wanted = [&](const char* key) {
    auto it = written.find(key);
    return it == written.end() ? std::string() : dash::trim(it->second);
  };
  const std::string device = wanted("device");
  const std::string driver = wanted("pilota");
  if (device.empty() && driver.empty()) return {};  // nothing the names can show
  const Result<std::pair<std::string, std::string>> shown = read_names(ip);
  if (!shown) {
    const std::string why =
        "the names could not be read back after the edit (" +
        (shown.failure().message.empty() ? std::string("no answer") : shown.failure().message) +
        ")";
    log_.line("settings.read_back_failed", DashTone::plain, "[set-metadata] " + ip + ": " + why);
    return Failure{FailureKind::unconfirmed, why};
  }
  const auto& [now_device, now_driver] = shown.value();
  log_.line("settings.read_back", DashTone::plain,
            fmt::format("[set-metadata] {}: read back device='{}', driver='{}'", ip, now_device,
                        now_driver));
  // Each name is judged only if one was written. With device "Kart 7" and an empty driver, a dash
  // showing "Kart 7" passes whatever driver it shows.
  if ((!device.empty() && now_device != device) || (!driver.empty() && now_driver != driver)) {
    return Failure{FailureKind::unconfirmed,
                   fmt::format("the dash still shows device '{}', driver '{}' after the edit",
                               now_device, now_driver)};
  }
  return {};
}

// Sends the erase request, needs one framed reply, then waits for a second. That last wait is what
// remains of `timeout` after the first reply's window, but never below the minimum: with a 5 s
// window and a 2 s minimum, 60 gives 55 s and 6 gives 2 s.
Result<> DashDriver::format(const std::string& ip, double timeout) const {
  const DashTimings& t = timings_;
  Result<platform::TcpStream> connected = connect(ip, t.socket_timeout_s);
  if (!connected) return connected.failure();
  platform::TcpStream& sock = connected.value();
  if (!do_handshake(sock, t.handshake_timeout_s)) return Failure{FailureKind::handshake, {}};
  if (auto sent = send_all(sock, build_format_memory_request(), t.socket_timeout_s); !sent)
    return sent.failure();
  const Bytes reply = recv_one_frame(sock, t.settings_reply_timeout_s);
  // The size test comes first so the two magic bytes can be read. An empty or unframed reply ends
  // the call as `no_reply`.
  if (reply.size() < 2 || reply[0] != HEADER_MAGIC[0] || reply[1] != HEADER_MAGIC[1])
    return Failure{FailureKind::no_reply, {}};
  // The sub-command is looked for from byte 20, so the reply needs 24 bytes before it is compared.
  // A mismatch is only logged as a warning and the wait goes on.
  const bool echoed =
      reply.size() >= 24 &&
      std::equal(SUBCMD_FORMAT_MEMORY.begin(), SUBCMD_FORMAT_MEMORY.end(), reply.begin() + 20);
  if (!echoed) {
    // Both ends are clamped to the reply: 22 bytes show bytes 20 and 21, and 10 bytes show
    // nothing.
    const std::size_t from = std::min<std::size_t>(20, reply.size());
    const std::size_t to = std::min<std::size_t>(24, reply.size());
    log_.line("format.echo_unexpected", DashTone::warning,
              "Format response sub-cmd echo unexpected: " +
                  hex_of(ByteView(reply.data() + from, to - from)));
  }
  // The dash answers again when the erase is done; a slow one is not an error.
  recv_one_frame(sock, std::max(t.format_completion_min_s, timeout - t.settings_reply_timeout_s));
  // Reached whether or not the second reply came, as its content is not examined.
  return {};
}

}  // namespace zek
