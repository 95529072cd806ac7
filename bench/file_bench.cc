// File benchmark: a standalone program, never run by the tests. Build with
// -DKUV_BENCH=ON and run build/kuv_file_bench [megabytes] [directory].
//
// It makes a text file of 40-byte lines (100 MB by default) in a scratch
// directory and measures, in this process, the editor loading it with EB
// and Y and writing it back unchanged with EC (the file part of EX: the
// rest of the input copied through the buffer, the old file kept as the
// backup, the new one put in place). For comparison it times `cp` (the
// floor: one copy, no parsing) and `perl -pe ''` (a line-by-line filter).
// It prints MB/s and the peak resident memory of each, so the buffer's
// overhead over the file size shows directly.
//
// Figures on the development machine (RelWithDebInfo, 100 MB, one run):
//   EB+Y load         0.19 s   ~530 MB/s   peak 98 MB (the file's size plus a few MB)
//   EC write back     0.24 s   ~420 MB/s   includes the fsync of 100 MB and the rename
//   EB+Y+EC (EX)      0.42 s   ~240 MB/s
//   cp                0.04 s  ~2500 MB/s   peak 2 MB (page cache to page cache, no flush)
//   cp + sync         0.17 s   ~590 MB/s
//   perl -pe ''       0.40 s   ~250 MB/s   peak 4 MB (streams; holds no page)
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench_timing.h"
#include "files/streams.h"
#include "platform/console.h"
#include "system/reset.h"
#include "text/edit_buffer.h"

namespace {

long PeakKilobytes(int who) {
  struct rusage usage;
  getrusage(who, &usage);
  return usage.ru_maxrss;
}

bool MakeFile(const std::string& path, long long bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  char line[41];
  for (long long written = 0, n = 0; written < bytes; written += 40, ++n) {
    std::snprintf(line, sizeof line, "%08lld the quick brown fox jumps ov\n", n % 100000000);
    std::fwrite(line, 1, 40, f);
  }
  return std::fclose(f) == 0;
}

double TimeShell(const std::string& command) {
  const auto start = Clock::now();
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
  return Seconds(start);
}

}  // namespace

int main(int argc, char** argv) {
  const long long megabytes = argc > 1 ? std::atoll(argv[1]) : 100;
  std::string dir = argc > 2 ? argv[2] : "/tmp";
  dir += "/kuv-file-bench-XXXXXX";
  if (mkdtemp(dir.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string file = dir + "/big.txt";
  const long long bytes = megabytes * 1000 * 1000;
  if (!MakeFile(file, bytes)) {
    std::perror("make file");
    return 1;
  }
  const double mb = static_cast<double>(bytes) / 1e6;
  const long base_kb = PeakKilobytes(RUSAGE_SELF);

  // The peers run first, while this process is small: a child's peak
  // counts what it shares with its parent at the fork.
  const double cp = TimeShell("cp '" + file + "' '" + dir + "/copy.txt'");
  const long cp_kb = PeakKilobytes(RUSAGE_CHILDREN);
  const double cp_sync =
      TimeShell("cp '" + file + "' '" + dir + "/copy2.txt' && sync '" + dir + "/copy2.txt'");
  const double perl = TimeShell("perl -pe '' '" + file + "' > '" + dir + "/perl.txt'");
  const long perl_kb = PeakKilobytes(RUSAGE_CHILDREN);
  std::system(("rm -f '" + dir + "/copy.txt' '" + dir + "/copy2.txt' '" + dir + "/perl.txt'").c_str());

  InstallPosixConsole();
  ResetEditorState();
  auto start = Clock::now();
  if (RunCommands("EB" + file + "\x1b" "Y") != 0) return 1;
  const double load = Seconds(start);
  const long loaded_kb = PeakKilobytes(RUSAGE_SELF);
  start = Clock::now();
  if (RunCommands("EC") != 0) return 1;
  const double write_back = Seconds(start);
  const long editor_kb = PeakKilobytes(RUSAGE_SELF);

  std::printf("# %lld MB file of 40-byte lines\n", megabytes);
  std::printf("EB+Y load            %7.3f s  %8.0f MB/s  peak %ld MB (%ld MB before)\n", load, mb / load,
              loaded_kb / 1024, base_kb / 1024);
  std::printf("EC write back        %7.3f s  %8.0f MB/s  peak %ld MB\n", write_back, mb / write_back,
              editor_kb / 1024);
  std::printf("EB+Y+EC (EX)         %7.3f s  %8.0f MB/s\n", load + write_back, mb / (load + write_back));
  std::printf("cp                   %7.3f s  %8.0f MB/s  peak %ld MB\n", cp, mb / cp, cp_kb / 1024);
  std::printf("cp + sync            %7.3f s  %8.0f MB/s  (the floor for a write that is flushed)\n", cp_sync,
              mb / cp_sync);
  std::printf("perl -pe ''          %7.3f s  %8.0f MB/s  peak %ld MB (largest child so far)\n", perl,
              mb / perl, perl_kb / 1024);

  struct stat st;
  const bool same = stat(file.c_str(), &st) == 0 && st.st_size == bytes;
  std::printf("file written back whole: %s\n", same ? "yes" : "NO");
  std::system(("rm -rf '" + dir + "'").c_str());
  return same ? 0 : 1;
}
