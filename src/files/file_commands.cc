#include "files/file_commands.h"

#include <cstdio>
#include <cstring>
#include <span>

#include "execution/text_string.h"
#include "files/hangup.h"
#include "files/notices.h"
#include "files/pages.h"
#include "files/streams.h"
#include "interpreter/command_state.h"
#include "interpreter/errors.h"
#include "interpreter/expression.h"
#include "interpreter/mode_flags.h"
#include "interpreter/text_argument.h"
#include "platform/console.h"
#include "platform/exit.h"
#include "platform/file_io.h"
#include "terminal/command_input.h"
#include "text/edit_buffer.h"
#include "text/file_name.h"
#include "text/qregisters.h"

namespace {

// The name is built here first: a name that fails to build leaves the
// last one intact, and ^EQ* may read the last name while the new one grows.
uint8_t g_name_scratch[kFileNameCapacity];

// Takes the colon and clears every modifier flag.
bool TakeColon() {
  const bool colon = (g_cmd.modifiers & kColon) != 0;
  g_cmd.modifiers = 0;
  return colon;
}

// The end of a command that completed its work: the value with the colon,
// otherwise the arguments are discarded.
int Finish(bool colon, bool value) {
  if (colon) return PushOperand(value ? -1 : 0);
  ConsumeArguments();
  return kSuccess;
}

// Closes both primary and secondary outputs; both are tried even when the
// first cannot be flushed.
int CloseOutputs() {
  const int first = CloseOutputStream(0);
  const int second = CloseOutputStream(1);
  return first == kSuccess && second == kSuccess ? kSuccess : kFailure;
}

// Reads the register name of E% and EQ and then the file name; an empty
// name is an unterminated command.
int RegisterAndName(QRegister** reg) {
  if (AdvanceCommandPointer() != kSuccess || FindRegister() != kSuccess) return kFailure;
  *reg = g_registers.current;
  if (BuildFileName() != kSuccess) return kFailure;
  if (g_file_name.length == 0) return ReportUnterminated();
  return kSuccess;
}

// Types the "%" line of an output EK kept.
void TypeKeptOutput(const char* kept, int32_t pages) {
  char holds[64];
  if (pages > 0) {
    std::snprintf(holds, sizeof holds, ", which holds the %d page%s written with P", static_cast<int>(pages),
                  pages == 1 ? "" : "s");
  } else {
    std::snprintf(holds, sizeof holds, ", which holds the text written to it");
  }
  const InputFile& input = ZInputFile(g_streams.current_input);
  if (g_streams.input[g_streams.current_input].open && input.regular && input.path[0] != '\0') {
    TypeNotice({"EK kept ", kept, holds, "; ", input.path, " still has the originals"});
  } else {
    TypeNotice({"EK kept ", kept, holds});
  }
}

}  // namespace

int BuildFileName() {
  int32_t stored = 0;
  if (BuildTextString(std::span<uint8_t>(g_name_scratch), &stored) != kSuccess) return kFailure;
  std::memcpy(g_file_name.data, g_name_scratch, static_cast<size_t>(stored));
  g_file_name.length = stored;
  return kSuccess;
}

namespace {

// Opens the built name on an input (ER) or output (EW) stream: kDone, with
// *opened the name of what opened; kFailed once a failure is reported
// (report is off with the colon); anything else, a failure the colon turns
// into 0.
using OpenNamedFile = FileStatus (*)(int stream, bool report, const char** opened);

FileStatus OpenNamedInput(int stream, bool report, const char** opened) {
  const FileStatus r = OpenInputStream(stream, false, report);
  *opened = ZInputFile(stream).path;
  return r;
}

FileStatus OpenNamedOutput(int stream, bool report, const char** opened) {
  if (OpenOutputStream(stream, report, false) != kSuccess) {
    return report ? FileStatus::kFailed : FileStatus::kNotFound;
  }
  *opened = ZOutputFile(stream).target_name;
  return FileStatus::kDone;
}

// ER and EW: opens the file named on the current stream of their direction;
// an empty name returns to the primary stream.
int OpenOnCurrentStream(int16_t* current, OpenNamedFile open) {
  if (BuildFileName() != kSuccess) return kFailure;
  const bool colon = TakeColon();
  if (g_file_name.length == 0) {
    *current = 0;
    ConsumeArguments();
    return kSuccess;
  }
  const char* opened = nullptr;
  const FileStatus r = open(*current, !colon, &opened);
  if (r == FileStatus::kFailed) return kFailure;
  if (r == FileStatus::kDone) TellWorkBeside(opened);
  return Finish(colon, r == FileStatus::kDone);
}

}  // namespace

// ER: open a file on the current input; an empty name returns to the primary input.
int CmdReadFile() { return OpenOnCurrentStream(&g_streams.current_input, OpenNamedInput); }

// EP: the secondary input becomes current.
int CmdSecondaryInput() {
  g_streams.current_input = 1;
  ConsumeArguments();
  return kSuccess;
}

// EW: open a file on the current output; an empty name returns to the primary output.
int CmdWriteFile() { return OpenOnCurrentStream(&g_streams.current_output, OpenNamedOutput); }

// EA: the secondary output becomes current.
int CmdSecondaryOutput() {
  g_streams.current_output = 1;
  ConsumeArguments();
  return kSuccess;
}

// EB: open the file for input and for output with a backup of the old file.
int CmdEditBackup() {
  if (BuildFileName() != kSuccess) return kFailure;
  const bool colon = TakeColon();
  // An output still open is refused before the input is touched: reopening
  // the input first would let a later EC copy this file's rest into the
  // other file's output.
  if (g_streams.output[g_streams.current_output].open) {
    ReportError(Err::OFO);
    return colon ? Finish(colon, false) : kFailure;
  }
  // A FIFO as its own output would wait on itself: the input never ends
  // while the editor holds the writing end, and what is written would be
  // read back. It is refused before either end is opened.
  if (ZIsFifo({reinterpret_cast<const char*>(g_file_name.data), static_cast<size_t>(g_file_name.length)})) {
    if (colon) return Finish(colon, false);
    ReportErrorWithString(Err::SYS, "A FIFO cannot be both input and output");
    return ReportErrorWithText(Err::UFO, g_file_name.data, g_file_name.data + g_file_name.length);
  }
  const FileStatus r = OpenInputStream(g_streams.current_input, false, !colon);
  if (r == FileStatus::kFailed) return kFailure;
  if (r == FileStatus::kNotFound) return Finish(colon, false);
  TellWorkBeside(ZInputFile(g_streams.current_input).path);
  if (OpenOutputStream(g_streams.current_output, !colon, true) != kSuccess) {
    if (!colon) return kFailure;
    return Finish(colon, false);  // the input stays open
  }
  return Finish(colon, true);
}

// EF: put the current output in place.
int CmdFinishOutput() {
  if (CloseOutputStream(g_streams.current_output) != kSuccess) return kFailure;
  ConsumeArguments();
  return kSuccess;
}

// EK: throw away what was written to the current output. After a failure
// of that output, changed text written to it may exist nowhere else (the
// pages P wrote are no longer in the buffer): the temporary file is kept
// and named instead.
int CmdKillOutput() {
  const int stream = g_streams.current_output;
  const OutputStreamFlags output = g_streams.output[stream];
  if (output.open && output.failed && output.carries_edits && ZOutputFile(stream).written > 0 &&
      ZOutputFile(stream).regular) {
    char kept[kPathCapacity];
    LeaveOutputStream(stream, kept);
    if (kept[0] != '\0') TypeKeptOutput(kept, output.pages);
  } else {
    DeleteOutputStream(stream);
  }
  ConsumeArguments();
  return kSuccess;
}

namespace {

// Writes the buffer and the rest of the input to the current output and
// puts it in place. The text in the buffer stays there until the output is
// in place on the disk: when anything fails, the buffer holds it again, the
// output is cut back to what it held before and the input is where it was,
// so the command can simply be given again. An output that is not a
// regular file, or an input that cannot be read again (a FIFO, a pipe), is
// copied as it goes: the buffer is cleared once its page is written.
int FinishCurrentOutput(int output) {
  const int input = g_streams.current_input;
  const bool reading = g_streams.input[input].open;
  const int64_t mark = ZOutputFile(output).written;
  const InputMark at = reading ? ZMarkInput(input) : InputMark{false, 0};
  const int16_t end_of_file = g_streams.input[input].end_of_file;
  const int32_t form_feed = g_flags.form_feed;
  const int32_t pages_before = g_streams.output[output].pages;
  const bool can_return = ZOutputFile(output).regular && (!reading || end_of_file != 0 || at.valid);
  const int32_t page = TextLength();
  const bool page_written = page > 0 || form_feed != 0;
  if (page_written) {
    if (WriteBufferRange(form_feed != 0, 0, page, output) != kSuccess) return kFailure;
    ++g_streams.output[output].pages;
    if (!can_return) ClearEditBuffer();
  }
  const int32_t keep = can_return ? page : 0;
  int result = reading ? CopyRestOfInput(output, keep) : kSuccess;
  if (result == kSuccess) result = CloseOutputStream(output, true);
  if (result == kSuccess) {
    if (page_written && can_return) ClearEditBuffer();
    return kSuccess;
  }
  if (!can_return) return kFailure;
  // Back to where the command began: what was read after the page goes,
  // the output holds what it held, the input gives the rest again.
  TakeBackReadText(keep);
  g_flags.form_feed = form_feed;
  OutputStreamFlags& now = g_streams.output[output];
  if (now.open && ZCutBackOutput(output, mark)) now.pages = pages_before;
  if (reading && end_of_file == 0 && ZReturnToInputMark(input, at)) {
    g_streams.input[input].end_of_file = 0;
  }
  return kFailure;
}

}  // namespace

// EC: copy the rest of the input through the buffer to the output, then
// close every primary and secondary file.
int CmdClose() {
  if (!ExpressionEmpty()) {
    if (TakeNumber() != kSuccess) return kFailure;
    ZDspMessage("memory expand as per page 84\r\n");
    ConsumeArguments();
    return kSuccess;
  }
  const int output = g_streams.current_output;
  if (g_streams.output[output].open && FinishCurrentOutput(output) != kSuccess) return kFailure;
  CloseInputStream(0);
  CloseInputStream(1);
  if (CloseOutputs() != kSuccess) return kFailure;
  ConsumeArguments();
  return kSuccess;
}

QuitSave SaveWorkBeforeQuitting(bool tell_unwritten) {
  if (!InteractiveSession() || !HoldsUnsavedWork()) return QuitSave::kNothingToSave;
  if (tell_unwritten && BufferHoldsUnsavedText()) {
    TypeNotice({"No file is open for output: the text in the buffer was not written"});
  }
  if (!SaveWork()) {
    TypeNotice({"The changed text could not be saved: the editor goes on"});
    return QuitSave::kNotSaved;
  }
  // Saved: the exit's clean-up has nothing more to save.
  MarkTextWritten();
  return QuitSave::kSaved;
}

// EX: close the files as EC does, then leave. A number left over on the
// stack (a tested search's value, say) must not turn this into nEC, which
// closes nothing: leaving then would delete the unfinished output and lose
// every change the user asked to keep. Changed text that no output took
// is saved by the exit, which then tells a failure.
int CmdExit() {
  ConsumeArguments();
  if (CmdClose() != kSuccess) return kFailure;
  const QuitSave saved = SaveWorkBeforeQuitting(true);
  if (saved == QuitSave::kNotSaved) return kFailure;
  ZExit(saved == QuitSave::kSaved ? 1 : 0);
}

// E%q: write the register's text to a file and put it in place at once.
int CmdWriteRegister() {
  QRegister* reg = nullptr;
  if (RegisterAndName(&reg) != kSuccess) return kFailure;
  const bool colon = TakeColon();
  bool ok = OpenOutputStream(kRegisterStream, !colon, false) == kSuccess;
  if (ok && reg->length > 0) {
    const uint8_t* text = RegisterBytes(*reg);
    ok = WriteToStream(kRegisterStream, text, text + reg->length - 1) == FileStatus::kDone;
  }
  if (ok) ok = CloseOutputStream(kRegisterStream) == kSuccess;
  // A failed write leaves no partial file and no open stream behind.
  if (!ok) DeleteOutputStream(kRegisterStream);
  if (!ok && !colon) return kFailure;
  return Finish(colon, ok);
}

// EQq: the register's text becomes the whole content of the file.
int CmdReadRegister() {
  QRegister* reg = nullptr;
  if (RegisterAndName(&reg) != kSuccess) return kFailure;
  if (OpenInputStream(kRegisterStream, false, true) != FileStatus::kDone) return kFailure;
  // The file is read page by page after the text of the edit buffer and
  // cut off again afterwards.
  const int16_t saved_input = g_streams.current_input;
  const int32_t saved_form_feed = g_flags.form_feed;
  g_streams.current_input = kRegisterStream;
  const int32_t before = TextLength();
  int result = kSuccess;
  while (!CurrentInputAtEnd()) {
    if (ReadPage() != kSuccess) {
      result = kFailure;
      break;
    }
    // A page that ended neither at a form feed nor at the end of the file
    // stopped because the buffer cannot grow, unless the file ended just
    // where the buffer filled up.
    if (!CurrentInputAtEnd() && g_flags.form_feed == 0) {
      const FileStatus check = CheckStreamEnd(kRegisterStream);
      if (check != FileStatus::kDone) {
        result = check == FileStatus::kInterrupted ? kFailure : ReportError(Err::URL);
        break;
      }
      if (!CurrentInputAtEnd()) {
        result = ReportError(Err::MEM);
        break;
      }
    }
  }
  const int32_t appended = TextLength() - before;
  if (result == kSuccess) {
    // The new text is built aside, so running out of memory leaves the
    // register as it was.
    QRegister fresh{nullptr, 0, reg->number};
    const uint8_t* start = g_buffer.block + g_buffer.text_end - appended + 1;
    if (appended > 0 && AppendRegisterText(fresh, start, appended) != kSuccess) {
      result = kFailure;
    } else {
      EmptyRegister(*reg);
      reg->text = fresh.text;
      reg->length = fresh.length;
    }
  }
  TakeBackReadText(before);
  g_flags.form_feed = saved_form_feed;
  g_streams.current_input = saved_input;
  CloseInputStream(kRegisterStream);
  if (result != kSuccess) return kFailure;
  ConsumeArguments();
  return kSuccess;
}
