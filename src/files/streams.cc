#include "files/streams.h"

#include "files/file_name.h"
#include "interpreter/command_state.h"
#include "interpreter/errors.h"

StreamTable g_streams{};

namespace {
// The name in the file-name buffer, for the UFI and UFO messages.
int ReportWithFileName(Err code) {
  return ReportErrorWithText(code, g_file_name.data, g_file_name.data + g_file_name.length);
}
}  // namespace

int OpenInputStream(int stream, bool use_defaults, bool report) {
  ZCloseInput(stream);
  const int r = ZOpenInput(stream, use_defaults, report);
  if (r == kSuccess) {
    g_streams.input[stream].open = true;
    g_streams.input[stream].end_of_file = 0;
    return kSuccess;
  }
  if (r == kFileNotFound && !report) return kFileNotFound;
  // A Ctrl-C that ended the wait for a FIFO's writer is reported as XAB.
  if (r == kInterrupted) return kFailure;
  ReportWithFileName(Err::UFI);
  return r;
}

int OpenOutputStream(int stream, bool report, bool backup) {
  if (g_streams.output[stream].open) return ReportError(Err::OFO);
  const int r = ZOpenOutput(stream, report, backup);
  if (r == kSuccess) {
    g_streams.output[stream].open = true;
    return kSuccess;
  }
  if (report && r != kInterrupted) ReportWithFileName(Err::UFO);
  return kFailure;
}

void CloseStreamsForExit() {
  ZCloseInput(0);
  ZCloseInput(1);
  for (int s = 0; s < kOutputStreams; ++s) ZCloseDeleteOutput(s);
}

void ResetStreams() {
  for (int s = 0; s < kInputStreams; ++s) {
    ZAbandonInput(s);
    g_streams.input[s].end_of_file = 0;
  }
  for (int s = 0; s < kOutputStreams; ++s) ZAbandonOutput(s);
  g_streams.current_input = 0;
  g_streams.current_output = 0;
}
