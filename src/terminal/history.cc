#include "terminal/history.h"

#include <cstring>
#include <string>

#include "interpreter/typeout.h"
#include "platform/console.h"
#include "platform/private_file.h"
#include "platform/state_directory.h"
#include "platform/system_error.h"

CommandHistory g_history;

namespace {

constexpr char kHistoryName[] = "/history";

// The file as it is when a string is added, and the new line: a file
// never holds more than kHistoryBytes, and a line at most twice its entry.
struct HistoryScratch {
  uint8_t file[kHistoryBytes];
  uint8_t line[2 * kHistoryEntryMaximum + 1];
};
HistoryScratch g_scratch;

int32_t Length(int32_t i) { return g_history.start[i + 1] - g_history.start[i]; }

// Drops the oldest entry.
void DropOldest() {
  const int32_t first = Length(0);
  std::memmove(g_history.text, g_history.text + first,
               static_cast<size_t>(g_history.start[g_history.count] - first));
  for (int32_t i = 0; i < g_history.count; ++i) g_history.start[i] = g_history.start[i + 1] - first;
  --g_history.count;
}

// Keeps an entry in memory; false when it adds nothing.
bool Keep(std::span<const uint8_t> entry) {
  const int32_t size = static_cast<int32_t>(entry.size());
  if (size == 0 || size > kHistoryEntryMaximum) return false;
  if (g_history.count > 0 && Length(g_history.count - 1) == size &&
      std::memcmp(g_history.text + g_history.start[g_history.count - 1], entry.data(), entry.size()) == 0) {
    return false;
  }
  while (g_history.count == kHistoryEntries ||
         (g_history.count > 0 && g_history.start[g_history.count] + size > kHistoryBytes)) {
    DropOldest();
  }
  const int32_t at = g_history.start[g_history.count];
  std::memcpy(g_history.text + at, entry.data(), entry.size());
  ++g_history.count;
  g_history.start[g_history.count] = at + size;
  return true;
}

// The entry as a line of the file, its line feed included.
size_t Encode(std::span<const uint8_t> entry, uint8_t* line) {
  size_t n = 0;
  for (const uint8_t c : entry) {
    if (c == '\\' || c == '\n') {
      line[n++] = '\\';
      line[n++] = c == '\n' ? 'n' : '\\';
    } else {
      line[n++] = c;
    }
  }
  line[n++] = '\n';
  return n;
}

// A line of the file (without its line feed) decoded in place; its new
// length. A backslash before anything else stands for itself.
size_t DecodeInPlace(uint8_t* line, size_t size) {
  size_t out = 0;
  for (size_t i = 0; i < size; ++i) {
    if (line[i] == '\\' && i + 1 < size && (line[i + 1] == 'n' || line[i + 1] == '\\')) {
      line[out++] = line[i + 1] == 'n' ? '\n' : '\\';
      ++i;
    } else {
      line[out++] = line[i];
    }
  }
  return out;
}

// The start of the line after the one that holds position from: just past
// its line feed, or size when it has none.
size_t NextLineStart(const uint8_t* bytes, size_t from, size_t size) {
  const void* line_feed = std::memchr(bytes + from, '\n', size - from);
  return line_feed == nullptr ? size
                              : static_cast<size_t>(static_cast<const uint8_t*>(line_feed) - bytes) + 1;
}

// Reads the file into the scratch block: *got bytes, whose first whole
// line starts at *from (a file cut to the block's size begins inside one).
PrivateRead ReadHistoryFile(size_t* got, size_t* from) {
  bool cut = false;
  const PrivateRead read = ZReadPrivateFile(g_history.path, g_scratch.file, got, &cut);
  *from = cut ? NextLineStart(g_scratch.file, 0, *got) : 0;
  return read;
}

// The file with the line added at its end: the newest lines of the file
// that leave room for it, and nothing written when its last line is the
// same (a session beside this one ran the same string).
void AddToFile(std::span<const uint8_t> entry) {
  const size_t line_size = Encode(entry, g_scratch.line);
  size_t got = 0;
  size_t from = 0;
  const PrivateRead read = ReadHistoryFile(&got, &from);
  if (read == PrivateRead::kUnsafe) {
    TypeFileWarning("%Not writing the unsafe history file \"", g_history.path, "");
    g_history.persistent = false;
    return;
  }
  if (read != PrivateRead::kRead) got = from = 0;  // missing, or unreadable: written anew
  // A last line without its line feed (a file edited by hand) gets one.
  const bool unended = got > from && g_scratch.file[got - 1] != '\n';
  if (!unended && got > from) {
    size_t last = got - 1;
    while (last > from && g_scratch.file[last - 1] != '\n') --last;
    if (got - last == line_size && std::memcmp(g_scratch.file + last, g_scratch.line, line_size) == 0) {
      return;
    }
  }
  size_t lines = 0;
  for (size_t i = from; i < got; ++i) lines += g_scratch.file[i] == '\n' ? 1 : 0;
  if (unended) ++lines;
  // The oldest lines go until the rest and the new line fit.
  while (from < got && (lines >= static_cast<size_t>(kHistoryEntries) ||
                        got - from + (unended ? 1 : 0) + line_size > kHistoryBytes)) {
    from = NextLineStart(g_scratch.file, from, got);
    --lines;
  }
  static const uint8_t kLineFeed = '\n';
  const ByteRun runs[] = {
      {g_scratch.file + from, got - from},
      {&kLineFeed, unended && from < got ? size_t{1} : size_t{0}},
      {g_scratch.line, line_size},
  };
  if (ZReplacePrivateFile(g_history.path, runs)) return;
  if (!g_history.failure_told) {
    g_history.failure_told = true;
    TypeFileWarning("%Can't write history file \"", g_history.path, ZLastSystemErrorText());
  }
}

}  // namespace

void KeepHistoryBetweenSessions() { g_history.file_due = true; }

void OpenDueHistory() {
  if (g_history.file_due) OpenCommandHistory();
}

void ResetCommandHistory() {
  g_history.file_due = false;
  g_history.count = 0;
  g_history.start[0] = 0;
  g_history.walk = 0;
  g_history.persistent = false;
  g_history.failure_told = false;
  g_history.path[0] = 0;
}

bool LoadCommandHistory(const char* path) {
  ResetCommandHistory();
  const size_t length = std::strlen(path);
  if (length + 1 > sizeof g_history.path) return false;
  std::memcpy(g_history.path, path, length + 1);
  size_t got = 0;
  size_t line = 0;
  const PrivateRead read = ReadHistoryFile(&got, &line);
  if (read == PrivateRead::kUnsafe) {
    TypeFileWarning("%Ignoring unsafe history file \"", g_history.path, "");
    return false;
  }
  if (read == PrivateRead::kFailed) {
    TypeFileWarning("%Can't read history file \"", g_history.path, ZLastSystemErrorText());
    return false;
  }
  while (line < got) {
    const size_t next = NextLineStart(g_scratch.file, line, got);
    const size_t end = g_scratch.file[next - 1] == '\n' ? next - 1 : next;  // without its line feed
    const size_t size = DecodeInPlace(g_scratch.file + line, end - line);
    (void)Keep(std::span<const uint8_t>(g_scratch.file + line, size));
    line = next;
  }
  g_history.persistent = true;
  StartHistoryWalk();
  return true;
}

void OpenCommandHistory() {
  ResetCommandHistory();
  char path[kPathCapacity];
  size_t length = 0;
  if (ZStateDirectory("", std::span<char>(path, sizeof path - sizeof kHistoryName + 1), &length) !=
      StatePlace::kReady) {
    return;
  }
  std::memcpy(path + length, kHistoryName, sizeof kHistoryName);
  (void)LoadCommandHistory(path);
}

void AddToHistory(std::span<const uint8_t> entry) {
  if (!Keep(entry)) return;
  if (g_history.persistent) AddToFile(entry);
}

std::span<const uint8_t> HistoryEntry(int32_t i) {
  return std::span<const uint8_t>(g_history.text + g_history.start[i], static_cast<size_t>(Length(i)));
}

void StartHistoryWalk() { g_history.walk = g_history.count; }

bool WalkHistory(int direction, std::span<const uint8_t>* entry) {
  const int32_t next = g_history.walk + direction;
  if (next < 0 || next > g_history.count) return false;
  g_history.walk = next;
  *entry = next == g_history.count ? std::span<const uint8_t>() : HistoryEntry(next);
  return true;
}
