// Edit-buffer benchmark: a standalone program, never run by the tests.
// Build with -DKUV_BENCH=ON and run build/kuv_bench; it prints its figures
// as a "#" comment block first, then one line per measurement.
//
// What it shows: inserting at the pointer costs only the inserted bytes,
// whatever the size of the text and wherever the pointer is; moving the
// gap by k (which a change away from it does) costs k bytes, moving the
// pointer nothing; line scans run faster than a byte at a time through the
// class table.
//
// Figures on the development machine (Release build, one run):
//   insert 100 MB in 40-byte lines at the end        0.12 s    ~850 MB/s, 51 growths
//   insert 10 MB in 40-byte lines mid-text           0.02 s    ~530 MB/s
//   gap 0 -> Z -> 0 across 100 MB, 10 times          0.20 s    ~10 GB/s moved
//   gap +16 / +4096 / +1 MB and back                 ~1.8 / 40 / 25 GB/s moved
//   LineOffset over 100 MB, forward / backward       0.04 s    ~2.3 GB/s
//   1L repeated over 100 MB (2.5 million lines)      0.07 s    ~1.4 GB/s
//   byte-at-a-time class-table scan, for comparison  0.10 s    ~1.0 GB/s
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "common/char_class.h"
#include "text/edit_buffer.h"

namespace {

constexpr int64_t kTarget = 100'000'000;  // 100 MB

struct Figure {
  std::string what;
  double seconds;
  double bytes;  // bytes of work the operation is charged for
  std::string note;
};
std::vector<Figure> g_figures;

void Record(const std::string& what, double seconds, double bytes, const std::string& note = "") {
  g_figures.push_back({what, seconds, bytes, note});
}

// Appends short lines at the pointer until the text holds about `total`
// bytes; returns the number of block reallocations seen.
int InsertLines(int64_t total) {
  const std::string line = "The quick brown fox jumps over the dog.\n";  // 40 bytes
  int moves = 0;
  int64_t last_size = g_buffer.allocation_end;
  for (int64_t done = 0; done < total; done += static_cast<int64_t>(line.size())) {
    if (InsertText(reinterpret_cast<const uint8_t*>(line.data()), static_cast<int32_t>(line.size())) !=
        kSuccess) {
      std::fprintf(stderr, "insertion failed\n");
      std::exit(1);
    }
    if (g_buffer.allocation_end != last_size) {
      ++moves;
      last_size = g_buffer.allocation_end;
    }
  }
  return moves;
}

// The byte-at-a-time class-table scan, for comparison with LineOffset.
int64_t CountTerminatorsByClassTable(std::span<const uint8_t> text) {
  int64_t n = 0;
  for (uint8_t c : text) n += IsLineTerminator(c) ? 1 : 0;
  return n;
}

}  // namespace

int main() {
  if (InitEditBuffer() != kSuccess) return 1;

  // 1. 100 MB of 40-byte lines, each inserted at the pointer.
  auto t = Clock::now();
  const int growths = InsertLines(kTarget);
  Record("insert 100 MB in 40-byte lines at the end", Seconds(t), static_cast<double>(TextLength()),
         std::to_string(growths) + " growths of the block");
  const int32_t z = TextLength();

  // 2. The same insertions in the middle of the 100 MB text: the cost per
  // byte must not depend on what lies after the pointer.
  MovePointerBy(z / 2 - BufferPointer());
  t = Clock::now();
  InsertLines(10'000'000);
  Record("insert 10 MB in 40-byte lines mid-text", Seconds(t), 10e6);
  // Delete what was inserted again, at the pointer: free.
  t = Clock::now();
  DeleteAtPointer(-10'000'000);
  Record("delete 10 MB before the pointer", Seconds(t), 0, "widens the gap, copies nothing");

  // 3. The gap from one end to the other and back, ten times.
  PlaceGap(0);
  t = Clock::now();
  for (int i = 0; i < 10; ++i) {
    PlaceGap(TextLength());
    PlaceGap(0);
  }
  Record("gap 0 -> Z -> 0 across 100 MB, 10 times", Seconds(t), 20.0 * TextLength());

  // 4. Small moves: cost proportional to k, not to the text.
  PlaceGap(TextLength() / 2);
  for (int32_t k : {16, 4096, 1 << 20}) {
    const int rounds = static_cast<int>(200'000'000 / (2LL * k));
    t = Clock::now();
    for (int i = 0; i < rounds; ++i) {
      PlaceGap(GapPosition() + k);
      PlaceGap(GapPosition() - k);
    }
    Record("gap +" + std::to_string(k) + " and back, " + std::to_string(rounds) + " times", Seconds(t),
           2.0 * k * rounds);
  }

  // 5. Line scans over the whole text, after and before the pointer.
  MovePointerBy(-BufferPointer());
  t = Clock::now();
  const int32_t forward = LineOffset(INT32_MAX);
  Record("LineOffset(+max) over 100 MB", Seconds(t), forward);
  MovePointerBy(TextLength());
  t = Clock::now();
  const int32_t backward = LineOffset(INT32_MIN + 1);
  Record("LineOffset(-max) over 100 MB", Seconds(t), -static_cast<double>(backward));
  MovePointerBy(-BufferPointer());
  t = Clock::now();
  int64_t lines = 0;
  while (BufferPointer() < TextLength()) {
    MovePointerBy(LineOffset(1));
    ++lines;
  }
  Record("1L repeated over 100 MB (" + std::to_string(lines) + " lines)", Seconds(t), TextLength(),
         "scan; the pointer moves no text");
  t = Clock::now();
  PlaceGap(TextLength());
  const int64_t counted = CountTerminatorsByClassTable(TextBeforeGap());
  Record("class-table scan over 100 MB, for comparison", Seconds(t), TextLength(),
         std::to_string(counted) + " terminators");

  std::printf("# Edit-buffer benchmark: %d characters in the buffer, block of %lld bytes\n", TextLength(),
              static_cast<long long>(g_buffer.allocation_end + 1));
  for (const auto& f : g_figures) {
    const double rate = f.bytes > 0 && f.seconds > 0 ? f.bytes / f.seconds / 1e6 : 0;
    std::printf("#   %-52s %9.4f s  %9.0f MB/s%s%s\n", f.what.c_str(), f.seconds, rate,
                f.note.empty() ? "" : "  ", f.note.c_str());
  }
  std::printf("# MB/s is bytes of work per second: for insertions the bytes inserted, for moves the\n"
              "# distance moved, for scans the bytes scanned. Equal rates at the end and mid-text\n"
              "# show that an insertion costs only its own bytes.\n");
  for (const auto& f : g_figures) {
    std::printf("%s,%.6f,%.0f\n", f.what.c_str(), f.seconds, f.bytes);
  }
  FreeEditBuffer();
  return 0;
}
