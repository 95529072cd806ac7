// The edit buffer's text as one string, for tests that check what a
// command left in it.
#pragma once

#include <string>

#include "text/edit_buffer.h"

inline std::string BufferText() {
  std::string s;
  for (auto half : {TextBeforeGap(), TextAfterGap()}) s.append(half.begin(), half.end());
  return s;
}
