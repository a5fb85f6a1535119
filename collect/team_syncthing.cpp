/*
 * Asks the Syncthing running on this computer how far the team folder is synced, and words the
 * answer for display. team_sync_status goes through the known configuration files, and
 * syncthing_access_from_config takes the address, API key and folder id from the first one that
 * fits. One plain HTTP request then goes to the loopback address, and sync_status_from_reply reads
 * the JSON body. A failure on the way ends the question with a reason in the status instead of an
 * exception. The XML helpers scan text for the few elements needed here and are no general parser.
 */
#include "collect/team_syncthing.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "engine/store/file_text.h"
#include "engine/store/names.h"
#include "engine/support/text.h"
#include "platform/ipv4.h"
#include "platform/json_bounded.h"
#include "platform/net_interfaces.h"
#include "platform/state_dirs.h"
#include "platform/tcp_socket.h"

namespace zek {

namespace {

// The text of `<tag ...>` up to its `</tag>`, from `from` on; empty when absent.
std::string_view element(std::string_view xml, std::string_view tag, std::size_t& from) {
  // from is moved past the element only when one is found, so a caller can pass the same variable
  // again to get the next element.
  const std::string open = "<" + std::string(tag);
  for (std::size_t at = xml.find(open, from); at != std::string_view::npos;
       at = xml.find(open, at + 1)) {
    const std::size_t after = at + open.size();
    // The character after the name must end it, otherwise a search for "folder" would also stop at
    // "<folders>".
    if (after >= xml.size() || (xml[after] != ' ' && xml[after] != '>' && xml[after] != '\t' &&
                                xml[after] != '\n' && xml[after] != '\r' && xml[after] != '/'))
      continue;
    const std::string close = "</" + std::string(tag) + ">";
    const std::size_t head_end = xml.find('>', after);
    if (head_end == std::string_view::npos) return {};
    // An element without content is returned as its tag alone, which is enough for reading
    // attributes.
    if (xml[head_end - 1] == '/') {  // <tag .../>
      from = head_end + 1;
      return xml.substr(at, head_end + 1 - at);
    }
    // The first closing tag ends the element, so an element nested in one of the same name would
    // cut the outer one short.
    const std::size_t end = xml.find(close, head_end);
    if (end == std::string_view::npos) return {};
    from = end + close.size();
    return xml.substr(at, from - at);
  }
  return {};
}

std::string unescape_xml(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') {
      out.push_back(text[i]);
      continue;
    }
    static constexpr std::pair<std::string_view, char> kEntities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    bool done = false;
    for (const auto& [name, c] : kEntities) {
      if (text.substr(i, name.size()) == name) {
        out.push_back(c);
        // The loop adds the last step itself. Output is not scanned again, so "&amp;lt;" becomes
        // "&lt;" and not "<".
        i += name.size() - 1;
        done = true;
        break;
      }
    }
    // An ampersand that starts none of the five entities is kept, and the text after it follows
    // unchanged.
    if (!done) out.push_back('&');
  }
  return out;
}

// An attribute of an element's opening tag.
std::string attribute(std::string_view el, std::string_view name) {
  // Looking only at the opening tag keeps a child's attribute of the same name from being taken
  // for this element's.
  const std::size_t head_end = el.find('>');
  std::string_view head = el.substr(0, head_end);
  // The leading space makes the whole name match: "id" is not found inside guid="7".
  const std::string key = " " + std::string(name) + "=\"";
  const std::size_t at = head.find(key);
  if (at == std::string_view::npos) return {};
  const std::size_t start = at + key.size();
  const std::size_t end = head.find('"', start);
  if (end == std::string_view::npos) return {};
  return unescape_xml(head.substr(start, end - start));
}

// The text of a child element.
std::string child_text(std::string_view el, std::string_view tag) {
  // Starting at 1 steps over the parent's own "<", so the search cannot return the parent itself.
  std::size_t from = 1;
  std::string_view child = element(el, tag, from);
  if (child.empty()) return {};
  const std::size_t start = child.find('>') + 1;
  // A child written as one self-closing tag has no "</" and gives empty text, the same as a
  // missing child.
  const std::size_t end = child.rfind("</");
  if (end == std::string_view::npos || end < start) return {};
  return trim(unescape_xml(child.substr(start, end - start)));
}

std::filesystem::path comparable(std::filesystem::path p) {
  std::error_code ec;
  // Both sides of the folder comparison pass through here. "/data/x/../team/" and "/data/team"
  // come out equal; links are not resolved, because lexically_normal works on the text alone. If
  // the absolute path cannot be had, the path is used as given.
  auto abs = std::filesystem::absolute(p, ec);
  p = (ec ? p : abs).lexically_normal();
  std::string text = path_to_utf8(p);
  while (text.size() > 1 && (text.back() == '/' || text.back() == '\\')) text.pop_back();
  return path_from_utf8(text);
}

std::string percent_encoded(std::string_view text) {
  std::string out;
  // The bytes are taken as unsigned so that each gives exactly two hex digits, which with the
  // percent sign and the final zero fill buf. A space becomes %20 and a UTF-8 "é" becomes %C3%A9.
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

TeamSyncStatus unknown(std::string why) {
  TeamSyncStatus s;
  s.why = std::move(why);
  return s;
}

// A missing key and a value that is not a whole number both count as 0.
std::int64_t number_of(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
}

}  // namespace

std::vector<std::filesystem::path> syncthing_config_paths() {
  // The order is the order of trial, as team_sync_status stops at the first file that gives
  // access. A directory named by the environment comes before the usual one under the home
  // directory.
  std::vector<std::filesystem::path> out;
  const std::filesystem::path home = platform::home_dir();
  switch (platform::host_os()) {
    case platform::HostOs::windows:
      if (auto local = platform::env_path("LOCALAPPDATA")) out.push_back(*local / "Syncthing");
      out.push_back(home / "AppData" / "Local" / "Syncthing");
      break;
    case platform::HostOs::macos:
      out.push_back(home / "Library" / "Application Support" / "Syncthing");
      break;
    case platform::HostOs::other:
      if (auto state = platform::env_path("XDG_STATE_HOME")) out.push_back(*state / "syncthing");
      out.push_back(home / ".local" / "state" / "syncthing");
      if (auto config = platform::env_path("XDG_CONFIG_HOME")) out.push_back(*config / "syncthing");
      out.push_back(home / ".config" / "syncthing");
      break;
  }
  for (auto& p : out) p /= "config.xml";
  return out;
}

std::optional<SyncthingAccess> syncthing_access_from_config(std::string_view xml,
                                                            const std::filesystem::path& team_root,
                                                            const std::filesystem::path& home,
                                                            std::string* why) {
  auto refuse = [&](std::string reason) -> std::optional<SyncthingAccess> {
    if (why) *why = std::move(reason);
    return std::nullopt;
  };
  std::size_t from = 0;
  const std::string_view gui = element(xml, "gui", from);
  if (gui.empty()) return refuse("Syncthing's configuration has no GUI section");
  // Only the explicit words refuse; a GUI section without these attributes is accepted.
  if (attribute(gui, "enabled") == "false") return refuse("Syncthing's GUI is switched off");
  if (attribute(gui, "tls") == "true") return refuse("Syncthing's GUI uses HTTPS");
  const std::string address = child_text(gui, "address");
  const std::size_t colon = address.rfind(':');
  if (colon == std::string::npos) return refuse("Syncthing's GUI address is not host:port");
  std::string host = address.substr(0, colon);
  const std::string port_text = address.substr(colon + 1);
  // A GUI listening on all addresses also answers on loopback, so these forms are asked at
  // 127.0.0.1.
  if (host == "localhost" || host == "0.0.0.0" || host.empty()) host = "127.0.0.1";
  auto ip = platform::parse_ipv4(host);
  // The top byte of the address must be 127. The API key is later sent in plain HTTP, and this
  // check keeps it on this computer.
  if (!ip || (*ip >> 24) != 127) return refuse("Syncthing's GUI is not on this computer's loopback");
  // Length and digits are checked before std::stol, which would throw on other text; "99999"
  // passes here and is refused by the range check.
  if (port_text.empty() || port_text.size() > 5 ||
      !std::all_of(port_text.begin(), port_text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return refuse("Syncthing's GUI port is not a number");
  const long port = std::stol(port_text);
  if (port < 1 || port > 65535) return refuse("Syncthing's GUI port is not a number");
  SyncthingAccess access;
  access.ip = host;
  access.port = static_cast<std::uint16_t>(port);
  access.api_key = child_text(gui, "apikey");
  // The key becomes part of a request header, where a line break would start a further header
  // line.
  if (access.api_key.empty() || access.api_key.size() > 256 ||
      access.api_key.find_first_of("\r\n") != std::string::npos)
    return refuse("Syncthing's GUI has no API key");

  const std::filesystem::path want = comparable(team_root);
  // A fresh position, because folder elements may stand before the GUI section.
  std::size_t at = 0;
  for (std::string_view folder = element(xml, "folder", at); !folder.empty();
       folder = element(xml, "folder", at)) {
    std::string path = attribute(folder, "path");
    if (path.empty()) continue;
    std::filesystem::path p = path_from_utf8(path);
    // The path may be written relative to the home directory: "~/Team" becomes Team under home,
    // and "~" alone becomes home itself.
    if (path == "~" || path.rfind("~/", 0) == 0 || path.rfind("~\\", 0) == 0)
      p = home / path_from_utf8(path.size() > 2 ? path.substr(2) : std::string());
    if (comparable(p) == want) {
      // A matching folder without an id does not end the search, since the request needs the id.
      access.folder_id = attribute(folder, "id");
      if (!access.folder_id.empty()) return access;
    }
  }
  return refuse("Syncthing does not share the team folder");
}

TeamSyncStatus sync_status_from_reply(std::string_view body) {
  auto j = parse_json_bounded_or_discarded<nlohmann::json>(body);
  if (j.is_discarded() || !j.is_object()) return unknown("Syncthing's reply is not JSON");
  TeamSyncStatus s;
  // Deletions still to be made count as work too, so 3 files and 2 deletions give 5 to go. Each
  // count is held at 0 or more before adding, so a negative one cannot cancel the other.
  s.files_to_go = std::max<std::int64_t>(0, number_of(j, "needFiles")) +
                  std::max<std::int64_t>(0, number_of(j, "needDeletes"));
  std::string state;
  if (auto it = j.find("state"); it != j.end() && it->is_string()) state = it->get<std::string>();
  // Both conditions are needed: with nothing to go but a state such as "scanning", or no state at
  // all, the folder still counts as syncing.
  s.state = s.files_to_go == 0 && state == "idle" ? TeamSyncStatus::State::in_sync
                                                  : TeamSyncStatus::State::syncing;
  return s;
}

TeamSyncStatus team_sync_status(const std::filesystem::path& team_root, double timeout_s) {
  std::optional<SyncthingAccess> access;
  // Stays as the answer when no file could be read; a file that was read but refused replaces it
  // with its own reason.
  std::string why = "Syncthing's configuration was not found";
  for (const auto& file : syncthing_config_paths()) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) continue;
    // The size is checked before the file is read into memory, and an oversized file is passed
    // over for the next candidate.
    const auto size = std::filesystem::file_size(file, ec);
    if (ec || size > SYNCTHING_CONFIG_MAX_BYTES) continue;
    auto text = read_file_text(file);
    if (!text) continue;
    access = syncthing_access_from_config(*text, team_root, platform::home_dir(), &why);
    if (access) break;
  }
  if (!access) return unknown(why);

  auto connected = platform::TcpStream::connect(access->ip, access->port,
                                                platform::from_seconds(timeout_s));
  if (!connected) return unknown("Syncthing is not running");
  platform::TcpStream sock = std::move(*connected.stream);
  // HTTP/1.0 with "Connection: close" makes the end of the connection the end of the reply, so the
  // loop below needs neither a content length nor chunk handling.
  const std::string request = "GET /rest/db/status?folder=" + percent_encoded(access->folder_id) +
                              " HTTP/1.0\r\nHost: " + access->ip + ":" +
                              std::to_string(access->port) + "\r\nX-API-Key: " + access->api_key +
                              "\r\nConnection: close\r\n\r\n";
  if (!sock.send_all(to_bytes(request), platform::from_seconds(timeout_s)).ok())
    return unknown("Syncthing did not take the request");
  std::string reply;
  // One deadline covers the whole reply, so data arriving in small pieces does not extend the
  // wait: with a timeout of 2 seconds the reply has 4.
  const auto deadline = platform::Clock::now() + platform::from_seconds(timeout_s * 2);
  std::uint8_t buf[4096];
  for (;;) {
    auto r = sock.recv_until(buf, sizeof buf, deadline);
    // Received bytes are kept before the status is looked at, so data that arrives together with
    // the close is not lost.
    if (r.bytes > 0) reply.append(reinterpret_cast<const char*>(buf), r.bytes);
    if (reply.size() > SYNCTHING_REPLY_MAX_BYTES) return unknown("Syncthing's reply is too long");
    if (!r.ok() || r.bytes == 0) {
      // The other side closing is the normal end; any other stop means the reply is incomplete and
      // is not parsed.
      if (r.status == platform::IoStatus::closed) break;
      return unknown("Syncthing did not answer in time");
    }
  }
  const std::size_t head_end = reply.find("\r\n\r\n");
  if (head_end == std::string::npos) return unknown("Syncthing's reply has no head");
  const std::string status_line = reply.substr(0, reply.find("\r\n"));
  // The second test accepts a status line that ends after the code, without a reason phrase.
  if (status_line.find(" 200 ") == std::string::npos && !status_line.ends_with(" 200"))
    return unknown("Syncthing refused the question (" + printable(status_line) + ")");
  return sync_status_from_reply(std::string_view(reply).substr(head_end + 4));
}

std::string team_sync_text(const TeamSyncStatus& status) {
  switch (status.state) {
    case TeamSyncStatus::State::in_sync: return "Team folder in sync";
    case TeamSyncStatus::State::syncing:
      // The count can be 0 while the state is not yet idle, which reads "0 files to go"; only 1
      // takes the singular.
      return "Team folder syncing (" + std::to_string(status.files_to_go) + " file" +
             (status.files_to_go == 1 ? "" : "s") + " to go)";
    // An unknown state shows no text; the reason stays in the status for callers that want it.
    case TeamSyncStatus::State::unknown: return {};
  }
  return {};
}

}  // namespace zek
