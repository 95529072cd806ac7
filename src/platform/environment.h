// The editor's environment variables, starting another program in place of
// the editor, and the local date and time of day.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// Which variable ZEnvironment works on.
inline constexpr int kEnvironmentInit = 1;     // "KUV$INIT"
inline constexpr int kEnvironmentLibrary = 2;  // "KUV$LIBRARY"
inline constexpr int kEnvironmentMemory = 3;   // "KUV$MEMORY"

// What ZEnvironment does with it.
inline constexpr int kEnvironmentClear = 1;  // set to the empty value
inline constexpr int kEnvironmentRead = 2;   // copy the value into the destination
inline constexpr int kEnvironmentSet = 3;    // set to value

// Returns -1 when the variable was read (its value is then in destination,
// followed by a NUL, and its length in *length) or set, 0 when it is not
// set, cannot be set, or which names none of the three. A value that
// destination cannot hold with its NUL is refused: destination and *length
// are untouched and the result is kEnvironmentTooLong, for the caller to
// report instead of pushing a value.
inline constexpr int kEnvironmentTooLong = -2;
[[nodiscard]] int ZEnvironment(int which, int kind, std::string_view value, std::span<uint8_t> destination,
                               int32_t* length);

// Whether a file may be trusted to steer the editor (initialization
// commands, the remembered file name): a regular file owned by the user
// running the editor that neither group nor others may write.
// ZOpenFileIsOwn checks an open descriptor; ZPathIsOwnOrMissing a name,
// without following a final symbolic link, and is also true when nothing
// has that name.
bool ZOpenFileIsOwn(int fd);
bool ZPathIsOwnOrMissing(const char* path);

// Runs the command line text (no NUL inside) in place of the editor: with
// "COMSPEC" set, that interpreter with "/c" and the text; otherwise the
// user's shell ("SHELL", when it names an executable file by an absolute
// path, else /bin/sh) with "-c" and the text. The terminal gets its own mode
// back first. Returns only when the start failed (errno tells why).
void ZRunProgram(std::string_view text);
// Writes the system's text for why the program could not be started to
// standard error (the terminal mode is already given back).
void ZShowStartFailure();

// The local date and time of day; false when the clock cannot be read.
// (Tests set the clock it reads: ZSetClockSource, a test hook.)
struct LocalDateTime {
  int year;    // e.g. 1995
  int month;   // 1..12
  int day;     // 1..31
  int hour;    // 0..23
  int minute;  // 0..59
  int second;  // 0..60 (a leap second)
};
[[nodiscard]] bool ZLocalDateTime(LocalDateTime* now);
