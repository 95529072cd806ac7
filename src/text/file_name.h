// The file-name buffer: the last file name built by a file command, also
// readable as the Q-register name "*". It holds a Linux path (PATH_MAX). It
// lies in the text layer so the Q-registers can read it; the file commands
// and EN set it.
#pragma once

#include <cstdint>

inline constexpr int32_t kFileNameCapacity = 4095;  // characters; one more byte ends the name

struct FileNameBuffer {
  uint8_t data[kFileNameCapacity + 1] = {};
  int32_t length = 0;  // characters of the current name
};

extern FileNameBuffer g_file_name;
