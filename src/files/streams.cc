#include "files/streams.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "common/flag_bits.h"
#include "files/notices.h"
#include "interpreter/command_state.h"
#include "interpreter/errors.h"
#include "interpreter/mode_flags.h"
#include "platform/console.h"
#include "platform/exit.h"
#include "platform/system_error.h"
#include "terminal/command_input.h"
#include "text/edit_buffer.h"
#include "text/file_name.h"

StreamTable g_streams{};

namespace {

constexpr const char kDefaultExtension[] = ".kuv";

// The name in the file-name buffer, for the UFI and UFO messages.
int ReportWithFileName(Err code) {
  return ReportErrorWithText(code, g_file_name.data, g_file_name.data + g_file_name.length);
}

// The view covers the length at the time of the call. OpenInputStream therefore calls this again
// after AddDefaultExtension has run, or the added extension would be missing.
std::string_view FileName() {
  return {reinterpret_cast<const char*>(g_file_name.data), static_cast<size_t>(g_file_name.length)};
}

// Gives the file-name buffer's name ".kuv" when its last component has no
// ".". A name with a NUL inside is left as it is: the file layer refuses
// it. False (errno set) when the name would not fit.
bool AddDefaultExtension() {
  const std::string_view name = FileName();
  if (name.find('\0') != std::string_view::npos) return true;
  // Only the part after the last "/" is tested for a ".": "lib.d/prog" becomes "lib.d/prog.kuv",
  // while "lib/prog.x" stays as it is.
  const size_t slash = name.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
  if (last.find('.') != std::string_view::npos) return true;
  // sizeof counts the closing NUL, so 1 comes off and extra is 4. The buffer holds no NUL; a name
  // that ends exactly at kFileNameCapacity still fits.
  const int32_t extra = static_cast<int32_t>(sizeof kDefaultExtension - 1);
  if (g_file_name.length + extra > kFileNameCapacity) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::memcpy(g_file_name.data + g_file_name.length, kDefaultExtension, static_cast<size_t>(extra));
  g_file_name.length += extra;
  return true;
}

SaveWorkRoutine g_save_before_fatal_end = nullptr;

// A close failure that ends the editor: the work is saved first, as at a
// hangup (once: the save may itself meet a failing close at the exit).
[[noreturn]] void EndAfterFatalClose() {
  static bool saving = false;
  if (!saving && !ZExitSavesWork() && g_save_before_fatal_end != nullptr) {
    saving = true;
    g_save_before_fatal_end();
    saving = false;
  }
  ZTerminate(1);
}

// EZ's form-feed bit makes a form feed an ordinary character of the text.
bool FormFeedEndsPage() { return (g_flags.ez & kEzFormFeedIsText) == 0; }

}  // namespace

FileStatus OpenInputStream(int stream, bool use_defaults, bool report) {
  CloseInputStream(stream);
  FileStatus r = FileStatus::kFailed;
  if (!use_defaults || AddDefaultExtension()) {
    // The primary and secondary inputs hold the text that an output to the
    // same file replaces.
    r = ZOpenInput(stream, FileName(), use_defaults, stream < kRegisterStream);
  }
  if (r == FileStatus::kDone) {
    g_streams.input[stream] = InputStreamFlags{true, 0, false, false, 0};
    // Until its first line is read the new text has the editor's own line
    // ends.
    if (stream == 0) g_enter_line_end = EnterLineEnd::kLf;
    return FileStatus::kDone;
  }
  if (r == FileStatus::kNotFound && !report) return FileStatus::kNotFound;
  // A Ctrl-C that ended the wait for a FIFO's writer is reported as XAB.
  if (r == FileStatus::kInterrupted) return FileStatus::kFailed;
  ReportSystemError();
  ReportWithFileName(Err::UFI);
  return FileStatus::kFailed;
}

int OpenOutputStream(int stream, bool report, bool backup) {
  OutputStreamFlags& output = g_streams.output[stream];
  if (output.open) return ReportError(Err::OFO);
  OutputKind kind = OutputKind::kNewFile;
  Leftovers leftovers;
  const FileStatus r = ZOpenOutput(stream, FileName(), backup, &kind, &leftovers);
  TellLeftovers(leftovers);
  if (r == FileStatus::kDone) {
    output = OutputStreamFlags{};
    output.open = true;
    if (kind == OutputKind::kSuperseding && report && !backup) TypeNotice({"Superseding existing file"});
    TellShortenedBackup(ZOutputFile(stream));
    return kSuccess;
  }
  if (report && r != FileStatus::kInterrupted) {
    ReportSystemError();
    ReportWithFileName(Err::UFO);
  }
  return kFailure;
}

void CloseInputStream(int stream) {
  g_streams.input[stream].open = false;
  // Called whether or not the flag was set, so the file layer must answer kDone for a stream with
  // nothing open; another answer ends the program.
  if (ZCloseInput(stream) != FileStatus::kDone) {
    ReportSystemError();
    ReportError(Err::UCI);
    ZTerminate(1);
  }
}

void SetSaveBeforeFatalEnd(SaveWorkRoutine routine) { g_save_before_fatal_end = routine; }

namespace {
// Reports an earlier failure again: not a new one, and the file is told
// why it cannot be trusted yet.
int ReportEarlierFailure(int error, const char* why) {
  errno = error;
  ReportErrorWithString(Err::SYS, "Earlier failure: " + ZLastSystemErrorText() + why);
  return ReportError(Err::UWL);
}
}  // namespace

int ResumeOutputStream(int stream, bool writes_again) {
  OutputStreamFlags& output = g_streams.output[stream];
  const OutputFile& file = ZOutputFile(stream);
  if (!output.open || file.failure_errno == 0) return kSuccess;
  // After a failed write the output lacks that text: only a command that
  // writes it again lifts the failure. A failed flush lost nothing that
  // the file does not hold, nor did a file without room to copy it into.
  if (!writes_again && !file.unsynced && !file.room_wanted) {
    return ReportEarlierFailure(file.failure_errno, "; the text then lost is written again by P, EC or EX");
  }
  const int earlier = file.failure_errno;
  switch (ZResumeFailedOutput(stream)) {
    case ResumeStatus::kResumed: return kSuccess;
    case ResumeStatus::kRefused:
      return ReportEarlierFailure(earlier, "; the output could not be cut back to what was written");
    case ResumeStatus::kFailed: break;
  }
  output.failed = true;
  ReportSystemError();
  return ReportError(Err::UWL);
}

int CloseOutputStream(int stream, bool writes_again) {
  OutputStreamFlags& output = g_streams.output[stream];
  if (!output.open) return kSuccess;
  // An output that got no changed text and holds just what the file holds
  // would only replace the backup with the same text: the file, its
  // backup, its links and its times stay as they are.
  if (!output.carries_edits && !output.failed && ZOutputMatchesTarget(stream)) {
    DeleteOutputStream(stream);
    return kSuccess;
  }
  if (ResumeOutputStream(stream, writes_again) != kSuccess) return kFailure;
  CloseFindings found;
  const CloseStatus closed = ZCloseOutput(stream, &found);
  TellTargetChange(found.foreign);
  switch (closed) {
    case CloseStatus::kClosed:
      output.open = false;
      TellLostAttributes(found.lost);
      return kSuccess;
    case CloseStatus::kWriteFailed:
      output.failed = true;
      ReportSystemError();
      return ReportError(Err::UWL);
    default: {
      // The text was safely written but is not in place: the program ends
      // at once, telling where that text is.
      output.open = false;
      ReportSystemError();
      ReportError(Err::UCO);
      const char* kept = ZOutputFile(stream).temporary_name;
      if (kept[0] != '\0') TellOutputKeptIn(kept);
      EndAfterFatalClose();
    }
  }
}

void DeleteOutputStream(int stream) {
  OutputStreamFlags& output = g_streams.output[stream];
  if (!output.open) return;
  output.open = false;
  // The buffer's text may have been written only here.
  if (output.carries_edits && stream == g_streams.current_output) MarkTextUnsaved();
  switch (ZCloseDeleteOutput(stream)) {
    case CloseStatus::kClosed: return;
    case CloseStatus::kNotDeleted:
      ReportSystemError();
      ReportErrorWithString(Err::UCD, ZOutputFile(stream).temporary_name);
      EndAfterFatalClose();
    default:
      ReportSystemError();
      ReportError(Err::UCO);
      EndAfterFatalClose();
  }
}

void LeaveOutputStream(int stream, char* saved) {
  saved[0] = '\0';
  OutputStreamFlags& output = g_streams.output[stream];
  if (!output.open) return;
  output.open = false;
  ZLeaveOutput(stream, saved);
}

FileStatus ReadStreamLine(uint8_t* destination, int32_t maximum, int stream, int32_t* count) {
  // Zeroed first, so whatever the file layer does not fill in reads as no bytes, no form feed and
  // no end of file.
  ReadResult got{};
  const FileStatus status = ZReadLine(destination, maximum, stream, FormFeedEndsPage(), &got);
  *count = static_cast<int32_t>(got.count);
  if (got.form_feed) g_flags.form_feed = -1;
  if (got.end_of_file) g_streams.input[stream].end_of_file = -1;
  if (status == FileStatus::kFailed) ReportSystemError();
  return status;
}

FileStatus ReadStreamLines(uint8_t* destination, int64_t room, int32_t floor, int stream, int64_t* count) {
  ReadResult got{};
  const FileStatus status = ZReadLines(destination, room, floor, stream, FormFeedEndsPage(), &got);
  *count = got.count;
  // Assigned whatever the status is, so a failed read also replaces the flag's earlier value.
  g_flags.form_feed = got.form_feed ? -1 : 0;
  if (got.end_of_file) g_streams.input[stream].end_of_file = -1;
  if (status == FileStatus::kFailed) ReportSystemError();
  return status;
}

FileStatus CheckStreamEnd(int stream) {
  bool at_end = false;
  const FileStatus status = ZCheckEndOfInput(stream, &at_end);
  if (at_end) g_streams.input[stream].end_of_file = -1;
  if (status == FileStatus::kFailed) ReportSystemError();
  return status;
}

FileStatus WriteToStream(int stream, std::span<const ByteRun> runs) {
  // A write after a failure goes on where the file was cut back to, once
  // the output can be trusted again.
  if (g_streams.output[stream].open && ResumeOutputStream(stream, true) != kSuccess)
    return FileStatus::kFailed;
  const FileStatus status = ZWriteText(stream, runs);
  if (status == FileStatus::kFailed) {
    g_streams.output[stream].failed = true;
    ReportSystemError();
    ReportError(Err::UWL);
  }
  return status;
}

FileStatus WriteToStream(int stream, const uint8_t* first, const uint8_t* last) {
  // last is inclusive, hence the + 1: first == last writes one byte, and an empty run needs last
  // == first - 1.
  const ByteRun run{first, static_cast<size_t>(last - first + 1)};
  return WriteToStream(stream, std::span<const ByteRun>(&run, 1));
}

bool BufferHoldsUnsavedText() { return g_buffer.text_changed && TextLength() > 0; }

bool HoldsUnsavedWork() {
  if (BufferHoldsUnsavedText()) return true;
  // What went to a FIFO, a pipe or a device is the reader's already.
  for (int s = 0; s < kRegisterStream; ++s) {
    if (g_streams.output[s].open && g_streams.output[s].carries_edits && ZOutputFile(s).regular) return true;
  }
  return false;
}

void CloseStreamsForExit() {
  CloseInputStream(0);
  CloseInputStream(1);
  // Outputs closed earlier have a clear open flag, so they are passed over and their files stay.
  for (int s = 0; s < kOutputStreams; ++s) DeleteOutputStream(s);
}

void ResetStreams() {
  for (int s = 0; s < kInputStreams; ++s) ZAbandonInput(s);
  for (int s = 0; s < kOutputStreams; ++s) ZAbandonOutput(s);
  g_streams = StreamTable{};
  ZForgetLeftoverScans();
}
