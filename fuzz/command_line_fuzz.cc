// Arbitrary command lines through the command-line macro, as at start-up:
// the bytes, split at NULs, are the arguments (at most 8, the program's name
// first), joined into Q-register Z and parsed by the built-in macro with its
// forms, options, initialisation commands and memory of the last file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_harness.h"
#include "system/startup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> words(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] != 0) {
      words.back() += static_cast<char>(data[i]);
    } else if (words.size() == 8) {
      break;
    } else {
      words.emplace_back();
    }
  }
  std::vector<const char*> argv;
  for (const std::string& w : words) argv.push_back(w.c_str());
  FuzzInitialise();
  FuzzStartInput(false);
  FuzzRunCommandLine(static_cast<int>(argv.size()), argv.data());
  FuzzEndInput();
  return 0;
}
