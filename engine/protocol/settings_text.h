#pragma once

// The words a settings read, a settings write and a format leave for the user: the engine
// reports kinds, and this is where they become the texts the dialogs and the log show.

#include <string>

#include "engine/protocol/records.h"
#include "engine/support/result.h"

namespace zek {

// A settings read: the values, and whether only the names could be read (a dash without
// sessions tells nothing else).
struct MetadataRead {
  Metadata values;
  bool names_only = false;
};

// Empty after a full read, the names-only hint, or why the read failed.
std::string metadata_read_text(const Result<MetadataRead>& read);
// "metadata updated", or why the write failed.
std::string metadata_write_text(const Result<>& written);
// "format complete", or why the format failed.
std::string format_text(const Result<>& formatted);

}  // namespace zek
