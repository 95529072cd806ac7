// Small files of this user's alone that the editor keeps between runs (the
// history of command strings): read whole, and replaced whole so that a
// reader never meets half a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/file_io.h"

enum class PrivateRead {
  kRead,     // the bytes are in the buffer
  kMissing,  // there is no such file
  kUnsafe,   // a symbolic link, no regular file, or another user's
  kFailed,   // errno tells why it could not be read
};

// Reads the file at path into the buffer: all of it when it fits, else its
// last into.size() bytes (*cut is then set). Only a regular file that
// belongs to this user is read, never through a symbolic link.
[[nodiscard]] PrivateRead ZReadPrivateFile(const char* path, std::span<uint8_t> into, size_t* got, bool* cut);

// Makes the runs the whole new content of the file at path: written to a
// temporary file beside it, mode 0600, and renamed over it. False with
// errno set when that fails; the old file is then as it was and the
// temporary file is gone.
[[nodiscard]] bool ZReplacePrivateFile(const char* path, std::span<const ByteRun> runs);
