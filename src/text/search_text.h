// The search string's text: at most 999 characters, kept between searches
// and readable as the Q-register name "_". It lies in the text layer so the
// Q-registers can read it; the search commands set it.
#pragma once

#include <cstdint>

inline constexpr int32_t kSearchStringCapacity = 999;

struct SearchString {
  uint8_t data[kSearchStringCapacity + 1] = {};  // the last byte stays free
  int32_t length = 0;                            // characters in data
};

extern SearchString g_search_string;
