// Arbitrary bytes as the content of a file that is read and written back a
// page at a time. Whatever the bytes (form feeds, NULs, lone CRs, lines
// longer than one read), the file written must equal them byte for byte,
// and so must the backup of the old file. The first byte picks how the file
// travels through the buffer; the rest is the file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_harness.h"

namespace {

struct Route {
  const char* commands;     // run on "in.txt"; ESC is written as $
  bool exits;               // ends with EX: the program must leave with status 0
  bool needs_no_form_feed;  // A joins pages: only a file without form feeds comes back whole
  const char* written;      // the file written: "in.txt" or another name
  bool edits;               // the text is changed on the way (and put back): "in.txt" may get a
                            // backup; otherwise it comes out as it went in and is left alone
};

constexpr Route kRoutes[] = {
    {"EBin.txt$Y$EX$$", true, false, "in.txt", false},
    {"EBin.txt$Y$P$P$EX$$", true, false, "in.txt", false},
    {"EBin.txt$3P$2P$EC$$", false, false, "in.txt", false},
    {"128EZ EBin.txt$Y$P$EX$$", true, false, "in.txt", false},
    {"EBin.txt$Y$A$:2A$P$:A$EX$$", true, true, "in.txt", false},
    {"EBin.txt$Y$:3A$:1A$ZJ$EX$$", true, true, "in.txt", false},
    {"EBin.txt$Y$HPW$HK$EC$$", false, false, "in.txt", true},    // the page's text by PW, its form feed by EC
    {"EBin.txt$Y$HXA$HK$GA$EX$$", true, false, "in.txt", true},  // the page through a register
    {"128EZ EQAin.txt$E%Aout.txt$$", false, false, "out.txt", false},   // the whole file through a register
    {"ERin.txt$EAEWout.txt$Y$P$EC$$", false, false, "out.txt", false},  // the secondary output
};

[[noreturn]] void Fail(const Route& route, const char* what, const std::string& expected,
                       const std::string& got) {
  std::fprintf(stderr, "file round trip \"%s\": %s: expected %zu bytes, got %zu\n", route.commands, what,
               expected.size(), got.size());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const Route& route = kRoutes[data[0] % (sizeof kRoutes / sizeof kRoutes[0])];
  const std::string content(reinterpret_cast<const char*>(data + 1), size - 1);
  if (route.needs_no_form_feed && content.find('\f') != std::string::npos) return 0;

  FuzzInitialise();
  FuzzStartInput(false);
  FuzzWriteFile("in.txt", data + 1, size - 1);
  std::string commands = route.commands;
  for (char& c : commands) {
    if (c == '$') c = 27;
  }
  int exit_status = -1;
  const int status =
      FuzzRunCommands(reinterpret_cast<const uint8_t*>(commands.data()), commands.size(), &exit_status);
  if (route.exits ? status != kFuzzExited || exit_status != 0 : status != 0) {
    std::fprintf(stderr, "file round trip: route \"%s\" ended with %d (exit %d)\n", route.commands, status,
                 exit_status);
    std::abort();
  }
  const bool in_place = std::strcmp(route.written, "in.txt") == 0;
  bool exists = false;
  const std::string written = FuzzReadFile(route.written, &exists);
  if (!exists || written != content) Fail(route, route.written, content, written);
  const std::string old = FuzzReadFile(in_place ? "in.txt.bak" : "in.txt", &exists);
  // Whether an edit that was put back reached the output decides whether
  // there is a backup; when there is, it is the old text.
  const bool backup = in_place && exists;
  if ((!in_place || backup) && old != content) Fail(route, in_place ? "in.txt.bak" : "in.txt", content, old);
  if (!in_place && !exists) Fail(route, "in.txt", content, "");
  if (backup && !route.edits) Fail(route, "no in.txt.bak", "", old);
  const std::string names = FuzzListDirectory();
  if (names != (!in_place ? "in.txt out.txt " : backup ? "in.txt in.txt.bak " : "in.txt ")) {
    std::fprintf(stderr, "file round trip: files left: %s\n", names.c_str());
    std::abort();
  }
  FuzzEndInput();
  return 0;
}
