// The edit buffer's text as one string, for tests that check what a
// command left in it, and a text set with the pointer and the gap placed.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "common/status.h"
#include "text/edit_buffer.h"

inline std::string BufferText() {
  std::string s;
  for (auto half : {TextBeforeGap(), TextAfterGap()}) s.append(half.begin(), half.end());
  return s;
}

// Replaces the text and leaves the pointer at position pointer and the
// gap at position gap (by default with the pointer).
inline void SetBufferText(std::string_view text, int32_t pointer, int32_t gap = -1) {
  ClearEditBuffer();
  ASSERT_EQ(InsertText(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size())),
            kSuccess);
  PlaceGap(gap < 0 ? pointer : gap);
  MovePointerBy(pointer - BufferPointer());
}
