#include "system/os_commands.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "execution/loop.h"
#include "execution/macro.h"
#include "execution/text_string.h"
#include "files/file_commands.h"
#include "files/hangup.h"
#include "files/streams.h"
#include "interpreter/command_state.h"
#include "interpreter/errors.h"
#include "interpreter/expression.h"
#include "interpreter/mode_flags.h"
#include "interpreter/text_argument.h"
#include "interpreter/typeout.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/exit.h"
#include "platform/file_io.h"
#include "platform/memory.h"
#include "platform/state_directory.h"
#include "platform/system_error.h"
#include "platform/test_hooks.h"
#include "platform/wildcard.h"
#include "text/edit_buffer.h"
#include "text/file_name.h"

OsCommandState g_os{};

void ReleaseIndirectFiles() {
  for (int stream = kNoIndirectFile + 1; stream <= kLastIndirectStream; ++stream) {
    CloseInputStream(stream);
  }
  for (IndirectArea& area : g_os.areas) {
    ZFree(area.data);
    area = IndirectArea{};
  }
}

void ResetOsCommands() {
  ReleaseIndirectFiles();
  g_os = OsCommandState{};
  ZResetWildcard();
}

int ClassifyEnvironmentName(std::span<const uint8_t> text) {
  if (text.size() < 3) return 5;
  char word[4];
  for (int i = 0; i < 3; ++i) {
    const uint8_t c = text[i];
    word[i] = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  }
  word[3] = 0;
  const std::string_view w(word, 3);
  if (w == "INI") return 1;
  if (w == "LIB") return 2;
  if (w == "MEM") return 3;
  if (w == "MOX") return 4;
  return 5;
}

namespace {

// :EGSAF asks whether the file on the current input may steer the editor;
// :EGSAF and a name whether the named file may (or does not exist). The
// command-line macro asks before it uses the initialization file or the
// memory file of the current directory, which someone else might control.
bool IsSafetyCheck(std::span<const uint8_t> text) {
  if (text.size() != 3 && (text.size() < 5 || text[3] != ' ')) return false;
  for (int i = 0; i < 3; ++i) {
    if ((text[i] & ~0x20) != "SAF"[i]) return false;
  }
  return true;
}

int32_t CheckOwnFile(std::span<const uint8_t> text) {
  if (text.size() == 3) {
    const InputStreamFlags& input = g_streams.input[g_streams.current_input];
    return input.open && ZOpenFileIsOwn(ZInputFile(g_streams.current_input).fd) ? -1 : 0;
  }
  // The EG text area ends with a NUL, so the name after "SAF " is a C string.
  return ZPathIsOwnOrMissing(reinterpret_cast<const char*>(text.data()) + 4) ? -1 : 0;
}

// :EGLAS asks where the last file edited in the current directory is
// remembered: the command-line macro keeps it there unless KUV$MEMORY says
// otherwise.
bool IsMemoryLookup(std::span<const uint8_t> text) {
  if (text.size() != 3) return false;
  for (int i = 0; i < 3; ++i) {
    if ((text[i] & ~0x20) != "LAS"[i]) return false;
  }
  return true;
}

// The memory file's path goes into the file-name buffer: -1 when it is in
// the state directory, -2 when it was made just now (nothing is remembered
// there yet), 0 when there is none. A state directory that is refused or
// cannot be made is told as a warning; without a home nothing is said (no
// place for what a run remembers is what the user set up).
int32_t LookUpMemoryFile() {
  char path[kFileNameCapacity + 1];
  size_t length = 0;
  bool made = false;
  const StatePlace place = ZDirectoryMemoryFile(path, &length, &made);
  const std::string_view shown(path, length);
  switch (place) {
    case StatePlace::kReady:
      std::memcpy(g_file_name.data, path, length + 1);
      g_file_name.length = static_cast<int32_t>(length);
      return made ? -2 : -1;
    case StatePlace::kNoHome: return 0;
    case StatePlace::kUnsafe: TypeFileWarning("%Ignoring unsafe state directory \"", shown, ""); return 0;
    case StatePlace::kTooLong:
      ZDspMessage("%Ignoring the state directory: its name is too long\r\n");
      return 0;
    case StatePlace::kFailed:
      TypeFileWarning("%Can't use state directory \"", shown, ZLastSystemErrorText());
      return 0;
  }
  return 0;
}

// :EG: read or set one of the editor's variables, pushing -1 or 0.
int EnvironmentForm(int32_t length) {
  g_cmd.modifiers &= static_cast<uint8_t>(~kColon);
  const std::span<const uint8_t> text(g_os.command_text, static_cast<size_t>(length));
  if (IsSafetyCheck(text)) return PushOperand(CheckOwnFile(text));
  if (IsMemoryLookup(text)) return PushOperand(LookUpMemoryFile());
  const int which = ClassifyEnvironmentName(text);
  int kind = kEnvironmentRead;
  std::string_view value;
  if (which != 5) {
    if (length == 4) {
      if (text[3] != ' ') return PushOperand(0);
      kind = kEnvironmentClear;
    } else if (length >= 5) {
      // The fourth character separates; it is not looked at.
      kind = kEnvironmentSet;
      value =
          std::string_view(reinterpret_cast<const char*>(text.data()) + 4, static_cast<size_t>(length - 4));
    }
  }
  const int result = ZEnvironment(
      which, kind, value, std::span<uint8_t>(g_file_name.data, kFileNameCapacity + 1), &g_file_name.length);
  if (result == kEnvironmentTooLong) return ReportError(Err::STL);
  return PushOperand(result);
}

}  // namespace

int CmdRunCommand() {
  int32_t length = 0;
  if (BuildTextString(std::span<uint8_t>(g_os.command_text, kCommandTextCapacity), &length) != kSuccess) {
    return kFailure;
  }
  g_os.command_text[length] = 0;
  if (g_cmd.modifiers & kColon) return EnvironmentForm(length);
  // The edited text goes to the output and the files are closed first, as
  // EC does; EG takes no numbers for it.
  g_cmd.expr_top = g_cmd.expr_base;
  if (CmdClose() != kSuccess) return kFailure;
  // Changed text no output took is saved before the editor ends or the
  // program takes its place; when it cannot be, EG fails and nothing ends.
  const QuitSave saved = SaveWorkBeforeQuitting(true);
  if (saved == QuitSave::kNotSaved) return kFailure;
  if (length == 0) ZExit(saved == QuitSave::kSaved ? 1 : 0);
  const std::string_view text(reinterpret_cast<const char*>(g_os.command_text), static_cast<size_t>(length));
  if (text.find('\0') != std::string_view::npos) {
    errno = EINVAL;  // the system would see only the part before the NUL
  } else {
    ZRunProgram(text);
  }
  // The program could not be started; the files are closed already.
  ZShowStartFailure();
  ZTerminate(0);
}

int CmdIndirectFile() {
  if (BuildFileName() != kSuccess) return kFailure;
  if (g_file_name.length == 0) {
    if (g_os.indirect_level > kNoIndirectFile) ConsumeArguments();
    return kSuccess;
  }
  if (g_os.indirect_level >= kLastIndirectStream) return ReportError(Err::MEM);
  const int stream = ++g_os.indirect_level;
  int result = kFailure;
  if (OpenInputStream(stream, true, true) == FileStatus::kDone) {
    IndirectArea& area = g_os.areas[stream];
    const int32_t size = std::min(kIndirectAreaSize, IndirectAreaLimit(kIndirectAreaLimit));
    area = IndirectArea{static_cast<uint8_t*>(ZAllocate(static_cast<uint32_t>(size))), size, 0, false};
    if (area.data == nullptr) {
      result = ReportError(Err::MEM);
    } else {
      result = RunIndirectFile(area, stream);
      ZFree(area.data);
      area = IndirectArea{};
    }
    CloseInputStream(stream);
  }
  --g_os.indirect_level;
  ConsumeArguments();
  return result;
}

int RunIndirectFile(IndirectArea& area, int stream) {
  area.fill = 0;
  area.line_open = false;
  for (;;) {
    int32_t text_end = 0;
    int32_t after_pair = -1;
    const FileStatus read = ReadIndirectChunk(area, stream, &text_end, &after_pair);
    // A Ctrl-C that ended a wait for the file's text is reported as XAB.
    if (read == FileStatus::kInterrupted) return kFailure;
    if (read != FileStatus::kDone) return ReportError(Err::URE);
    const int32_t chunk_end = after_pair >= 0 ? after_pair : text_end;
    if (PushMacroLevel({area.data, static_cast<size_t>(chunk_end)}) != kSuccess) return kFailure;
    const int result = RunCommandString();
    if (result != kSuccess) {
      AbandonMacroLevel();
    } else if (PopMacroLevel() != kSuccess) {
      return kFailure;
    }
    if (chunk_end < text_end) {
      MoveBlock(text_end - chunk_end, area.data + chunk_end, area.data);
      area.fill = text_end - chunk_end;
    } else {
      area.fill = 0;
    }
    if (result != kSuccess || g_interrupt_flag) return result;
    if (g_streams.input[stream].end_of_file && area.fill == 0) return result;
  }
}

namespace {

// The position after the first two adjacent ESCs in data[from, to), or -1.
int32_t FindEscapePair(const uint8_t* data, int32_t from, int32_t to) {
  for (int32_t i = from; i + 1 < to; ++i) {
    if (data[i] == 27 && data[i + 1] == 27) return i + 2;
  }
  return -1;
}

}  // namespace

FileStatus ReadIndirectChunk(IndirectArea& area, int stream, int32_t* text_end, int32_t* after_pair) {
  // Text left after the previous string may hold whole strings already.
  *after_pair = FindEscapePair(area.data, 0, area.fill);
  if (*after_pair >= 0) {
    *text_end = area.fill;
    return FileStatus::kDone;
  }
  for (;;) {
    if (area.size - area.fill < kIndirectAreaMinimumFree &&
        area.size < IndirectAreaLimit(kIndirectAreaLimit)) {
      const int32_t growth = std::min(kIndirectAreaGrowth, IndirectAreaLimit(kIndirectAreaLimit) - area.size);
      void* grown = ZReallocate(area.data, static_cast<uint32_t>(area.size) + static_cast<uint32_t>(growth));
      if (grown == nullptr) {
        (void)ReportError(Err::MEM);
        return FileStatus::kFailed;
      }
      area.data = static_cast<uint8_t*>(grown);
      area.size += growth;
    }
    // A string as long as the longest command string and still without
    // its two ESCs cannot be run.
    if (area.fill == area.size) {
      (void)ReportError(Err::MEM);
      return FileStatus::kFailed;
    }
    // A form feed in the file ends a line but is no page boundary of the
    // text being edited: the page's form feed flag stays as it was.
    const int32_t form_feed = g_flags.form_feed;
    g_flags.form_feed = 0;
    int32_t count = 0;
    const FileStatus read = ReadStreamLine(area.data + area.fill, area.size - area.fill, stream, &count);
    const bool ended_at_form_feed = g_flags.form_feed != 0;
    g_flags.form_feed = form_feed;
    if (read != FileStatus::kDone) return read;
    if (count == 0 && g_streams.input[stream].end_of_file) {
      *text_end = area.fill;
      return FileStatus::kDone;
    }
    // A long line comes in pieces, so a pair may straddle the last piece's
    // end: the search then starts one byte before the new text. A line
    // ended by a form feed has lost it, and its last ESC pairs with nothing.
    const int32_t search_from = area.line_open && area.fill > 0 ? area.fill - 1 : area.fill;
    area.fill += count;
    const uint8_t last = count > 0 ? area.data[area.fill - 1] : 0;
    area.line_open = count > 0 && !ended_at_form_feed && last != '\n' && last != '\v';
    *after_pair = FindEscapePair(area.data, search_from, area.fill);
    if (*after_pair >= 0) {
      *text_end = area.fill;
      return FileStatus::kDone;
    }
  }
}

int CmdWildcard() {
  if (BuildFileName() != kSuccess) return kFailure;
  const bool colon = (g_cmd.modifiers & kColon) != 0;
  if (g_file_name.length > 0) {
    ZSetWildcard(std::string_view(reinterpret_cast<const char*>(g_file_name.data),
                                  static_cast<size_t>(g_file_name.length)));
    ConsumeArguments();
    return kSuccess;
  }
  switch (ZNextWildcard(std::span<uint8_t>(g_file_name.data, kFileNameCapacity + 1), &g_file_name.length)) {
    case WildcardResult::kFound:
      if (colon) {
        g_cmd.modifiers = 0;
        return PushOperand(-1);
      }
      ConsumeArguments();
      return kSuccess;
    case WildcardResult::kNone:
      if (colon) {
        ConsumeArguments();
        return PushOperand(0);
      }
      return ReportErrorWithString(Err::FNF, "");
    case WildcardResult::kFailed: break;
  }
  return kFailure;
}

namespace {

// The argument of EJ or EO: false when there is none.
bool HasArgument() { return !ExpressionEmpty() && !TopIsOperator(); }

}  // namespace

int CmdSystemValue() {
  ApplyLoneMinus();
  int32_t which = 0;
  if (HasArgument()) {
    if (TakeNumber() != kSuccess) return kFailure;
    which = g_expr.taken;
  }
  if (which == 0) return PushOperand(0);
  if (which == -1) return PushOperand(25856);
  return ReportError(Err::NYI);
}

int CmdFixedValue() {
  if (HasArgument()) return ReportError(Err::NYI);
  return PushOperand(146);
}

int CmdDate() {
  LocalDateTime now;
  int32_t code = 0;
  if (ZLocalDateTime(&now) && now.month >= 1 && now.month <= 12 && now.day >= 1 && now.day <= 31 &&
      now.year >= 1980 && now.year <= 2099) {
    code = ((now.year - 1900) * 16 + now.month) * 32 + now.day;
  }
  return PushOperand(code);
}

int CmdTime() {
  LocalDateTime now;
  int32_t code = 0;
  if (ZLocalDateTime(&now) && now.hour >= 0 && now.hour <= 23 && now.minute >= 0 && now.minute <= 59 &&
      now.second >= 0 && now.second <= 59) {
    code = now.hour * 1800 + now.minute * 30 + now.second / 2;
  }
  return PushOperand(code);
}

int CmdStop() {
  if (g_cmd.pointer < g_cmd.end && g_cmd.text[g_cmd.pointer + 1] == 3) {
    // n^C^C leaves with exit status n (modulo 256, as the shell's exit
    // takes it), so that a script tells how it ended; ^C^C with 0.
    int status = 0;
    if (!ExpressionEmpty()) {
      if (TakeNumber() != kSuccess) return kFailure;
      status = static_cast<int>(static_cast<uint32_t>(g_expr.taken) & 0xFF);
    }
    // Changed text is saved first; when it cannot be, the string stops here.
    if (SaveWorkBeforeQuitting(false) == QuitSave::kNotSaved) return kFailure;
    ZExit(status);
  }
  ConsumeArguments();
  return kFailure;  // nothing is reported: the string just stops here
}

int CmdScreen() {
  g_cmd.modifiers = 0;
  if (g_flags.et & kEtScreenMode) return ReportError(Err::NYI);
  return kSuccess;
}
