#include "files/pages.h"

#include <algorithm>
#include <cstring>

#include "common/char_class.h"
#include "common/characters.h"
#include "files/streams.h"
#include "interpreter/command_state.h"
#include "interpreter/errors.h"
#include "interpreter/expression.h"
#include "interpreter/mode_flags.h"
#include "interpreter/text_argument.h"
#include "platform/console.h"
#include "platform/file_io.h"
#include "terminal/command_input.h"
#include "text/edit_buffer.h"
#include "text/edit_commands.h"
#include "text/undo.h"

namespace {
constexpr int32_t kLongestRead = 32767;  // one read stores at most this much

InputStreamFlags& CurrentInput() { return g_streams.input[g_streams.current_input]; }

// What the current input has not yet passed on, when it can tell: a page
// may hold all of it.
int64_t RestOfInput() { return ZInputBytesLeft(g_streams.current_input); }

// The first line end read from the primary input tells what Enter stores
// while this text is edited: CR LF when that line ends in them.
void NoteFirstLineEnd(const uint8_t* bytes, int64_t count) {
  InputStreamFlags& in = g_streams.input[0];
  if (g_streams.current_input != 0 || in.line_end_known || count <= 0) return;
  const auto* line_feed = static_cast<const uint8_t*>(std::memchr(bytes, '\n', static_cast<size_t>(count)));
  if (line_feed == nullptr) {
    in.last_was_cr = bytes[count - 1] == '\r';
    return;
  }
  const bool crlf = line_feed > bytes ? line_feed[-1] == '\r' : in.last_was_cr;
  in.line_end_known = true;
  g_enter_line_end = crlf ? EnterLineEnd::kCrLf : EnterLineEnd::kLf;
}

// Makes the count bytes read into the reserve part of the text. Text read
// from a FIFO or pipe of the primary or secondary input is nowhere else
// once read: it counts as unsaved work.
void CommitRead(int64_t count) {
  NoteFirstLineEnd(ReadReserve(), count);
  CommitReadText(count);
  const int stream = g_streams.current_input;
  if (count > 0 && stream < kRegisterStream && !ZInputFile(stream).regular) MarkTextUnsaved();
}

// A read that a signal ended keeps what it read; a hangup or SIGTERM that
// ended it leaves the editor now, saving that text with the rest.
int InterruptedRead(int64_t count) {
  CommitRead(count);
  ZPollKeyboard();
  return kFailure;
}
}  // namespace

bool CurrentInputAtEnd() { return CurrentInput().end_of_file != 0; }

int ReadLineIntoBuffer(bool* memory_full, bool whole_page) {
  *memory_full = false;
  g_flags.form_feed = 0;
  InputStreamFlags& in = CurrentInput();
  if (!in.open) return ReportError(Err::NFI);
  if (in.end_of_file) return kSuccess;
  if (ReadReserveSize() < BufferSizesInUse().reserve_floor &&
      !MakeReadRoom(whole_page ? RestOfInput : nullptr)) {
    *memory_full = true;
    return kSuccess;
  }
  // The buffer may also be full because it holds the most text it can.
  const int64_t room = ReadRoom();
  if (room <= 0) {
    *memory_full = true;
    return kSuccess;
  }
  int32_t count = 0;
  const int32_t maximum = static_cast<int32_t>(std::min<int64_t>(room, kLongestRead));
  const FileStatus read = ReadStreamLine(ReadReserve(), maximum, g_streams.current_input, &count);
  // Ctrl-C while a FIFO or pipe kept the read waiting: what came stays.
  if (read == FileStatus::kInterrupted) return InterruptedRead(count);
  if (read != FileStatus::kDone) return ReportError(Err::URL);
  if (!in.end_of_file) CommitRead(count);
  return kSuccess;
}

namespace {
// Reads as many lines as ReadLineIntoBuffer called again and again would
// before it next has to make room, and in the same way, but whole buffered
// lines at a time. Only while the read reserve bounds each read: near the
// largest text a line at a time is read.
int ReadLinesIntoBuffer(bool* memory_full) {
  *memory_full = false;
  InputStreamFlags& in = CurrentInput();
  if (!in.open || in.end_of_file ||
      ReadReserveSize() < std::max(BufferSizesInUse().reserve_floor, int32_t{1}) ||
      ReadRoom() < ReadReserveSize()) {
    return ReadLineIntoBuffer(memory_full, true);
  }
  int64_t count = 0;
  const FileStatus status = ReadStreamLines(ReadReserve(), ReadRoom(), BufferSizesInUse().reserve_floor,
                                            g_streams.current_input, &count);
  if (status == FileStatus::kInterrupted) return InterruptedRead(count);
  CommitRead(count);
  if (status != FileStatus::kDone) return ReportError(Err::URL);
  return kSuccess;
}
}  // namespace

int ReadPage() {
  if (CurrentInput().open && !CurrentInput().end_of_file) ++CurrentInput().page;
  for (;;) {
    bool memory_full = false;
    if (ReadLinesIntoBuffer(&memory_full) != kSuccess) return kFailure;
    if (CurrentInput().end_of_file || g_flags.form_feed != 0 || memory_full) return kSuccess;
  }
}

int WriteBufferRange(bool form_feed, int32_t from, int32_t to, int stream) {
  OutputStreamFlags& output = g_streams.output[stream];
  if (!output.open) return ReportError(Err::NFO);
  // The text before the gap and the text after it go out as two pieces of
  // one write: nothing is moved or copied.
  static const uint8_t form_feed_byte = kFormFeed;
  const TextPieces text = TextBetween(from, to);
  ByteRun runs[3] = {};
  int pieces = 0;
  for (const auto piece : {text.before_gap, text.after_gap}) {
    if (!piece.empty()) runs[pieces++] = {piece.data(), piece.size()};
  }
  if (form_feed) runs[pieces++] = {&form_feed_byte, 1};
  // The same write that a Ctrl-C stopped, of the same text: the reader has
  // its first bytes already.
  const InterruptedWrite asked{true, from, to, form_feed, g_buffer.version, 0};
  InterruptedWrite& last = output.interrupted;
  int64_t skipped = 0;
  if (last.pending && last.from == from && last.to == to && last.form_feed == form_feed &&
      last.version == asked.version) {
    skipped = last.taken;
  }
  last.pending = false;
  int first = 0;
  for (int64_t left = skipped; left > 0; ++first) {
    const int64_t size = static_cast<int64_t>(runs[first].size);
    if (left < size) {
      runs[first].data += left;
      runs[first].size -= static_cast<size_t>(left);
      break;
    }
    left -= size;
  }
  const int64_t written_before = ZOutputFile(stream).written;
  const FileStatus status =
      WriteToStream(stream, std::span<const ByteRun>(runs + first, static_cast<size_t>(pieces - first)));
  if (status == FileStatus::kInterrupted) {
    last = asked;
    last.taken = skipped + (ZOutputFile(stream).written - written_before);
  }
  if (status != FileStatus::kDone) return kFailure;  // reported, or a Ctrl-C the execution loop reports
  // A hangup saves an output that holds changed text.
  if (g_buffer.text_changed) output.carries_edits = true;
  if (from == 0 && to == TextLength()) MarkTextWritten();
  // The text written is in a file now: what came before cannot be undone.
  EndUndoHistory();
  return kSuccess;
}

int WriteWholePage(int stream) {
  if (WriteBufferRange(g_flags.form_feed != 0, 0, TextLength(), stream) != kSuccess) {
    return kFailure;
  }
  ++g_streams.output[stream].pages;
  ClearEditBuffer();
  return kSuccess;
}

int WritePageAndReadNext() {
  if (WriteWholePage(g_streams.current_output) != kSuccess) return kFailure;
  return ReadPage();
}

// Small pages are gathered up to this much text before they are written.
constexpr int32_t kGatheredText = 1 << 20;

int CopyRestOfInput(int stream, int32_t keep) {
  // The pages read here go through the buffer to the file: a page boundary
  // even before the first is written.
  if (!CurrentInputAtEnd()) EndUndoHistory();
  while (!CurrentInputAtEnd()) {
    const int32_t before = TextLength();
    if (ReadPage() != kSuccess) return kFailure;
    // A page that ended at a form feed gets it back as text, and the next
    // page is read after it: the same bytes reach the file, in one write
    // for many small pages rather than one each.
    while (g_flags.form_feed != 0 && !CurrentInputAtEnd() && TextLength() - keep < kGatheredText &&
           ReadRoom() > 0) {
      ReadReserve()[0] = kFormFeed;
      CommitReadText(1);
      if (ReadPage() != kSuccess) return kFailure;
    }
    if (keep == 0) {
      if (WriteWholePage(stream) != kSuccess) return kFailure;
      continue;
    }
    // Beside text that is kept, a buffer that cannot grow would read
    // nothing for ever.
    if (TextLength() == before && !CurrentInputAtEnd() && g_flags.form_feed == 0) {
      return ReportError(Err::MEM);
    }
    if (WriteBufferRange(g_flags.form_feed != 0, keep, TextLength(), stream) != kSuccess) return kFailure;
    ++g_streams.output[stream].pages;
    // What was read lies after the gap, at the end: it goes as it came.
    TakeBackReadText(keep);
  }
  return kSuccess;
}

int CheckDiscardAllowed() {
  if ((g_flags.ed & kEdDiscardAllowed) == 0 && g_streams.output[g_streams.current_output].open &&
      TextLength() > 0) {
    return ReportError(Err::YCA);
  }
  return kSuccess;
}

// A: the next page; nA: a character's code; :nA: up to n lines.
int CmdAppend() {
  const bool colon = (g_cmd.modifiers & kColon) != 0;
  g_cmd.modifiers &= static_cast<uint8_t>(~kColon);
  ApplyLoneMinus();
  if (ExpressionEmpty()) {
    if (CurrentInputAtEnd()) return colon ? PushOperand(0) : kSuccess;
    // Text read from a file cannot be put back into it: a page boundary.
    if (CurrentInput().open) EndUndoHistory();
    if (ReadPage() != kSuccess) return kFailure;
    return colon ? PushOperand(-1) : kSuccess;
  }
  if (TakeNumber() != kSuccess) return kFailure;
  const int32_t n = g_expr.taken;
  if (!colon) {
    const int64_t at = static_cast<int64_t>(BufferPointer()) + n;
    return PushOperand(at < 0 || at >= TextLength() ? -1 : CharacterAt(static_cast<int32_t>(at)));
  }
  if (n < 1) return ReportError(Err::IPA);
  if (CurrentInput().open && !CurrentInputAtEnd()) EndUndoHistory();
  for (int32_t lines = 0; lines < n; ++lines) {
    bool memory_full = false;
    if (ReadLineIntoBuffer(&memory_full) != kSuccess) return kFailure;
    if (memory_full) return PushOperand(-1);
    if (CurrentInputAtEnd()) return PushOperand(0);
  }
  return PushOperand(-1);
}

// A Ctrl-C stops nP and nPW between two writes (a large n would otherwise
// write until the disk is full); the execution loop then reports XAB.
namespace {
bool InterruptedBetweenWrites() {
  ZPollKeyboard();
  return g_interrupt_flag != 0;
}
}  // namespace

// P writes pages and reads the next; PW writes the buffer with a form
// feed; m,nP and m,nPW write a range without one.
int CmdPage() {
  const bool at_end_before = CurrentInputAtEnd();
  const bool colon = (g_cmd.modifiers & kColon) != 0;
  const bool pair = (g_cmd.modifiers & kPairPresent) != 0;
  int32_t n = 1;
  if (!ExpressionEmpty()) {
    if (TakeNumber() != kSuccess) return kFailure;
    n = g_expr.taken;
    if (!pair && n < 1) return ReportError(Err::IPA);
  }
  bool write_only = pair;
  bool w_form = false;
  if (g_cmd.pointer < g_cmd.end && ToUpper(g_cmd.text[g_cmd.pointer + 1]) == 'W') {
    if (AdvanceCommandPointer() != kSuccess) return kFailure;
    write_only = true;
    w_form = true;
  }
  const int stream = g_streams.current_output;
  if (!write_only) {
    do {
      if (WritePageAndReadNext() != kSuccess) return kFailure;
    } while (--n > 0 && !CurrentInputAtEnd() && !InterruptedBetweenWrites());
    ConsumeArguments();
    return colon ? PushOperand(at_end_before ? 0 : -1) : kSuccess;
  }
  if (pair) {
    const int32_t m = g_expr.m_argument;
    if (m != n) {
      TextRange range;
      if (ResolveRange(w_form ? "m,nPW" : "m,nP", m, n, range) != kSuccess) return kFailure;
      if (WriteBufferRange(false, range.from, range.to, stream) != kSuccess) {
        return kFailure;
      }
    }
  } else {
    for (; n > 0 && !InterruptedBetweenWrites(); --n) {
      if (WriteBufferRange(true, 0, TextLength(), stream) != kSuccess) return kFailure;
    }
  }
  ConsumeArguments();
  return kSuccess;
}

// EY: clear the buffer and read the next page.
int CmdYankAlways() {
  const bool colon = (g_cmd.modifiers & kColon) != 0;
  g_cmd.modifiers &= static_cast<uint8_t>(~kColon);
  ClearEditBuffer();
  const bool read = !CurrentInputAtEnd();
  if (read && ReadPage() != kSuccess) return kFailure;
  if (colon) return PushOperand(read ? -1 : 0);
  ConsumeArguments();
  return kSuccess;
}

// Y: as EY, refused while it would discard text not yet written.
int CmdYank() {
  if (!ExpressionEmpty()) return ReportError(Err::NYA);
  if (CheckDiscardAllowed() != kSuccess) return kFailure;
  return CmdYankAlways();
}
