/*
 * Writes a whole buffer by taking one writer through open, write and commit, and defines how
 * writers are moved and cleaned up. A handle of -1 means nothing is open.
 */
#include "platform/atomic_file.h"

#include <utility>

// The parts that are the same on every OS; the handle work lives in the sibling files.
namespace zek::platform {

FileStatus atomic_write_file(const std::filesystem::path& target, std::string_view data,
                             std::string_view temp_suffix) {
  AtomicFileWriter writer;
  if (auto s = writer.open(target, temp_suffix); !s) return s;
  if (auto s = writer.write(data); !s) {
    writer.discard();
    return s;
  }
  return writer.commit();
}

AtomicFileWriter::~AtomicFileWriter() { discard(); }

AtomicFileWriter::AtomicFileWriter(AtomicFileWriter&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)),
      bytes_(other.bytes_),
      target_(std::move(other.target_)),
      temp_(std::move(other.temp_)) {}

AtomicFileWriter& AtomicFileWriter::operator=(AtomicFileWriter&& other) noexcept {
  if (this != &other) {
    discard();
    handle_ = std::exchange(other.handle_, -1);
    bytes_ = other.bytes_;
    target_ = std::move(other.target_);
    temp_ = std::move(other.temp_);
  }
  return *this;
}

void AtomicFileWriter::discard() {
  // After commit or finish the handle is already -1, so a published or handed-over file is not
  // removed here.
  if (handle_ == -1) return;
  close_handle();
  std::error_code ec;
  // The error_code form reports failure without a filesystem_error, as the destructor and the
  // noexcept move assignment need.
  std::filesystem::remove(temp_, ec);
}

}  // namespace zek::platform
