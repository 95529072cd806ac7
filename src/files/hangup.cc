#include "files/hangup.h"

#include "files/notices.h"
#include "files/pages.h"
#include "files/streams.h"
#include "interpreter/command_state.h"
#include "interpreter/errors.h"
#include "interpreter/mode_flags.h"
#include "platform/console.h"
#include "platform/file_io.h"
#include "text/edit_buffer.h"

namespace {

// What EX does to the current output before closing it: the buffer, then
// the rest of the input, page by page. An input that is not a regular file
// (a FIFO, a terminal) could keep the exit waiting: its rest is not read.
bool FinishAsExitWould(int stream) {
  if ((TextLength() > 0 || g_flags.form_feed != 0) && WriteWholePage(stream) != kSuccess) {
    return false;
  }
  const int input = g_streams.current_input;
  if (!g_streams.input[input].open || !ZInputFile(input).regular) return true;
  return CopyRestOfInput(stream) == kSuccess;
}

}  // namespace

// The editor ends after this save: when the buffer's changed text could
// not be written anywhere, the user is told it is lost rather than left to
// look for a file that does not exist.
void SaveWorkAtHangup() {
  if (!SaveWork()) TypeNotice({"The changed text in the buffer could not be saved"});
}

bool SaveWork() {
  // The signal that ended the editor also raised the interrupt flag.
  g_interrupt_flag = 0;
  const int current = g_streams.current_output;
  bool buffer_saved = false;
  for (const int stream : {current, 1 - current}) {
    OutputStreamFlags& output = g_streams.output[stream];
    const OutputFile& out = ZOutputFile(stream);
    if (!output.open || !out.regular || out.target_name[0] == '\0') continue;
    const bool takes_buffer = stream == current;
    // An output of unchanged text loses nothing: it is deleted as at any exit.
    if (!output.carries_edits && !(takes_buffer && BufferHoldsUnsavedText())) continue;
    char saved[kPathCapacity];
    // One that cannot be trusted (a flush failed) is kept as it is, and
    // the buffer goes to kuv.hup.
    if (ZResumeFailedOutput(stream) != ResumeStatus::kResumed ||
        (takes_buffer && !FinishAsExitWould(stream))) {
      ZLeaveOutput(stream, saved);
      output.open = false;
      if (saved[0] != '\0') TypeNotice({"Unfinished edits left in ", saved});
      continue;
    }
    const FileStatus closed = ZCloseOutputBeside(stream, saved);
    output.open = false;
    if (closed == FileStatus::kDone) {
      TypeNotice({"Edits saved in ", saved});
      if (takes_buffer) buffer_saved = true;
    } else {
      ReportSystemError();
      // Named only when it holds text (a removed one is made again first).
      if (saved[0] != '\0') TypeNotice({"Unfinished edits left in ", saved});
    }
  }
  if (buffer_saved || !BufferHoldsUnsavedText()) return true;
  const ByteRun runs[] = {{TextBeforeGap().data(), TextBeforeGap().size()},
                          {TextAfterGap().data(), TextAfterGap().size()}};
  char saved[kPathCapacity];
  if (ZWriteRecoveryFile(runs, saved) == FileStatus::kDone) {
    TypeNotice({"Edits saved in ", saved});
    return true;
  }
  ReportSystemError();
  return false;
}
