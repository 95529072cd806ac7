#include "platform/state_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/name_hash.h"

namespace {

// Longest name a directory entry may have on the file systems in use.
constexpr size_t kNameMax = 255;

// Appends text to path (NUL kept after it); false when it does not fit.
bool Append(std::span<char> path, size_t* length, std::string_view text) {
  if (*length + text.size() + 1 > path.size()) return false;
  std::memcpy(path.data() + *length, text.data(), text.size());
  *length += text.size();
  path[*length] = 0;
  return true;
}

bool IsAbsolute(const char* value) { return value != nullptr && value[0] == '/'; }

// Makes every missing directory of path[0, end) from the top down, mode
// 0700; a name that exists is left as it is. False with errno set when one
// cannot be made.
bool MakeParents(char* path, size_t end) {
  for (size_t i = 1; i <= end; ++i) {
    if (i != end && path[i] != '/') continue;
    const char saved = path[i];
    path[i] = 0;
    const bool made = ::mkdir(path, 0700) == 0 || errno == EEXIST;
    path[i] = saved;
    if (!made) return false;
  }
  return true;
}

// Makes the directory when it is missing and tells whether it is this
// user's alone.
StatePlace PrivateDirectory(const char* path) {
  if (::mkdir(path, 0700) != 0 && errno != EEXIST) return StatePlace::kFailed;
  struct stat info;
  if (::lstat(path, &info) != 0) return StatePlace::kFailed;
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 022) != 0) {
    return StatePlace::kUnsafe;
  }
  return StatePlace::kReady;
}

bool IsOneName(std::string_view name) {
  return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos &&
         name != "." && name != "..";
}

constexpr char kHex[] = "0123456789ABCDEF";

// The escaped form of one byte into out (at most 3 characters); its length.
size_t Escape(uint8_t c, char* out) {
  if (c == '%' || c == '/' || c < 0x20 || c == 0x7F) {
    out[0] = '%';
    out[1] = kHex[c >> 4];
    out[2] = kHex[c & 15];
    return 3;
  }
  out[0] = static_cast<char>(c);
  return 1;
}

}  // namespace

StatePlace ZStateDirectory(std::string_view subdirectory, std::span<char> path, size_t* length) {
  if (!subdirectory.empty() && !IsOneName(subdirectory)) return StatePlace::kTooLong;
  size_t end = 0;
  if (path.empty()) return StatePlace::kTooLong;
  path[0] = 0;
  // A relative XDG_STATE_HOME is not used: it would depend on where the
  // editor was started.
  const char* state = std::getenv("XDG_STATE_HOME");
  if (IsAbsolute(state)) {
    if (!Append(path, &end, state)) return StatePlace::kTooLong;
  } else {
    const char* home = std::getenv("HOME");
    if (!IsAbsolute(home)) return StatePlace::kNoHome;
    if (!Append(path, &end, home) || !Append(path, &end, "/.local/state")) {
      return StatePlace::kTooLong;
    }
  }
  while (end > 1 && path[end - 1] == '/') path[--end] = 0;
  const size_t base = end;
  if (!Append(path, &end, "/kuv")) return StatePlace::kTooLong;
  const size_t own = end;
  if (!subdirectory.empty() && (!Append(path, &end, "/") || !Append(path, &end, subdirectory))) {
    return StatePlace::kTooLong;
  }
  *length = end;
  // The whole path is in the buffer from here on, for the caller's message.
  if (!MakeParents(path.data(), base)) return StatePlace::kFailed;
  // The path given with a refusal is that of the directory refused.
  path[own] = 0;
  const StatePlace place = PrivateDirectory(path.data());
  if (place != StatePlace::kReady) {
    *length = own;
    return place;
  }
  if (own == end) return place;
  path[own] = '/';
  return PrivateDirectory(path.data());
}

size_t ZMemoryFileName(std::string_view directory, std::span<char> name) {
  char escaped[3];
  size_t size = 0;
  for (const char c : directory) size += Escape(static_cast<uint8_t>(c), escaped);
  if (size <= kNameMax) {
    if (size + 1 > name.size()) return 0;
    size_t at = 0;
    for (const char c : directory) at += Escape(static_cast<uint8_t>(c), name.data() + at);
    name[at] = 0;
    return at;
  }
  // Too long for one name: the hash, "-", and as much of the end of the
  // path as fits, whole escapes only.
  constexpr size_t kPrefix = 17;
  if (kNameMax + 1 > name.size()) return 0;
  size_t tail = 0;
  size_t from = directory.size();
  while (from > 0) {
    const size_t more = Escape(static_cast<uint8_t>(directory[from - 1]), escaped);
    if (kPrefix + tail + more > kNameMax) break;
    tail += more;
    --from;
  }
  const uint64_t hash = NameHash64(directory);
  for (int i = 0; i < 16; ++i) name[static_cast<size_t>(i)] = kHex[(hash >> (60 - 4 * i)) & 15];
  name[16] = '-';
  size_t at = kPrefix;
  for (size_t i = from; i < directory.size(); ++i) {
    at += Escape(static_cast<uint8_t>(directory[i]), name.data() + at);
  }
  name[at] = 0;
  return at;
}

StatePlace ZDirectoryMemoryFile(std::span<char> path, size_t* length, bool* made) {
  *made = false;
  const StatePlace place = ZStateDirectory("memory", path, length);
  if (place != StatePlace::kReady) return place;
  std::array<char, 4096> directory;
  if (::getcwd(directory.data(), directory.size()) == nullptr) return StatePlace::kFailed;
  std::array<char, kNameMax + 1> name;
  const size_t name_length = ZMemoryFileName(directory.data(), name);
  if (name_length == 0) return StatePlace::kTooLong;
  size_t end = *length;
  if (!Append(path, &end, "/") || !Append(path, &end, std::string_view(name.data(), name_length))) {
    return StatePlace::kTooLong;
  }
  *length = end;
  const int fd = ::open(path.data(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
    *made = true;
  } else if (errno != EEXIST) {
    return StatePlace::kFailed;
  }
  return StatePlace::kReady;
}
