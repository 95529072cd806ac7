// FNV-1a hashes of names: short stand-ins that tell apart long names cut to
// the same start, and paths the editor has looked at. Not for secrecy.
#pragma once

#include <cstdint>
#include <string_view>

inline uint32_t NameHash32(std::string_view name) {
  uint32_t hash = 2166136261u;
  for (const char c : name) hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
  return hash;
}

inline uint64_t NameHash64(std::string_view name) {
  uint64_t hash = 14695981039346656037ull;
  for (const char c : name) hash = (hash ^ static_cast<uint8_t>(c)) * 1099511628211ull;
  return hash;
}
