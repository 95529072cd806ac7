// The input and output streams: 8 inputs (0 primary, 1 secondary, 2 EQ,
// 3 to 7 indirect command files) and 3 outputs (0 primary, 1 secondary,
// 2 E%), and which primary or secondary stream is current. The file layer
// (platform/file_io.h) keeps each stream's file; this is the editor's view
// of them, and these routines report what the file layer returns.
#pragma once

#include <cstdint>
#include <span>

#include "platform/file_io.h"

inline constexpr int kRegisterStream = 2;  // EQ reads and E% writes through stream 2

struct InputStreamFlags {
  bool open;            // a file is open on the stream
  int16_t end_of_file;  // -1 once a read found nothing; cleared by opening, kept by closing
  bool line_end_known;  // its first line end has been read (the primary input's tells Enter's)
  bool last_was_cr;     // until then: the last byte read was a carriage return
  int32_t page;         // pages read since the file was opened (the live view shows it)
};

// A write of the buffer to a FIFO, pipe or device that a Ctrl-C stopped
// part-way: the reader has had its first `taken` bytes. The same write of
// the same text asked again goes on from there.
struct InterruptedWrite {
  bool pending;
  int32_t from;  // the positions written, from..to-1
  int32_t to;
  bool form_feed;    // with a form feed after them
  uint64_t version;  // the buffer's version then
  int64_t taken;
};

struct OutputStreamFlags {
  bool open;           // a file is being written on the stream
  bool carries_edits;  // changed text was written to it: a hangup saves it
  bool failed;         // a write or flush to it failed since it was opened
  int32_t pages;       // whole pages written to it (P, and the pages EC copies)
  InterruptedWrite interrupted;
};

struct StreamTable {
  InputStreamFlags input[kInputStreams];
  OutputStreamFlags output[kOutputStreams];
  int16_t current_input = 0;   // 0 or 1
  int16_t current_output = 0;  // 0 or 1
};

extern StreamTable g_streams;

// Opens the file-name buffer's name on an input stream for a command,
// closing whatever the stream had open. With use_defaults (indirect command
// files) a name whose last component has no "." gets ".kuv" (in the buffer
// too), and a name not found is tried again under "KUV$LIBRARY". kDone,
// kFailed (SYS and UFI reported, or a Ctrl-C that ended the wait for a
// FIFO's writer, which the execution loop reports) or kNotFound (missing
// and report off: nothing reported).
[[nodiscard]] FileStatus OpenInputStream(int stream, bool use_defaults, bool report);
// Opens the file-name buffer's name on an output stream: OFO when the
// stream is open already, SYS and UFO (when report is on) when the file
// cannot be opened. Types "% Superseding existing file" when an existing
// file will be replaced without a backup and report is on. Returns 0 or -1.
[[nodiscard]] int OpenOutputStream(int stream, bool report, bool backup);
// Closes an input stream if open; a failing close is fatal (SYS, UCI).
void CloseInputStream(int stream);
// Closes an output stream if open and puts the file in place. -1 after SYS
// and UWL when the data could not be flushed to the disk, or when an
// earlier failure could not be resumed (the stream stays open, the old file
// untouched). A failure after the flush is fatal: SYS, UCO, a "%" line
// naming the file that holds the text, and the work is saved as at a
// hangup before the editor ends. writes_again: the command has just
// written again what an earlier failed write lost (EC, EX), so that
// failure may be lifted (see ResumeOutputStream).
[[nodiscard]] int CloseOutputStream(int stream, bool writes_again = false);
// Closes an output stream if open and deletes what was written. Failures
// are fatal (SYS, then UCO or UCD), after the work is saved as at a hangup.
void DeleteOutputStream(int stream);
// Closes an output stream and leaves what was written in its temporary
// file, whose name goes into saved (empty when no file holds anything).
void LeaveOutputStream(int stream, char* saved);

// Lets an output whose earlier write or flush failed take text again
// (ZResumeFailedOutput). A failed write is lifted only for a command that
// writes (writes_again): the file lacks that text, and putting it in place
// without it would replace the old file by less than the user wrote. -1
// after SYS and UWL when it cannot: a refusal says that it is the earlier
// failure.
[[nodiscard]] int ResumeOutputStream(int stream, bool writes_again);

// The routine that saves the work before a fatal close failure ends the
// editor: the save at a hangup, installed from above.
using SaveWorkRoutine = void (*)();
void SetSaveBeforeFatalEnd(SaveWorkRoutine routine);

// Reads one line into destination as ZReadLine does, with the form feed
// ending the page unless EZ makes it ordinary: sets the form feed flag
// (never clears it) and the stream's end-of-file flag. kFailed after SYS.
[[nodiscard]] FileStatus ReadStreamLine(uint8_t* destination, int32_t maximum, int stream, int32_t* count);
// Reads lines as ZReadLines does; the form feed flag is cleared first and
// set when the last line ended at a form feed. kFailed after SYS.
[[nodiscard]] FileStatus ReadStreamLines(uint8_t* destination, int64_t room, int32_t floor, int stream,
                                         int64_t* count);
// Whether an open input has nothing more to give (ZCheckEndOfInput): sets
// the end-of-file flag when so. kFailed after SYS.
[[nodiscard]] FileStatus CheckStreamEnd(int stream);
// Writes pieces to an output stream: kFailed after SYS and UWL when not all
// were written and on an output where a write failed before and cannot be
// resumed (ResumeOutputStream); kInterrupted
// (nothing reported) when a Ctrl-C ended a wait for a FIFO, pipe or device.
[[nodiscard]] FileStatus WriteToStream(int stream, std::span<const ByteRun> runs);
// The same for the bytes first..last inclusive.
[[nodiscard]] FileStatus WriteToStream(int stream, const uint8_t* first, const uint8_t* last);

// Whether the buffer holds text changed since it was read or last written
// (an empty buffer holds none).
bool BufferHoldsUnsavedText();
// Whether ending the editor now would lose text: the buffer holds unsaved
// text, or an open primary or secondary output to a regular file holds
// changed text not yet put in place. This is what a hangup saves.
bool HoldsUnsavedWork();

// The closing part of the orderly exit: the primary and secondary inputs
// are closed, and every output not finished by EC, EX, EF or EG is closed
// and deleted, so an existing file of its name stays as it was.
void CloseStreamsForExit();

// Puts every stream back to closed without the closing protocol (a test
// reset); temporary and new files the editor created are deleted, and the
// file layer looks for leftovers beside each target afresh.
void ResetStreams();
