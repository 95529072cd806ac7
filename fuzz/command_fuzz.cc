// Arbitrary bytes run as a command string against a few lines of text.
// Every input is bounded in commands and heap by the fuzz build; what it
// must never do is crash, leak, or trip a sanitizer.
#include <cstddef>
#include <cstdint>

#include "fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInitialise();
  FuzzStartInput(true);
  (void)FuzzRunCommands(data, size);
  FuzzEndInput();
  return 0;
}
