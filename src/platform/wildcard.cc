#include "platform/wildcard.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/file_io.h"
#include "platform/memory.h"
#include "platform/test_hooks.h"

namespace {

constexpr int32_t kListGrowth = 1600;
constexpr int32_t kListMinimumFree = 80;

struct Wildcard {
  int16_t state;                  // -1 nothing to deliver, 0 pattern set, 1 list built
  char directory[kPathCapacity];  // the pattern up to and including its last "/"
  char name[kPathCapacity];       // the pattern's last component
  uint8_t* list;                  // the matching paths, each ended by a NUL; null when none
  int32_t list_size;              // bytes allocated for list
  int32_t list_used;              // bytes of list in use
  int32_t* order;                 // offsets of the names in list, sorted; null when none
  int32_t count;                  // entries of order
  int32_t cursor;                 // next entry of order to deliver; -1 when used up
};
Wildcard g_wildcard = {-1, {}, {}, nullptr, 0, 0, nullptr, 0, -1};

void FreeList() {
  ZFree(g_wildcard.list);
  ZFree(g_wildcard.order);
  g_wildcard.list = nullptr;
  g_wildcard.order = nullptr;
  g_wildcard.list_size = g_wildcard.list_used = g_wildcard.count = 0;
  g_wildcard.cursor = -1;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool Match(const char* p, const char* n) {
  // Iterative glob with one back-track point for the last "*".
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*n != 0) {
    if (*p == '*') {
      star = p++;
      resume = n;
    } else if (*p == '?' || (*p != 0 && Lower(*p) == Lower(*n))) {
      ++p;
      ++n;
    } else if (star != nullptr) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (*p == '*') ++p;
  return *p == 0;
}

bool IsRegularFile(const char* path) {
  struct stat info;
  return ::stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

// Appends a path (directory part and name) with its NUL; false when memory
// ran out.
bool Append(const char* name, size_t name_length) {
  const size_t directory_length = std::strlen(g_wildcard.directory);
  const int32_t needed = static_cast<int32_t>(directory_length + name_length + 1);
  const int32_t wanted = std::max(needed, kListMinimumFree);
  if (g_wildcard.list_size - g_wildcard.list_used < wanted) {
    // Sizes are 32-bit: a list that would pass 2147483647 bytes is a list
    // that cannot grow.
    const int64_t larger = int64_t{g_wildcard.list_size} + std::max(kListGrowth, wanted);
    if (larger > INT32_MAX) return false;
    const int32_t grown = static_cast<int32_t>(larger);
    uint8_t* block = g_wildcard.list == nullptr ? static_cast<uint8_t*>(ZAllocate(grown))
                                                : static_cast<uint8_t*>(ZReallocate(g_wildcard.list, grown));
    if (block == nullptr) return false;
    g_wildcard.list = block;
    g_wildcard.list_size = grown;
  }
  uint8_t* at = g_wildcard.list + g_wildcard.list_used;
  std::memcpy(at, g_wildcard.directory, directory_length);
  std::memcpy(at + directory_length, name, name_length + 1);
  g_wildcard.list_used += needed;
  ++g_wildcard.count;
  return true;
}

// Lists the regular files that match, leaving out paths longer than
// longest_path characters.
bool BuildList(size_t longest_path) {
  if (g_wildcard.directory[0] != 0 && !FuzzNameAllowed(g_wildcard.directory)) return true;
  const char* where = g_wildcard.directory[0] != 0 ? g_wildcard.directory : ".";
  DIR* directory = ::opendir(where);
  if (directory == nullptr) return true;  // no such directory: nothing matches
  const bool dot_names = g_wildcard.name[0] == '.';
  bool ok = true;
  char path[kPathCapacity];
  while (const dirent* entry = ::readdir(directory)) {
    const char* name = entry->d_name;
    if (name[0] == '.' && !dot_names) continue;
    if (!WildcardMatches(g_wildcard.name, name)) continue;
    const size_t length = std::strlen(g_wildcard.directory) + std::strlen(name);
    // A path the caller cannot hold could not be opened by name.
    if (length > longest_path || length >= sizeof path) continue;
    std::strcpy(path, g_wildcard.directory);
    std::strcat(path, name);
    if (!IsRegularFile(path)) continue;
    if (!Append(name, std::strlen(name))) {
      ok = false;
      break;
    }
  }
  ::closedir(directory);
  if (!ok) return false;
  if (g_wildcard.count == 0) return true;
  const uint64_t order_size = uint64_t{sizeof(int32_t)} * static_cast<uint64_t>(g_wildcard.count);
  if (order_size > UINT32_MAX) return false;
  g_wildcard.order = static_cast<int32_t*>(ZAllocate(static_cast<uint32_t>(order_size)));
  if (g_wildcard.order == nullptr) return false;
  int32_t offset = 0;
  for (int32_t i = 0; i < g_wildcard.count; ++i) {
    g_wildcard.order[i] = offset;
    offset += static_cast<int32_t>(std::strlen(reinterpret_cast<char*>(g_wildcard.list + offset))) + 1;
  }
  const uint8_t* list = g_wildcard.list;
  std::sort(g_wildcard.order, g_wildcard.order + g_wildcard.count, [list](int32_t a, int32_t b) {
    return std::strcmp(reinterpret_cast<const char*>(list + a), reinterpret_cast<const char*>(list + b)) < 0;
  });
  g_wildcard.cursor = 0;
  return true;
}

}  // namespace

bool WildcardMatches(const char* pattern, const char* name) {
  if (Match(pattern, name)) return true;
  const size_t length = std::strlen(pattern);
  if (length >= 2 && std::strcmp(pattern + length - 2, ".*") == 0 && std::strchr(name, '.') == nullptr) {
    char shorter[kPathCapacity];
    if (length - 2 >= sizeof shorter) return false;
    std::memcpy(shorter, pattern, length - 2);
    shorter[length - 2] = 0;
    return Match(shorter, name);
  }
  return false;
}

void ZSetWildcard(std::string_view pattern) {
  FreeList();
  g_wildcard.state = 0;
  const size_t length = std::min(pattern.size(), sizeof g_wildcard.name - 1);
  size_t split = length;
  while (split > 0 && pattern[split - 1] != '/') --split;
  std::memcpy(g_wildcard.directory, pattern.data(), split);
  g_wildcard.directory[split] = 0;
  std::memcpy(g_wildcard.name, pattern.data() + split, length - split);
  g_wildcard.name[length - split] = 0;
}

WildcardResult ZNextWildcard(std::span<uint8_t> destination, int32_t* length) {
  if (g_wildcard.state == -1) return WildcardResult::kNone;
  if (g_wildcard.state == 0) {
    g_wildcard.state = 1;
    if (destination.empty() || !BuildList(destination.size() - 1)) {
      FreeList();
      g_wildcard.state = -1;
      return WildcardResult::kFailed;
    }
  }
  if (g_wildcard.cursor < 0 || g_wildcard.cursor >= g_wildcard.count) {
    FreeList();
    return WildcardResult::kNone;
  }
  const char* name = reinterpret_cast<const char*>(g_wildcard.list + g_wildcard.order[g_wildcard.cursor++]);
  const size_t name_length = std::strlen(name);
  std::memcpy(destination.data(), name, name_length + 1);
  *length = static_cast<int32_t>(name_length);
  return WildcardResult::kFound;
}

void ZResetWildcard() {
  FreeList();
  g_wildcard.state = -1;
}
