// The search string: at most 999 characters, kept between searches and
// readable as the Q-register name "_".
#pragma once

#include <cstdint>

inline constexpr int32_t kSearchStringCapacity = 999;

struct SearchString {
  uint8_t data[kSearchStringCapacity + 1];
  int32_t length;
};

extern SearchString g_search_string;
