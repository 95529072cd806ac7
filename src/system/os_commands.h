// The commands that reach the operating system: EG runs a program in place
// of the editor or, with a colon, reads and sets the editor's environment
// variables; EI runs an indirect command file; EN looks files up by a
// wildcard pattern; ^B and ^H give the date and the time; EJ and EO give
// fixed facts about the system; ^C stops a command string (^C^C the
// editor); W stands for screen operations this system does not have.
#pragma once

#include <cstdint>
#include <span>

#include "platform/file_io.h"
#include "text/file_name.h"

// The EG text: a shell command, or MEM and a space and any file name the
// file-name buffer can hold.
inline constexpr int32_t kCommandTextCapacity = kFileNameCapacity + 4;
// Indirect levels: input streams 3 to 7 carry the EI files, so level 2
// means none is running and at most five nest.
inline constexpr int16_t kNoIndirectFile = 2;
inline constexpr int16_t kLastIndirectStream = 7;
inline constexpr int32_t kIndirectAreaSize = 16000;
inline constexpr int32_t kIndirectAreaGrowth = 8000;
inline constexpr int32_t kIndirectAreaMinimumFree = 1000;
// A command string's positions are 32-bit, so an area never grows past this.
inline constexpr int32_t kIndirectAreaLimit = INT32_MAX;

// A text area an EI file's command strings are read into.
struct IndirectArea {
  uint8_t* data = nullptr;  // heap block (ZAllocate)
  int32_t size = 0;         // bytes allocated
  int32_t fill = 0;         // end of the text read so far
  bool line_open = false;   // the text read so far ends inside a line (a long line comes in pieces)
};

struct OsCommandState {
  int16_t indirect_level = kNoIndirectFile;             // stream of the innermost EI file; 2 for none
  uint8_t command_text[kCommandTextCapacity + 1] = {};  // the EG text, NUL-terminated for the system
  // The areas of the running EI files by their stream (data null when none),
  // kept here so that an exit from inside one still frees it.
  IndirectArea areas[kLastIndirectStream + 1];
};
extern OsCommandState g_os;

// The class of an :EG text: 1 INI, 2 LIB, 3 MEM, 4 MOX (the first three
// characters, in either case), 5 anything else.
int ClassifyEnvironmentName(std::span<const uint8_t> text);
// Runs the command strings of the file open on the stream, one macro level
// each, until the file ends, a string fails or Ctrl-C is pressed.
[[nodiscard]] int RunIndirectFile(IndirectArea& area, int stream);
// Reads lines into the area until a line holds two ESCs in a row (text
// left from the previous string is looked at first) or the file ends. The
// two ESCs must lie within one line: a form feed ends a line and is
// dropped, so ESCs on either side of it are no pair.
// *text_end is the end of the text read; *after_pair the position after
// the two ESCs, or -1 when the file ended without them. MEM when the area
// cannot grow (also at kIndirectAreaLimit, which tests lower through the
// test hook IndirectAreaLimit); the read's own report when a line cannot
// be read (kFailed both); kInterrupted when a Ctrl-C ended a wait for one.
[[nodiscard]] FileStatus ReadIndirectChunk(IndirectArea& area, int stream, int32_t* text_end,
                                           int32_t* after_pair);

// Closes the streams of EI files left running (an exit from inside one)
// and frees their areas.
void ReleaseIndirectFiles();
void ResetOsCommands();

int CmdRunCommand();    // EG
int CmdIndirectFile();  // EI
int CmdWildcard();      // EN
int CmdSystemValue();   // EJ
int CmdFixedValue();    // EO
int CmdDate();          // ^B
int CmdTime();          // ^H
int CmdStop();          // ^C
int CmdScreen();        // W
