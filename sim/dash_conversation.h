#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/tcp_socket.h"
#include "sim/sim_dash.h"

namespace zek::sim {

// One served connection of a dash: reads the client's frames in order and answers them
// as the dash does, with the faults that were set when the connection came in.
class Conversation {
 public:
  Conversation(SimDash& dash, platform::TcpStream& stream, int id, std::uint64_t epoch);
  // Runs until the client leaves, the dash drops the line, stops or is power-cycled.
  // True when the handshake was answered (the conversation counts as held).
  bool run();

 private:
  enum class Next { go_on, end, mute };

  bool read_exact(std::uint8_t* out, std::size_t n);
  std::optional<wire::Frame> read_frame(Bytes& raw);
  bool send(const Bytes& bytes);
  bool send_raw(const std::uint8_t* data, std::size_t n);
  Next on_frame(const wire::Frame& frame, const Bytes& raw);
  Next on_handshake();
  Next on_device_info(InfoLayout layout, const Bytes& raw);
  Next on_listing(const Bytes& raw);
  Next on_ack(std::uint32_t offset, const Bytes& raw);
  Next on_download(const wire::Frame& frame);
  Next on_format(const wire::Frame& frame, const Bytes& raw);
  Next on_edit(const wire::Frame& frame);
  Next send_chunk(std::uint64_t offset);
  bool send_huge_frame(std::uint64_t offset, std::size_t n);
  void idle_until_gone();

  SimDash& dash_;
  platform::TcpStream& stream_;
  int id_;
  std::uint64_t epoch_;
  DashFaults faults_;
  bool answered_ = false;
  bool echo_only_ = false;
  std::optional<std::string> pending_listing_;
  std::optional<std::uint32_t> prep_size_;
  std::shared_ptr<const SessionData> download_;
  int chunks_sent_ = 0;
  std::uint64_t file_bytes_sent_ = 0;
  bool dripping_ = false;  // the data frame on its way goes out byte by byte
};

}  // namespace zek::sim
