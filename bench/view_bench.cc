// What the live view costs: a text of SIZE bytes (1 GB by default) in the
// buffer, the view on a pseudo-terminal of 50 rows and 200 columns, and
// for each step the CPU time and the bytes the view writes: a one-character
// insertion with the redraw next to the same insertion with the view off,
// and the jumps from the start to the end and back. Never run by the tests.
//
//   kuv_view_bench [SIZE]
#include <pty.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/console.h"
#include "system/reset.h"
#include "text/display_lines.h"
#include "text/edit_buffer.h"
#include "view/view.h"

namespace {

size_t g_written = 0;  // bytes the view sent to the terminal

bool CountWrite(const uint8_t*, size_t n) {
  g_written += n;
  return true;
}

double CpuSeconds() {
  struct timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Lines of 63 characters and a line feed, up to size bytes.
void Load(int64_t size) {
  std::string block;
  for (int i = 0; block.size() < (1 << 20); ++i) {
    std::string line = "line " + std::to_string(i) + " of the benchmark text, for the view ";
    line.resize(63, '.');
    block.append(line);
    block.push_back('\n');
  }
  for (int64_t done = 0; done < size; done += static_cast<int64_t>(block.size())) {
    if (InsertText(reinterpret_cast<const uint8_t*>(block.data()), static_cast<int32_t>(block.size())) != 0) {
      std::fprintf(stderr, "cannot load the text\n");
      std::exit(1);
    }
  }
}

struct Step {
  double cpu_ms;
  double bytes;
};

// The insertion of one character at the pointer, n times, with or without
// the redraw after each.
Step Insertions(int n, bool redraw) {
  static const uint8_t kChar = 'x';
  g_written = 0;
  const double start = CpuSeconds();
  for (int i = 0; i < n; ++i) {
    if (InsertText(&kChar, 1) != 0) std::exit(1);
    if (redraw) UpdateView();
    ZFlushOutput();
  }
  return {(CpuSeconds() - start) * 1000 / n, static_cast<double>(g_written) / n};
}

Step Jump(int32_t to) {
  g_written = 0;
  const double start = CpuSeconds();
  MovePointerBy(to - BufferPointer());
  UpdateView();
  ZFlushOutput();
  return {(CpuSeconds() - start) * 1000, static_cast<double>(g_written)};
}

}  // namespace

int main(int argc, char** argv) {
  const int64_t size = argc > 1 ? std::atoll(argv[1]) : (int64_t{1} << 30);
  // Standard output on a terminal of known size, for the view to lay out.
  int master = -1, slave = -1;
  struct winsize ws{};
  ws.ws_row = 50;
  ws.ws_col = 200;
  if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0 || dup2(slave, STDOUT_FILENO) < 0) {
    std::fprintf(stderr, "no pseudo-terminal\n");
    return 1;
  }
  setenv("TERM", "xterm", 1);
  InstallPosixConsole();
  ResetEditorState();
  g_console.write = CountWrite;
  g_console.input_is_terminal = true;
  g_console.output_is_terminal = true;
  Load(size);
  MovePointerBy(TextLength() / 2 - BufferPointer());
  std::fprintf(stderr, "text: %d bytes\n", TextLength());

  double start = CpuSeconds();
  if (StartView() != nullptr) {
    std::fprintf(stderr, "the view does not start\n");
    return 1;
  }
  UpdateView();
  ZFlushOutput();
  std::fprintf(stderr, "start (counts the line ends once): %.1f ms CPU, %zu bytes\n",
               (CpuSeconds() - start) * 1000, g_written);

  constexpr int kRounds = 2000;
  StopView();
  const Step off = Insertions(kRounds, false);
  if (StartView() != nullptr) return 1;
  UpdateView();
  const Step on = Insertions(kRounds, true);
  std::fprintf(stderr, "one insertion, view off: %.4f ms CPU, %.0f bytes\n", off.cpu_ms, off.bytes);
  std::fprintf(stderr, "one insertion and the redraw: %.4f ms CPU, %.0f bytes (%.4f ms more)\n", on.cpu_ms,
               on.bytes, on.cpu_ms - off.cpu_ms);
  for (int i = 0; i < 3; ++i) {
    const Step to_end = Jump(TextLength());
    const Step to_start = Jump(0);
    std::fprintf(stderr, "jump to the end: %.3f ms CPU, %.0f bytes; back to the start: %.3f ms, %.0f bytes\n",
                 to_end.cpu_ms, to_end.bytes, to_start.cpu_ms, to_start.bytes);
  }
  const Step middle = Jump(TextLength() / 2);
  std::fprintf(stderr, "jump to the middle: %.3f ms CPU, %.0f bytes\n", middle.cpu_ms, middle.bytes);
  // A long type-out passes the view's tap, which keeps its last lines.
  const int32_t typed = TextLength() < (1 << 28) ? TextLength() : (1 << 28);
  for (const bool view : {true, false}) {
    if (!view) StopView();
    g_written = 0;
    start = CpuSeconds();
    TypeTextBetween(0, typed);
    ZFlushOutput();
    std::fprintf(stderr, "typing %d bytes out, view %s: %.1f ms CPU\n", typed, view ? "on" : "off",
                 (CpuSeconds() - start) * 1000);
  }
  close(master);
  return 0;
}
