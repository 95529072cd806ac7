// The input and output streams: 8 inputs (0 primary, 1 secondary, 2 EQ,
// 3 to 7 indirect command files) and 3 outputs (0 primary, 1 secondary,
// 2 E%), and which primary or secondary stream is current.
#pragma once

#include <cstdint>

inline constexpr int kInputStreams = 8;
inline constexpr int kOutputStreams = 3;

struct InputStreamFlags {
  bool open;          // a file is open on the stream
  int16_t end_of_file;  // -1 once the stream is exhausted
};

struct OutputStreamFlags {
  bool open;
};

struct StreamTable {
  InputStreamFlags input[kInputStreams];
  OutputStreamFlags output[kOutputStreams];
  int16_t current_input;   // 0 or 1
  int16_t current_output;  // 0 or 1
};

extern StreamTable g_streams;
