// Flow-control and macro benchmark: a standalone program, never run by the
// tests. Build with -DKUV_BENCH=ON and run build/kuv_flow_bench.
//
// What it shows: a pass of an iteration costs a few table dispatches; a
// skipped stretch (a false conditional, a body run zero times, the O scan)
// is passed over at the speed of SkipCommand; a macro call costs a level
// push and pop, plus one small allocation when it gets a local set.
//
// Figures on the development machine (Release build, one run):
//   10M passes of an empty iteration            0.09 s   ~115 M passes/s
//   10M passes with a counter (%A)              0.24 s    ~42 M passes/s
//   false conditional / 0< / O over 10 MB       0.04 s   ~230 MB/s
//   1M macro calls, :M / M (with a local set)   0.07 / 0.13 s
#include <chrono>
#include <cstdio>
#include <string>

#include "bench_timing.h"
#include "platform/console.h"
#include "system/reset.h"

namespace {

void Report(const char* what, double seconds, double units, const char* unit) {
  if (seconds < 0) {
    std::printf("%-40s failed\n", what);
    return;
  }
  std::printf("%-40s %7.3f s  %8.1f M%s/s\n", what, seconds, units / seconds / 1e6, unit);
}

}  // namespace

int main() {
  InstallPosixConsole();
  ResetEditorState();

  constexpr double kPasses = 10'000'000;
  Report("10M passes of an empty iteration", Timed("10000000<>"), kPasses, "passes");
  Report("10M passes with a counter in Q-register A", Timed("0UA 10000000<%A>"), kPasses, "passes");

  // 10 MB of commands with text arguments, passed over without running.
  std::string body;
  while (body.size() < 10'000'000) body += "Iabc\x1b 12,34XB S\"'|<>\x1b ";
  const double mb = static_cast<double>(body.size());
  Report("false conditional over 10 MB", Timed("0\"N " + body + " '"), mb, "B");
  Report("0< iteration over 10 MB", Timed("0<" + body + " >"), mb, "B");
  Report("O to a tag after 10 MB", Timed("Oend\x1b " + body + " !end!"), mb, "B");

  constexpr double kCalls = 1'000'000;
  ResetEditorState();
  Timed("^UA 1\x1b");
  Report("1M macro calls sharing the locals (:M)", Timed("1000000<:MA>"), kCalls, "calls");
  Report("1M macro calls with local sets (M)", Timed("1000000<MA>"), kCalls, "calls");
  return 0;
}
