// The file layer: opening a file named in the file-name buffer on one of
// the numbered streams, reading input a line at a time, writing stretches of
// memory, and putting a finished output in place without ever leaving the
// user's file missing or half-written.
//
// An output to a regular file is written to a fresh temporary file beside
// it, named ".NAME.kuv-PID-XXXXXX" after the file and the editor's process;
// closing flushes it to the disk and then moves it over the old name with
// one rename, or links a new file into place without replacing a file that
// appeared meanwhile. With a backup the old file is first hard-linked to
// "NAME.bak", so the target name always names a whole file. A file with
// other hard links gets the new text copied into it, so that every name
// sees it. FIFOs and devices are written directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// Longest path, terminator included, that the layer builds or keeps.
inline constexpr int32_t kPathCapacity = 4096;

// Results of ZOpenInput besides 0 and -1: the file does not exist and the
// caller asked for no report.
inline constexpr int kFileNotFound = 3;
// A result of the opens, reads and writes that can wait (FIFOs, pipes,
// devices): Ctrl-C ended the wait. Nothing is reported; the execution loop
// reports XAB. SIGTERM and SIGHUP during such a wait leave the editor
// through the orderly exit instead.
inline constexpr int kInterrupted = -2;

// What a file was when the editor read or opened it, to tell whether
// another program has changed it since.
struct FileIdentity {
  bool known;            // false: nothing remembered
  uint64_t device;
  uint64_t inode;
  int64_t size;
  int64_t modified_sec;  // modification time
  int64_t modified_nsec;
};

// An open input: the descriptor and its read-ahead block.
struct InputFile {
  int fd;                      // -1 when closed
  uint8_t* buffer;             // kInputBufferSize bytes from ZAllocate, null when closed
  int32_t position;            // next unread byte of buffer
  int32_t filled;              // bytes of buffer holding data
  bool regular;                // a regular file: reading the rest of it cannot block
  FileIdentity identity;       // the file when it was opened
  char path[kPathCapacity];    // its name with symbolic links followed
};
inline constexpr int32_t kInputBufferSize = 65536;

// An open output and what closing it must do.
struct OutputFile {
  int fd;                                // -1 when closed
  char temporary_name[kPathCapacity];    // the file actually written
  char target_name[kPathCapacity];       // the name it gets on closing; empty when written in place
  char backup_name[kPathCapacity];       // where the old file goes with backup; empty for none
  bool backup;                           // keep the old file under backup_name
  bool created;                          // no file had the target name: it is linked, never renamed over
  bool delete_on_kill;                   // the editor created temporary_name (not a FIFO or device)
  bool regular;                          // a regular file: it is synced before closing
  bool carries_edits;                    // changed text was written to it
  int64_t written;                       // bytes written so far (a failed write is cut back to it)
  int failure_errno;                     // a write or flush failed: the output is never put in place
  bool whole;                            // the file holds exactly the written bytes (cut back cleanly)
  FileIdentity expected;                 // the target as it was read or opened
};

// One piece of a stretch to write.
struct ByteRun {
  const uint8_t* data;
  size_t size;
};

// Opens the file-name buffer's name on an input stream. With use_defaults
// (indirect command files) a name whose last component has no "." gets
// ".kuv", and a name not found is tried again under "KUV$LIBRARY". Returns
// 0, kFileNotFound (missing, report off, nothing reported), kInterrupted
// (a FIFO without a writer was waited for) or -1 after SYS.
[[nodiscard]] int ZOpenInput(int stream, bool use_defaults, bool report);
// Opens the file-name buffer's name on an output stream. Returns 0, -1
// (SYS reported when report is on) or kInterrupted (a FIFO without a
// reader was waited for). Types "% Superseding existing file"
// when an existing file will be replaced without a backup and report is on.
[[nodiscard]] int ZOpenOutput(int stream, bool report, bool backup);
// Closes an input stream if open; a failing close is fatal (UCI).
void ZCloseInput(int stream);
// Closes an output stream if open and puts the file in place. Returns -1
// (SYS, UWL; the stream stays open, the old file untouched) when a write
// to it failed or the data could not be flushed to the disk: that failure
// stays, and only ZCloseDeleteOutput ends such an output. A failure after
// the flush is fatal (UCO). Types a "%" line when the file was changed by
// another program since it was read, naming where that version is kept.
[[nodiscard]] int ZCloseOutput(int stream);
// Closes an output stream if open and deletes what was written; an old file
// it was to supersede stays as it was. Failures are fatal (UCO, UCD).
void ZCloseDeleteOutput(int stream);
// Moves a file by copying: 0 when copied (the source is then deleted), 1
// otherwise (the partial destination is deleted).
[[nodiscard]] int ZCopyFile(const char* from, const char* to);
// Reads one line of at most maximum (capped at 32767) bytes into
// destination: up to and including LF or VT, or up to a form feed, which is
// dropped and sets the form feed flag unless the 128 bit of EZ makes it an
// ordinary character. A read that finds nothing sets the stream's
// end-of-file flag. -1 after SYS on a read error (the count is then 0);
// kInterrupted when a Ctrl-C ended a wait for input (the count is what
// was stored before it).
[[nodiscard]] int ZReadLine(uint8_t* destination, int32_t maximum, int stream, int32_t* count);
// Reads lines into destination exactly as calling ZReadLine again and
// again would, each time with the room left (at most 32767) as the
// maximum, for as long as at least floor bytes of room are left before a
// read: it clears the form feed flag first, and stops after a line ended
// by a form feed (dropped, the flag set) and at a read that finds nothing (the end-of-file flag set).
// Whole buffered lines are copied in one piece. *count is the number of
// bytes stored; after a read error (-1, SYS reported) it counts the lines
// stored before the failing read, after kInterrupted all that was stored.
[[nodiscard]] int ZReadLines(uint8_t* destination, int64_t room, int32_t floor, int stream,
                             int64_t* count);
// Finds out whether an open input has nothing more to give, reading into
// the stream's own block when it holds nothing (so the text needs no room
// for it); sets the end-of-file flag when so. -1 after SYS on a read
// error, kInterrupted as ZReadLine.
[[nodiscard]] int ZCheckEndOfInput(int stream);
// Writes the bytes first..last inclusive to an output stream; -1 after SYS
// and UWL when not all were written (the file is cut back to where it was)
// and, with the same report, on an output where a write failed before.
// kInterrupted when a Ctrl-C ended a wait for a FIFO, pipe or device to
// take more: what it took stays written, and the output stays usable.
[[nodiscard]] int ZWriteText(int stream, const uint8_t* first, const uint8_t* last);
// The same for several pieces written in order with one system call.
[[nodiscard]] int ZWriteText(int stream, std::span<const ByteRun> runs);
// Writes the pieces to a descriptor, going on after short writes and
// waiting while a FIFO, pipe or device takes nothing; returns the number
// of bytes written (errno tells why when fewer than all: EINTR when a
// Ctrl-C ended the wait).
int64_t ZWriteBlock(int fd, std::span<const ByteRun> runs);

// Saving the work at a hangup. None of these replaces or changes an
// existing file, and none can block: they write regular files only.
//
// Lets an output whose write failed take text again when the file still
// holds exactly the stretches written before the failure (the failed one
// was cut back); false when it cannot be trusted (a failed flush).
bool ZResumeFailedOutput(int stream);
// Flushes and closes an output to a regular file and links it beside its
// target as "NAME.hup" (when taken, "NAME.hup.1", "NAME.hup.2", ...), never
// over a file. 0 with that name in saved; -1 after SYS when it could not
// be, and then the text stays under its temporary name, which is in saved.
// The stream is closed either way.
[[nodiscard]] int ZCloseOutputBeside(int stream, char* saved);
// Closes an output and leaves the file written as it is, under its
// temporary name (put in saved), for a later run to find.
void ZLeaveOutput(int stream, char* saved);
// Writes the pieces to a new file "kuv.hup" (taken: "kuv.hup.1", ...) in
// the current directory, or in the home directory when that fails, readable
// by the user alone. 0 with its name in saved, or -1 after SYS.
[[nodiscard]] int ZWriteRecoveryFile(std::span<const ByteRun> runs, char* saved);
// Types one "%" line when work saved at a hangup lies beside path (the
// name of a file with symbolic links followed): "NAME.hup" and its
// numbered successors.
void ZMentionSavedEdits(const char* path);

// Whether the file-name buffer's name is a FIFO (after symbolic links).
bool ZFileNameIsFifo();

// The backup name of a target: ".bak" appended to the whole name, or the
// name itself (no backup is kept) when it ends in ".bak". False when it
// would not fit in capacity bytes.
bool MakeBackupName(const char* target, char* backup, size_t capacity);

// Test support: the next fsync, rename or hard link fails with the given
// errno (0 off).
struct FileFaults {
  int fsync_errno;
  int rename_errno;
  int link_errno;
  int renames_before_fault;  // renames that still succeed before rename_errno strikes
};
extern FileFaults g_file_faults;
// Drops an open input or output without any of the closing protocol
// (outputs lose the temporary file the editor created). For resets.
void ZAbandonInput(int stream);
void ZAbandonOutput(int stream);
