// The input and output streams: 8 inputs (0 primary, 1 secondary, 2 EQ,
// 3 to 7 indirect command files) and 3 outputs (0 primary, 1 secondary,
// 2 E%), and which primary or secondary stream is current.
#pragma once

#include <cstdint>

#include "platform/file_io.h"

inline constexpr int kInputStreams = 8;
inline constexpr int kOutputStreams = 3;
inline constexpr int kRegisterStream = 2;  // EQ reads and E% writes through stream 2

struct InputStreamFlags {
  bool open;            // a file is open on the stream
  int16_t end_of_file;  // -1 once a read found nothing; cleared by opening, kept by closing
  InputFile file;       // the open file
};

struct OutputStreamFlags {
  bool open;        // a file is being written on the stream
  OutputFile file;  // the file written and what closing does with it
};

struct StreamTable {
  InputStreamFlags input[kInputStreams];
  OutputStreamFlags output[kOutputStreams];
  int16_t current_input;   // 0 or 1
  int16_t current_output;  // 0 or 1
};

extern StreamTable g_streams;

// Opens the file-name buffer's name on an input stream for a command,
// closing whatever the stream had open. Returns 0, -1 (UFI reported) or
// kFileNotFound (missing and report off: nothing reported).
[[nodiscard]] int OpenInputStream(int stream, bool use_defaults, bool report);
// Opens the file-name buffer's name on an output stream: OFO when the
// stream is open already, UFO (when report is on) when the file cannot be
// opened. Returns 0 or -1.
[[nodiscard]] int OpenOutputStream(int stream, bool report, bool backup);

// The closing part of the orderly exit: the primary and secondary inputs
// are closed, and every output not finished by EC, EX, EF or EG is closed
// and deleted, so an existing file of its name stays as it was.
void CloseStreamsForExit();

// Puts every stream back to closed without the closing protocol (a test
// reset); temporary and new files the editor created are deleted.
void ResetStreams();
