// The file layer: opening a named file on one of the numbered streams,
// reading input a line at a time, writing stretches of memory, and putting
// a finished output in place without ever leaving the user's file missing
// or half-written. It keeps the system's side of every stream (descriptor,
// read-ahead, temporary and backup names, the file's identity, a write
// failure) and reports nothing: it returns what happened, with errno
// telling why a call failed, and the caller reports it.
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
#include <string_view>

// Longest path, terminator included, that the layer builds or keeps.
inline constexpr int32_t kPathCapacity = 4096;

// The streams, by number: 8 inputs and 3 outputs.
inline constexpr int kInputStreams = 8;
inline constexpr int kOutputStreams = 3;

// What an open, a read or a write came to.
enum class FileStatus : int8_t {
  kDone,
  kFailed,  // errno tells why
  // A wait for a FIFO, pipe or device ended by Ctrl-C: nothing is reported,
  // the execution loop reports XAB. SIGTERM and SIGHUP during such a wait
  // leave the editor through the orderly exit instead.
  kInterrupted,
  kNotFound,  // an input to open does not exist (errno ENOENT or ENODEV)
};

// What closing an output came to.
enum class CloseStatus : int8_t {
  kClosed,
  // A write to the output or the flush to the disk failed, or the
  // temporary file that another program removed could not be made again
  // (errno): the output stays open and the old file untouched. The failure
  // stays until ZResumeFailedOutput lifts it.
  kWriteFailed,
  // After the text was safely written: it could not be put in place
  // (errno). It stays under the output's temporary_name, which exists.
  kNotPlaced,
  // ZCloseDeleteOutput: the descriptor would not close (errno).
  kNotClosed,
  // ZCloseDeleteOutput: the temporary file, named by the output's
  // temporary_name, could not be deleted (errno).
  kNotDeleted,
};

// The three kinds of output ZOpenOutput makes.
enum class OutputKind : int8_t {
  kNewFile,      // no file had the name: the text is linked into place, never over a file
  kDevice,       // a FIFO or a device, written directly, never renamed over or deleted
  kSuperseding,  // an existing regular file, replaced when the output is closed
};

// What a file was when the editor read or opened it, to tell whether
// another program has changed it since.
struct FileIdentity {
  bool known = false;  // false: nothing remembered
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t modified_sec = 0;  // modification time
  int64_t modified_nsec = 0;
  // The change time: a change made with the modification time put back
  // (touch -r) still moves it. The editor's own operations on the file
  // move it too, so the identity is taken again after them.
  int64_t changed_sec = 0;
  int64_t changed_nsec = 0;
};

// An input stream's file: the descriptor and its read-ahead block.
struct InputFile {
  int fd = -1;                      // -1 when closed
  uint8_t* buffer = nullptr;        // kInputBufferSize bytes from ZAllocate, null when closed
  int32_t position = 0;             // next unread byte of buffer
  int32_t filled = 0;               // bytes of buffer holding data
  bool at_end = false;              // a read found nothing more
  bool regular = false;             // a regular file: reading the rest of it cannot block
  bool replaced_by_output = false;  // an output to the same file replaces the text read (see ZOpenInput)
  FileIdentity identity;            // the file when it was opened
  char path[kPathCapacity] = "";    // its name with symbolic links followed
};
inline constexpr int32_t kInputBufferSize = 65536;

// What the file that replaced another could not be given of the old
// one's attributes (its ACL, its extended attributes).
struct AttributeLoss {
  int count = 0;                  // attributes that could not be set; 0: all were kept
  int error = 0;                  // why the first could not be
  char first[256] = "";           // the first one's name ("ACL" for the access list)
  char file[kPathCapacity] = "";  // the file that lacks them
};

// What another program did to an output's target after it was read,
// found when the output was put in place.
enum class ForeignChange : int8_t {
  kNone,
  kDeleted,  // the file was gone: the output was made anew under its name
  kChanged,  // the file was changed or replaced: that version is kept
};
struct TargetChange {
  ForeignChange kind = ForeignChange::kNone;
  char file[kPathCapacity] = "";  // the target
  char kept[kPathCapacity] = "";  // kChanged: the name that version is kept under
};

// What closing an output found that the user should hear of.
struct CloseFindings {
  TargetChange foreign;  // what another program did to the target since it was read
  AttributeLoss lost;    // what the new file could not be given of the old one's attributes
};

// An output stream's file and what closing it must do.
struct OutputFile {
  int fd = -1;                              // -1 when closed
  char temporary_name[kPathCapacity] = "";  // the file actually written
  char target_name[kPathCapacity] = "";     // the name it gets on closing; empty when written in place
  char backup_name[kPathCapacity] = "";     // where the old file goes with backup; empty for none
  bool backup_shortened = false;            // NAME.bak would be too long a name: backup_name is shorter
  bool backup = false;                      // keep the old file under backup_name
  bool created = false;                     // no file had the target name: it is linked, never renamed over
  bool delete_on_kill = false;              // the editor created temporary_name (not a FIFO or device)
  bool regular = false;                     // a regular file: it is synced before closing
  int64_t written = 0;                      // bytes written so far (a failed write is cut back to it;
                                            // a FIFO's reader keeps what it took of a stopped one)
  int failure_errno = 0;     // a write or flush failed: nothing more is taken until it is resumed
  bool whole = true;         // the file holds exactly the written bytes (cut back cleanly)
  bool unsynced = false;     // a flush failed: the bytes must be written anew into a fresh file
  bool room_wanted = false;  // the text is whole; the file it is copied into had no room for it
  FileIdentity expected;     // the target as it was read or opened
};

// Files that an editor which has ended left beside an output's target: the
// temporary file of its new text, a backup's link. They may hold the only
// copy of that text, so they are never deleted, and the caller tells of
// them. A target is looked at once per run, so that a macro writing one
// file again and again in a large directory does not read the directory
// each time (ZForgetLeftoverScans starts the run afresh).
inline constexpr int kNamedLeftovers = 4;  // more are counted, not named
struct Leftovers {
  int count;                         // files found: 0 for none
  char names[kNamedLeftovers][256];  // the first of them, sorted, so a line is the same from run to run
  char beside[kPathCapacity];        // the target, symbolic links followed
};
void ZForgetLeftoverScans();

// The file of each stream, to look at; the layer alone changes them.
const InputFile& ZInputFile(int stream);
const OutputFile& ZOutputFile(int stream);

// One piece of a stretch to write.
struct ByteRun {
  const uint8_t* data;
  size_t size;
};

// What a read stored and where it stopped.
struct ReadResult {
  int64_t count;     // bytes stored
  bool form_feed;    // the last line ended at a form feed, which was dropped
  bool end_of_file;  // a read found nothing: the input has ended
};

// Opens the file name on an input stream, which must be closed. With
// try_library a name not found is tried again in the directory that
// "KUV$LIBRARY" names. With replaced_by_output, an output open on the same
// file (or opened on it later) compares the file with it as it is now
// when it replaces it: this is the text it replaces. kDone, kNotFound,
// kInterrupted (a FIFO without a writer was waited for) or kFailed.
[[nodiscard]] FileStatus ZOpenInput(int stream, std::string_view name, bool try_library,
                                    bool replaced_by_output);
// Opens the file name on an output stream, which must be closed, and
// tells which kind of output it is and what it found beside a regular
// file's name (even when the open then failed). kDone, kInterrupted (a
// FIFO without a reader was waited for) or kFailed.
[[nodiscard]] FileStatus ZOpenOutput(int stream, std::string_view name, bool backup, OutputKind* kind,
                                     Leftovers* leftovers);
// Closes an input stream if open; kFailed when the close failed (the
// stream is closed all the same).
[[nodiscard]] FileStatus ZCloseInput(int stream);
// Closes an output stream if open and puts the file in place: kClosed,
// kWriteFailed (also for an output that failed before and was not
// resumed) or kNotPlaced. A temporary file that another program removed
// is made again from the open file first. *found tells what another
// program did to the file since it was read (whatever the status) and, once
// closed, what the new file could not be given of the old one's attributes.
[[nodiscard]] CloseStatus ZCloseOutput(int stream, CloseFindings* found);
// Whether an output that is to supersede a file holds exactly what the file
// holds now, byte for byte (so putting it in place would change nothing
// but the backup and the times). False when it cannot be told.
[[nodiscard]] bool ZOutputMatchesTarget(int stream);
// Closes an output stream if open and deletes what was written; an old file
// it was to supersede stays as it was. kClosed, kNotClosed or kNotDeleted.
[[nodiscard]] CloseStatus ZCloseDeleteOutput(int stream);
// Reads one line of at most maximum (capped at 32767) bytes into
// destination: up to and including LF or VT, or up to a form feed, which is
// dropped (result->form_feed) unless form_feed_ends_page is off, which makes
// it an ordinary character. A read that finds nothing sets
// result->end_of_file. kFailed on a read error (the count is then 0);
// kInterrupted when a Ctrl-C ended a wait for input (the count is what was
// stored before it).
[[nodiscard]] FileStatus ZReadLine(uint8_t* destination, int32_t maximum, int stream,
                                   bool form_feed_ends_page, ReadResult* result);
// Reads lines into destination exactly as calling ZReadLine again and
// again would, each time with the room left (at most 32767) as the
// maximum, for as long as at least floor bytes of room are left before a
// read: it stops after a line ended by a form feed and at a read that
// finds nothing. Whole buffered lines are copied in one piece. The count
// is the number of bytes stored; after a read error (kFailed) it counts
// the lines stored before the failing read, after kInterrupted all that
// was stored.
[[nodiscard]] FileStatus ZReadLines(uint8_t* destination, int64_t room, int32_t floor, int stream,
                                    bool form_feed_ends_page, ReadResult* result);
// How many bytes of a regular file the stream has not yet passed on: what
// the file holds beyond the read offset plus what is buffered. 0 when that
// cannot be told (a pipe or a device, a failing lseek or fstat). A hint for
// sizing the buffer, never a bound: the file may change while it is read.
[[nodiscard]] int64_t ZInputBytesLeft(int stream);
// Finds out whether an open input has nothing more to give, reading into
// the stream's own block when it holds nothing (so the text needs no room
// for it); *at_end tells. kFailed on a read error, kInterrupted as ZReadLine.
[[nodiscard]] FileStatus ZCheckEndOfInput(int stream, bool* at_end);
// Writes the pieces in order with one system call to an output stream.
// kFailed when not all were written (the file is cut back to where it
// was; the output takes nothing more until ZResumeFailedOutput) and on an
// output where a write failed before and was not resumed. kInterrupted
// when a Ctrl-C ended a wait for a FIFO, pipe or device to take more: what
// it took stays written, and the output stays usable.
[[nodiscard]] FileStatus ZWriteText(int stream, std::span<const ByteRun> runs);
// Writes the pieces to a descriptor, going on after short writes and
// waiting while a FIFO, pipe or device takes nothing; returns the number
// of bytes written (errno tells why when fewer than all: EINTR when a
// Ctrl-C ended the wait).
int64_t ZWriteBlock(int fd, std::span<const ByteRun> runs);

// Saving the work at a hangup. None of these replaces or changes an
// existing file, and none can block: they write regular files only.
//
// What resuming an output after a failure came to.
enum class ResumeStatus : int8_t {
  kResumed,  // it takes text again (it had not failed, or it was cut back cleanly)
  kRefused,  // what it holds could not be cut back to what was written: never again
  kFailed,   // a fresh file for its text could not be made (errno): it may be tried again
};
// Lets an output whose write failed take text again when the file still
// holds exactly the stretches written before the failure (the failed one
// was cut back). After a failed flush, or when another program removed the
// temporary file, its text is first copied from the open file into a fresh
// temporary file beside the target, so that the next flush writes all of
// it again.
[[nodiscard]] ResumeStatus ZResumeFailedOutput(int stream);
// Flushes and closes an output to a regular file and links it beside its
// target as "NAME.hup" (when taken, "NAME.hup.1", "NAME.hup.2", ...), never
// over a file. kDone with that name in saved; kFailed when it could not
// be, and then the text stays under its temporary name, which is in saved.
// The stream is closed either way.
[[nodiscard]] FileStatus ZCloseOutputBeside(int stream, char* saved);
// Closes an output and leaves the file written as it is, under its
// temporary name (put in saved), for a later run to find. A temporary file
// that another program removed is first made again from the open file; one
// that holds nothing is deleted. saved is empty when no file is left.
void ZLeaveOutput(int stream, char* saved);
// Writes the pieces to a new file "kuv.hup" (taken: "kuv.hup.1", ...) in
// the current directory, or in the home directory when that fails, readable
// by the user alone. kDone with its name in saved, or kFailed.
[[nodiscard]] FileStatus ZWriteRecoveryFile(std::span<const ByteRun> runs, char* saved);
// Work saved at a hangup beside a file: "NAME.hup" and its numbered
// successors that this user's editor could have written.
struct SavedEdits {
  char earliest[kPathCapacity];  // the first of them
  char last[kPathCapacity];      // the last, when there are two or more; empty otherwise
};
// Looks beside path (the name of a file with symbolic links followed) for
// such work; true with what it found.
bool ZFindSavedEdits(const char* path, SavedEdits* found);

// Whether the name is a FIFO (after symbolic links).
bool ZIsFifo(std::string_view name);

// The backup name of a target: ".bak" appended to the whole name, or the
// name itself (no backup is kept) when it ends in ".bak". A last component
// that ".bak" would make longer than a name may be is cut and given a hash
// of the whole name: "NAME-CUT~1a2b3c4d.bak" (*shortened tells). False when
// it would not fit in capacity bytes.
bool MakeBackupName(const char* target, char* backup, size_t capacity, bool* shortened = nullptr);

// A copy of the new text into an existing file (a file with other hard
// links, another user's file) that an editor began and never finished,
// because it was killed: the file may hold part of each text.
struct InterruptedCopy {
  char temporary[kPathCapacity];  // the file that holds the whole new text
  char backup[kPathCapacity];     // the backup holding the old text; empty when none was kept
};
// Looks beside path (a name with symbolic links followed) for such a copy
// into it; true with what it found.
bool ZFindInterruptedCopy(const char* path, InterruptedCopy* found);

// Where an input stream has got to, so that a command that read on from
// there can go back when what it wrote has failed. Only a regular file can
// be read again; valid is false for any other.
struct InputMark {
  bool valid;
  int64_t offset;  // the file offset of the next byte the stream passes on
};
InputMark ZMarkInput(int stream);
// Makes the stream pass on the file again from the mark. False (errno set)
// when it cannot.
bool ZReturnToInputMark(int stream, const InputMark& mark);
// Cuts a regular output back to its first size bytes (no more than it
// holds), so that it holds what it held when it was that long. False when
// it cannot be (not regular, or the cut failed: the output then holds more
// than was written and is never resumed).
bool ZCutBackOutput(int stream, int64_t size);

// Drops an open input or output without any of the closing protocol
// (outputs lose the temporary file the editor created). For resets.
void ZAbandonInput(int stream);
void ZAbandonOutput(int stream);
