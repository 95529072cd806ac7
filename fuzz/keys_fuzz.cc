// Arbitrary bytes typed as keys: the prompt, the echo, rubout, ^U, ^G and
// its combinations, the immediate commands before a string ("?", "/", "*q",
// line feed, backspace), the escape sequences of a terminal, and every
// string read this way run. The first byte says whether the keys come from
// a terminal; the rest are the keys.
#include <cstddef>
#include <cstdint>

#include "fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  FuzzInitialise();
  FuzzStartInput(true);
  (void)FuzzRunKeys(data + 1, size - 1, (data[0] & 1) != 0);
  FuzzEndInput();
  return 0;
}
