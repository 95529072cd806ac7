// The interpreter's own cost against the work it steers: 200,000 passes of
// the replace loop of the W1 workload on a text where every match is next
// to the pointer (so nearly all the time is dispatch, argument parsing and
// the building of the search string), next to one exact search through the
// whole text of FILE for a string that is not there. Never run by the tests.
//
//   kuv_overhead_bench FILE
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "bench_timing.h"
#include "platform/console.h"
#include "system/reset.h"
#include "text/edit_buffer.h"

namespace {

void Load(const std::string& text) {
  ClearEditBuffer();
  if (InsertText(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size())) != 0) {
    std::printf("cannot load the text\n");
    std::exit(1);
  }
}

// The best of a few runs: the figure least disturbed by other work.
double Best(const std::string& text, const std::string& commands) {
  double best = -1;
  for (int i = 0; i < 5; ++i) {
    Load(text);
    const double t = Timed(commands);
    if (t < 0) return -1;
    if (best < 0 || t < best) best = t;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (file.empty()) {
    std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
    return 1;
  }
  InstallPosixConsole();
  ResetEditorState();
  std::string needles;
  for (int i = 0; i < 200000; ++i) needles += "needle\n";
  const double loop = Best(needles, "1^XJ<:FSneedle\x1bpin\x1b;>");
  const double scan = Best(file, "1^XJ:Squartzipan\x1b");
  if (loop < 0 || scan < 0) {
    std::printf("a command string failed\n");
    return 1;
  }
  std::printf("| 200000 passes of <:FSneedle$pin$;> | %.4f |\n", loop);
  std::printf("| one exact search through the file (%.0f MB) | %.4f |\n",
              static_cast<double>(file.size()) / 1e6, scan);
  std::printf("| passes ÷ scan | %.2f |\n", loop / scan);
  return 0;
}
