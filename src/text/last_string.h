// The last string: the characters that the last insertion put, or the last
// search matched, just before the pointer. ^S gives minus its length, ^Y
// its bounds, and FR and the replace commands replace it.
#pragma once

#include <cstdint>

struct LastString {
  int32_t offset = 0;  // minus its length: where it begins, counted from the pointer; 0 for none
};
extern LastString g_last_string;

// The one writer: the last string is now the length characters just before
// the pointer (0: there is none, as after the text it was is taken away).
inline void SetLastString(int32_t length) { g_last_string.offset = -length; }
