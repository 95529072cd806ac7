// Search benchmark: a standalone program, never run by the tests. Build
// with -DKUV_BENCH=ON and run build/kuv_search_bench.
//
// What it shows: a search runs at memory speed over both halves of the gap
// buffer when it can look for its longest run of literal characters (two
// of its rarest characters compared at 32 starts at once, then the whole
// run), even when a class such as ^ED comes first; a string without such a
// run is scanned through a 256-entry table of its first construct; a
// frequent string costs one short confirmation per occurrence; a replace
// loop costs one search, one gap move and one insertion per match. For
// comparison the same text is written to a scratch file and grep and sed
// are timed on it.
//
// Figures on the development machine (Release build, one run on a shared
// machine, so they vary by a factor of up to two; the searches start at 0
// and run through all 100 MB; grep and sed read the same text from a file
// in the page cache):
//   absent string, exact (^X 1)                  0.006 s  ~17000 MB/s
//   absent string, either case                   0.006 s  ~16000 MB/s
//   absent string, ^ED then x (found by the x)   0.018 s   ~5700 MB/s
//   absent string, ^ED^ED (table scan)           0.03-0.05 s  ~2000-3000 MB/s
//   absent string with a frequent first pair     0.006 s  ~17000 MB/s
//   count 1.9 M occurrences of "the" (:S loop)   0.25 s      ~400 MB/s
//   FS loop, 200000 replacements                 0.10 s     ~1000 MB/s
//   grep -c / grep -ci, absent string            0.08 / 0.09 s
//   sed s/target/replaced/g                      0.44 s
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "platform/console.h"
#include "system/reset.h"
#include "text/edit_buffer.h"

namespace {

double TimedShell(const std::string& command) {
  const auto start = Clock::now();
  if (std::system(command.c_str()) == -1) return -1;
  return Seconds(start);
}

void Report(const char* what, double seconds, double bytes) {
  if (seconds < 0) {
    std::printf("%-48s failed\n", what);
    return;
  }
  std::printf("%-48s %7.3f s  %8.1f MB/s\n", what, seconds, bytes / seconds / 1e6);
}

// About 100 MB of lines of words, without z, q or digits, with "target"
// every 500 bytes or so (200000 times in all).
std::string MakeText() {
  static const char* const kWords[] = {
      "the",    "of",      "and",     "a",     "to",       "in",   "is",     "was",     "that",    "for",
      "it",     "with",    "as",      "his",   "on",       "be",   "at",     "by",      "I",       "this",
      "had",    "not",     "are",     "but",   "from",     "or",   "have",   "an",      "they",    "which",
      "one",    "you",     "were",    "her",   "all",      "she",  "there",  "would",   "their",   "we",
      "him",    "been",    "has",     "when",  "who",      "will", "more",   "no",      "if",      "out",
      "editor", "buffer",  "page",    "line",  "text",     "file", "search", "pointer", "command", "register",
      "Window", "Morning", "Evening", "River", "Mountain", "THE",  "The",
  };
  constexpr size_t kWordCount = sizeof kWords / sizeof kWords[0];
  constexpr size_t kSize = 100'000'000;
  constexpr size_t kTargets = 200'000;
  std::string text;
  text.reserve(kSize + 100);
  uint32_t seed = 12345;
  size_t line = 0;
  size_t targets = 0;
  while (text.size() < kSize) {
    seed = seed * 1103515245u + 12345u;
    if (targets < kTargets && text.size() >= targets * (kSize / kTargets)) {
      text += "target";
      ++targets;
      line += 6;
    } else {
      const char* word = kWords[(seed >> 16) % kWordCount];
      text += word;
      line += std::char_traits<char>::length(word);
    }
    if (line > 70) {
      text += '\n';
      line = 0;
    } else {
      text += ' ';
      ++line;
    }
  }
  return text;
}

void LoadText(const std::string& text) {
  ClearEditBuffer();
  if (InsertText(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size())) != 0) {
    std::printf("cannot load the text\n");
    std::exit(1);
  }
}

}  // namespace

int main() {
  InstallPosixConsole();
  ResetEditorState();

  const std::string text = MakeText();
  const double bytes = static_cast<double>(text.size());
  LoadText(text);
  Timed("J");  // every search below starts at 0 and runs through the whole text

  Report("absent string, exact (^X 1)", Timed("1^X J:Syzzyva\x1b 0^X"), bytes);
  Report("absent string, either case", Timed("J:Syzzyva\x1b"), bytes);
  Report("absent string, ^ED then x (found by the x)", Timed("J:S^EDx\x1b"), bytes);
  Report("absent string, ^ED^ED (table scan)", Timed("J:S^ED^ED\x1b"), bytes);
  Report("absent string, frequent first pair", Timed("J:Sthex\x1b"), bytes);
  Report("count occurrences of \"the\" (:S loop)", Timed("J0UA<:Sthe\x1b;%A>"), bytes);
  Timed("QA=");

  Report("FS loop, 200000 replacements", Timed("J<:FStarget\x1breplaced\x1b;>"), bytes);
  Timed("J0UA<:Sreplaced\x1b;%A>QA=");

  // The same text for grep and sed.
  const std::string path = "/tmp/kuv_search_bench.txt";
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    Report("grep -c absent", TimedShell("grep -c yzzyva " + path + " >/dev/null"), bytes);
    Report("grep -ci absent", TimedShell("grep -ci yzzyva " + path + " >/dev/null"), bytes);
    Report("sed s/target/replaced/g", TimedShell("sed s/target/replaced/g " + path + " >/dev/null"), bytes);
    std::remove(path.c_str());
  }
  return 0;
}
