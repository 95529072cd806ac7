// Names and opening: building the names the file layer uses (symbolic
// links followed, the temporary and backup names beside a file), opening
// inputs and the three kinds of output, and closing inputs.
#include "platform/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/console.h"
#include "platform/file_internal.h"
#include "platform/memory.h"
#include "platform/name_hash.h"
#include "platform/test_hooks.h"

using namespace file_layer;

namespace {

constexpr int kLinkHops = 40;  // symbolic links followed before ELOOP

// Files the editor writes beside a file NAME are ".NAME.kuv-PID-" and a
// tail: six random characters for the new text, "bakN" for the link that
// becomes the backup, and kCopyInPlaceTail or kCopyInPlaceBackupTail for
// the new text while it is copied into the file itself. The process id
// tells a later run whether the owner still lives.
constexpr const char kTemporaryTag[] = ".kuv-";
// The part of NAME kept in those names, so that they stay within NAME_MAX.
constexpr size_t kLongestTaggedStem = NAME_MAX - 32;

// A FIFO, pipe or device may keep a read or write waiting for ever; the
// wait is made in ZWaitUntilReady, where Ctrl-C, SIGTERM and SIGHUP reach
// it, so such descriptors do not block.
void StopBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// An open of a FIFO waits for its other end; a signal interrupts it. An
// exit asked for is carried out; true for a Ctrl-C, which ends the open.
bool OpenInterrupted() {
  if (g_exit_request) ZPollKeyboard();
  return g_interrupt_flag != 0;
}

bool IsMissing(int error) { return error == ENOENT || error == ENODEV; }

// Copies a name for the system calls, which take it terminated. A name
// with a NUL inside would open only the part before it: refused (EINVAL).
bool TerminatedName(std::string_view name, char* out) {
  if (name.find('\0') != std::string_view::npos) {
    errno = EINVAL;
    return false;
  }
  if (name.size() + 1 > kPathCapacity) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::memcpy(out, name.data(), name.size());
  out[name.size()] = '\0';
  return true;
}

// The part of a file's last component that names the files written beside
// it: the whole name, or for a longer one its first bytes (cut before a
// UTF-8 continuation byte) and "~" with a hash of the whole name, so that
// two long names that begin alike never share their files. Returns the
// stem's length; out holds kLongestTaggedStem + 1 bytes.
size_t TaggedStem(const char* component, char* out) {
  size_t n = std::strlen(component);
  if (n <= kLongestTaggedStem) {
    std::memcpy(out, component, n + 1);
    return n;
  }
  n = kLongestTaggedStem - 9;
  while (n > 0 && (static_cast<uint8_t>(component[n]) & 0xC0) == 0x80) --n;
  std::memcpy(out, component, n);
  std::snprintf(out + n, 10, "~%08x", NameHash32(component));
  return n + 9;
}

// The mode a new file gets: 0666 less the process's umask.
mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// The kinds of file the editor writes beside a file (see kTemporaryTag).
enum class Tagged : int8_t {
  kNone,               // some other name
  kTemporary,          // the new text, being written
  kBackupLink,         // a link that becomes the backup
  kCopyInPlace,        // the new text while it is copied into the file, no backup kept
  kCopyInPlaceBackup,  // the same, the old text kept in the backup
};

// Which kind of file the editor writes beside a file an entry of a
// directory is, given the file's TaggedStem, and which process wrote it.
Tagged TaggedKind(const char* entry, std::string_view stem_text, long* pid) {
  const size_t stem = stem_text.size();
  if (entry[0] != '.' || std::strncmp(entry + 1, stem_text.data(), stem) != 0) return Tagged::kNone;
  const char* p = entry + 1 + stem;
  const size_t tag = sizeof kTemporaryTag - 1;
  if (std::strncmp(p, kTemporaryTag, tag) != 0) return Tagged::kNone;
  p += tag;
  char* end = nullptr;
  if (*p < '0' || *p > '9') return Tagged::kNone;
  *pid = std::strtol(p, &end, 10);
  if (*end != '-') return Tagged::kNone;
  const char* tail = end + 1;
  if (std::strcmp(tail, kCopyInPlaceTail) == 0) return Tagged::kCopyInPlace;
  if (std::strcmp(tail, kCopyInPlaceBackupTail) == 0) return Tagged::kCopyInPlaceBackup;
  // "bak" and a number: a backup's link.
  if (std::strncmp(tail, "bak", 3) == 0 && tail[3] != '\0' &&
      std::strspn(tail + 3, "0123456789") == std::strlen(tail + 3)) {
    return Tagged::kBackupLink;
  }
  // Otherwise the six letters and digits of a temporary file.
  size_t n = 0;
  for (; tail[n] != '\0'; ++n) {
    const char c = tail[n];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return Tagged::kNone;
  }
  return n == 6 ? Tagged::kTemporary : Tagged::kNone;
}

// A process of that id still runs (one that may not be signalled runs too).
bool ProcessLives(long pid) {
  if (pid <= 0) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// Whether an entry of a directory marks a copy in place into any file of
// it, whoever made it.
bool IsCopyInPlaceMark(std::string_view entry) {
  if (!entry.starts_with('.') || entry.find(kTemporaryTag) == std::string_view::npos) return false;
  for (const std::string_view tail : {kCopyInPlaceTail, kCopyInPlaceBackupTail}) {
    if (entry.size() > tail.size() && entry.ends_with(tail) && entry[entry.size() - tail.size() - 1] == '-') {
      return true;
    }
  }
  return false;
}

// What this run has looked at beside files: the targets looked at for
// leftovers, by a hash of their names, and the directories found to hold
// no mark of a copy in place, as they were then.
struct LeftoverScans {
  static constexpr int kRemembered = 8;
  uint64_t looked_at[kRemembered] = {};     // 0: an empty slot
  int next_slot = 0;                        // the slot the next target takes
  FileIdentity unmarked[kRemembered] = {};  // not known: an empty slot
  int next_unmarked = 0;
};
LeftoverScans g_leftover_scans{};

// A directory found without a mark need not be read again while it is as
// it was: a mark is a name made in it, which sets its modification time.
// One modified within the last second is not remembered, since a change
// within the same tick of the clock would leave that time as it is.
bool KnownUnmarked(const FileIdentity& directory) {
  for (const FileIdentity& seen : g_leftover_scans.unmarked) {
    if (seen.known && SameIdentity(seen, directory)) return true;
  }
  return false;
}

void RememberUnmarked(const FileIdentity& directory) {
  struct timespec now;
  if (::clock_gettime(CLOCK_REALTIME, &now) != 0 || directory.modified_sec + 1 >= now.tv_sec) return;
  LeftoverScans& scans = g_leftover_scans;
  scans.unmarked[scans.next_unmarked] = directory;
  scans.next_unmarked = (scans.next_unmarked + 1) % LeftoverScans::kRemembered;
}

// Finds the files that an editor which has ended left beside path (see
// Leftovers), once per path and run: a path looked at before finds none.
void FindLeftoversBeside(const char* path, Leftovers* found) {
  found->count = 0;
  (void)CopyName(found->beside, sizeof found->beside, path);
  const uint64_t hash = NameHash64(path) | 1;  // never 0, the empty slot
  LeftoverScans& scans = g_leftover_scans;
  for (const uint64_t seen : scans.looked_at) {
    if (seen == hash) return;
  }
  scans.looked_at[scans.next_slot] = hash;
  scans.next_slot = (scans.next_slot + 1) % LeftoverScans::kRemembered;
  char dir[kPathCapacity];
  if (!DirectoryOf(path, dir, sizeof dir)) return;
  DIR* directory = ::opendir(dir);
  if (directory == nullptr) return;
  char stem_text[kLongestTaggedStem + 1];
  const std::string_view stem(stem_text, TaggedStem(path + DirectoryLength(path), stem_text));
  static_assert(sizeof found->names[0] >= NAME_MAX + 1);
  const int saved = errno;
  while (const struct dirent* entry = ::readdir(directory)) {
    long pid = 0;
    // A copy in place that was cut short is a fact of its own (ZFindInterruptedCopy).
    const Tagged kind = TaggedKind(entry->d_name, stem, &pid);
    if ((kind != Tagged::kTemporary && kind != Tagged::kBackupLink) || pid == ::getpid() ||
        ProcessLives(pid)) {
      continue;
    }
    if (found->count < kNamedLeftovers) {
      (void)CopyName(found->names[found->count], sizeof found->names[0], entry->d_name);
    }
    ++found->count;
  }
  ::closedir(directory);
  errno = saved;
  // Sorted, so the names come the same from run to run.
  for (int i = 1; i < std::min(found->count, kNamedLeftovers); ++i) {
    for (int j = i; j > 0 && std::strcmp(found->names[j - 1], found->names[j]) > 0; --j) {
      std::swap(found->names[j - 1], found->names[j]);
    }
  }
}

}  // namespace

namespace file_layer {

bool CopyName(char* destination, size_t capacity, const char* a, const char* b, const char* c) {
  const size_t la = std::strlen(a), lb = std::strlen(b), lc = std::strlen(c);
  if (la + lb + lc + 1 > capacity) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::memmove(destination, a, la);
  std::memcpy(destination + la, b, lb);
  std::memcpy(destination + la + lb, c, lc);
  destination[la + lb + lc] = '\0';
  return true;
}

// Length of the directory part of a path, its last "/" included (0 when
// the name lies in the current directory).
size_t DirectoryLength(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash == nullptr ? 0 : static_cast<size_t>(slash - path) + 1;
}

// Puts the directory part of path (or "./") into out.
bool DirectoryOf(const char* path, char* out, size_t capacity) {
  const size_t n = DirectoryLength(path);
  if (n == 0) return CopyName(out, capacity, "./");
  if (n + 1 > capacity) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::memcpy(out, path, n);
  out[n] = '\0';
  return true;
}

// The name a chain of symbolic links ends at, so the file they point to is
// the one replaced and the links survive. A name that does not exist (or a
// dangling link's target) is returned as reached.
bool FollowLinks(const char* name, char* path) {
  if (!CopyName(path, kPathCapacity, name)) return false;
  for (int hop = 0; hop < kLinkHops; ++hop) {
    struct stat st;
    if (::lstat(path, &st) != 0) return errno == ENOENT ? true : false;
    if (!S_ISLNK(st.st_mode)) return true;
    char link[kPathCapacity];
    const ssize_t n = ::readlink(path, link, sizeof link);
    if (n < 0) return false;
    if (n >= static_cast<ssize_t>(sizeof link)) {
      errno = ENAMETOOLONG;
      return false;
    }
    link[n] = '\0';
    if (link[0] == '/') {
      if (!CopyName(path, kPathCapacity, link)) return false;
    } else {
      const size_t dir = DirectoryLength(path);
      if (dir + static_cast<size_t>(n) + 1 > kPathCapacity) {
        errno = ENAMETOOLONG;
        return false;
      }
      std::memcpy(path + dir, link, static_cast<size_t>(n) + 1);
    }
  }
  errno = ELOOP;
  return false;
}

// Length of the last component of a path.
size_t LastComponentLength(const char* path) { return std::strlen(path) - DirectoryLength(path); }

// Opens a file for reading; a directory is refused (EISDIR). -1 with errno
// EINTR when a Ctrl-C ended the wait for a FIFO's writer.
int OpenForReading(const char* path) {
  if (!FuzzNameAllowed(path)) return -1;
  // The open of a FIFO waits for a writer: what was typed is shown first.
  ZFlushOutput();
  int fd;
  while ((fd = ::open(path, O_RDONLY | O_CLOEXEC)) < 0 && errno == EINTR) {
    if (OpenInterrupted()) return -1;
  }
  if (fd < 0) return -1;
  struct stat st;
  const bool stated = ::fstat(fd, &st) == 0;
  if (!stated || S_ISDIR(st.st_mode)) {
    const int saved = stated ? EISDIR : errno;
    ::close(fd);
    errno = saved;
    return -1;
  }
  if (!S_ISREG(st.st_mode)) StopBlocking(fd);
  return fd;
}

bool TaggedNameBeside(const char* path, const char* tail, char* out) {
  const size_t dir = DirectoryLength(path);
  char stem_text[kLongestTaggedStem + 1];
  const size_t stem = TaggedStem(path + dir, stem_text);
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, "%s%ld-%s", kTemporaryTag, static_cast<long>(::getpid()), tail);
  const size_t ls = std::strlen(suffix);
  if (dir + 1 + stem + ls + 1 > kPathCapacity) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::memcpy(out, path, dir);
  out[dir] = '.';
  std::memcpy(out + dir + 1, stem_text, stem);
  std::memcpy(out + dir + 1 + stem, suffix, ls + 1);
  return true;
}

// A fresh temporary file beside path for its new text, created with mode
// 0600 (the caller sets the mode it wants); its name goes into out.
int CreateTemporaryBeside(const char* path, char* out) {
  if (!TaggedNameBeside(path, "XXXXXX", out)) return -1;
  const int fd = ::mkostemp(out, O_CLOEXEC);
  if (fd < 0) out[0] = '\0';
  return fd;
}

bool NameWithExtension(const char* target, const char* extension, size_t reserve, char* out, size_t capacity,
                       bool* shortened) {
  if (shortened != nullptr) *shortened = false;
  const size_t ext = std::strlen(extension);
  if (LastComponentLength(target) + ext + reserve <= NAME_MAX)
    return CopyName(out, capacity, target, extension);
  // Its start, cut before a UTF-8 continuation byte, "~" and a hash of the
  // whole name, so that two long names that begin alike stay apart.
  const size_t dir = DirectoryLength(target);
  size_t keep = NAME_MAX - ext - reserve - 9;
  while (keep > 0 && (static_cast<uint8_t>(target[dir + keep]) & 0xC0) == 0x80) --keep;
  char hash[16];
  std::snprintf(hash, sizeof hash, "~%08x", NameHash32(target + dir));
  if (dir + keep + std::strlen(hash) + ext + 1 > capacity) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::memmove(out, target, dir + keep);
  std::memcpy(out + dir + keep, hash, std::strlen(hash));
  std::memcpy(out + dir + keep + std::strlen(hash), extension, ext + 1);
  if (shortened != nullptr) *shortened = true;
  return true;
}

bool KeptVersionName(const char* target, char* kept, size_t capacity) {
  if (!MakeBackupName(target, kept, capacity)) return false;
  return std::strcmp(kept, target) != 0 || CopyName(kept, capacity, target, kBackupExtension);
}

bool GiveOwner(const char* path, const struct stat& owner) {
  if (const int fault = ChownFaultDue(); fault != 0) {
    errno = fault;
    return false;
  }
  if (::chown(path, owner.st_uid, owner.st_gid) == 0) return true;
  const int error = errno;
  (void)::chown(path, static_cast<uid_t>(-1), owner.st_gid);
  errno = error;
  return false;
}

FileIdentity IdentityOf(const struct stat& st) {
  return FileIdentity{true,
                      static_cast<uint64_t>(st.st_dev),
                      static_cast<uint64_t>(st.st_ino),
                      static_cast<int64_t>(st.st_size),
                      static_cast<int64_t>(st.st_mtim.tv_sec),
                      static_cast<int64_t>(st.st_mtim.tv_nsec),
                      static_cast<int64_t>(st.st_ctim.tv_sec),
                      static_cast<int64_t>(st.st_ctim.tv_nsec)};
}

bool SameIdentity(const FileIdentity& a, const FileIdentity& b) {
  return a.device == b.device && a.inode == b.inode && a.size == b.size && a.modified_sec == b.modified_sec &&
         a.modified_nsec == b.modified_nsec && a.changed_sec == b.changed_sec &&
         a.changed_nsec == b.changed_nsec;
}

InputFile g_input_files[kInputStreams]{};
OutputFile g_output_files[kOutputStreams]{};

}  // namespace file_layer

void ZForgetLeftoverScans() { g_leftover_scans = LeftoverScans{}; }

const InputFile& ZInputFile(int stream) { return g_input_files[stream]; }
const OutputFile& ZOutputFile(int stream) { return g_output_files[stream]; }

bool ZIsFifo(std::string_view name) {
  char path[kPathCapacity];
  if (!TerminatedName(name, path)) return false;
  struct stat st;
  return ::stat(path, &st) == 0 && S_ISFIFO(st.st_mode);
}

bool MakeBackupName(const char* target, char* backup, size_t capacity, bool* shortened) {
  const size_t n = std::strlen(target);
  const size_t ext = sizeof kBackupExtension - 1;
  // A backup itself is replaced without one: no "x.bak.bak" chains.
  if (n >= ext && std::strcmp(target + n - ext, kBackupExtension) == 0) {
    if (shortened != nullptr) *shortened = false;
    return CopyName(backup, capacity, target);
  }
  return NameWithExtension(target, kBackupExtension, 0, backup, capacity, shortened);
}

bool ZFindInterruptedCopy(const char* path, InterruptedCopy* found) {
  found->temporary[0] = '\0';
  found->backup[0] = '\0';
  char dir[kPathCapacity];
  if (!DirectoryOf(path, dir, sizeof dir)) return false;
  const int saved = errno;
  // Opening many files of a large directory reads it once, not at each open.
  struct stat before;
  const bool dir_known = ::stat(dir, &before) == 0;
  const FileIdentity as_scanned = dir_known ? IdentityOf(before) : FileIdentity{};
  DIR* directory = dir_known && KnownUnmarked(as_scanned) ? nullptr : ::opendir(dir);
  if (directory == nullptr) {
    errno = saved;
    return false;
  }
  char stem_text[kLongestTaggedStem + 1];
  const std::string_view stem(stem_text, TaggedStem(path + DirectoryLength(path), stem_text));
  Tagged kind = Tagged::kNone;
  bool marked = false;
  while (const struct dirent* entry = ::readdir(directory)) {
    if (IsCopyInPlaceMark(entry->d_name)) marked = true;
    long pid = 0;
    const Tagged k = TaggedKind(entry->d_name, stem, &pid);
    if ((k != Tagged::kCopyInPlace && k != Tagged::kCopyInPlaceBackup) || pid == ::getpid() ||
        ProcessLives(pid)) {
      continue;
    }
    // Of several, the first found: each holds a whole new text.
    const size_t dir_length = DirectoryLength(path);
    const size_t length = std::strlen(entry->d_name);
    if (dir_length + length + 1 > sizeof found->temporary) continue;
    std::memcpy(found->temporary, path, dir_length);
    std::memcpy(found->temporary + dir_length, entry->d_name, length + 1);
    kind = k;
    break;
  }
  ::closedir(directory);
  if (kind == Tagged::kNone) {
    if (dir_known && !marked) RememberUnmarked(as_scanned);
    errno = saved;
    return false;
  }
  // The backup is named only while it is there to hold the old text.
  struct stat st;
  if (kind == Tagged::kCopyInPlaceBackup &&
      (!KeptVersionName(path, found->backup, sizeof found->backup) || ::lstat(found->backup, &st) != 0)) {
    found->backup[0] = '\0';
  }
  errno = saved;
  return true;
}

FileStatus ZOpenInput(int stream, std::string_view name_text, bool try_library, bool replaced_by_output) {
  InputFile& file = g_input_files[stream];
  char name[kPathCapacity];
  if (!TerminatedName(name_text, name)) return FileStatus::kFailed;
  int fd = OpenForReading(name);
  if (fd < 0 && try_library && IsMissing(errno)) {
    const char* library = std::getenv("KUV$LIBRARY");
    if (library != nullptr && library[0] != '\0') {
      const bool slash = library[std::strlen(library) - 1] == '/';
      char path[kPathCapacity];
      if (!CopyName(path, sizeof path, library, slash ? "" : "/", name)) return FileStatus::kFailed;
      fd = OpenForReading(path);
    }
  }
  if (fd < 0) {
    if (errno == EINTR) return FileStatus::kInterrupted;
    return IsMissing(errno) ? FileStatus::kNotFound : FileStatus::kFailed;
  }
  file.buffer = static_cast<uint8_t*>(ZAllocate(kInputBufferSize));
  if (file.buffer == nullptr) {
    ::close(fd);
    errno = ENOMEM;
    return FileStatus::kFailed;
  }
  file.fd = fd;
  file.position = 0;
  file.filled = 0;
  file.at_end = false;
  file.replaced_by_output = replaced_by_output;
  struct stat st;
  file.regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  file.identity = file.regular ? IdentityOf(st) : FileIdentity{};
  if (!FollowLinks(name, file.path)) file.path[0] = '\0';
  // An output to this file opened before it was read must compare with
  // the text read, not with the file as it was when the output was opened.
  if (replaced_by_output && file.regular && file.path[0] != '\0') {
    for (OutputFile& output : g_output_files) {
      if (output.fd >= 0 && std::strcmp(output.target_name, file.path) == 0) output.expected = file.identity;
    }
  }
  return FileStatus::kDone;
}

namespace {

// A FIFO or a device is written to directly, never renamed over or deleted.
FileStatus OpenDeviceOutput(OutputFile& out, const char* path) {
  // The open of a FIFO waits for a reader: what was typed is shown first.
  ZFlushOutput();
  int fd;
  while ((fd = ::open(path, O_WRONLY | O_CLOEXEC)) < 0 && errno == EINTR) {
    if (OpenInterrupted()) return FileStatus::kInterrupted;
  }
  if (fd < 0) return FileStatus::kFailed;
  StopBlocking(fd);
  (void)CopyName(out.temporary_name, kPathCapacity, path);
  out.fd = fd;
  return FileStatus::kDone;
}

// The new text goes to a temporary file beside the target, so that one
// rename or link on the same file system puts it in place whole. -1 when
// it cannot be made.
int OpenTemporaryOutput(OutputFile& out, const char* path, Leftovers* leftovers) {
  FindLeftoversBeside(path, leftovers);
  const int fd = CreateTemporaryBeside(path, out.temporary_name);
  if (fd < 0) return -1;
  (void)CopyName(out.target_name, kPathCapacity, path);
  out.fd = fd;
  out.delete_on_kill = true;
  out.regular = true;
  return fd;
}

// No file has the name: one is made with the mode a new file gets, and
// linked into place without replacing any that appears meanwhile.
FileStatus OpenNewFileOutput(OutputFile& out, const char* path, Leftovers* leftovers) {
  const int fd = OpenTemporaryOutput(out, path, leftovers);
  if (fd < 0) return FileStatus::kFailed;
  (void)::fchmod(fd, NewFileMode());
  out.created = true;
  return FileStatus::kDone;
}

// An existing regular file (described by st) is replaced when the output
// is closed: the new one gets its owner and mode, and with a backup the
// old one goes to the backup name.
FileStatus OpenSupersedingOutput(OutputFile& out, const char* path, const struct stat& st,
                                 Leftovers* leftovers) {
  if (::access(path, W_OK) != 0) return FileStatus::kFailed;
  if (out.backup) {
    if (!MakeBackupName(path, out.backup_name, kPathCapacity, &out.backup_shortened))
      return FileStatus::kFailed;
    // A backup file itself keeps no backup. A symbolic link under the
    // backup name is replaced like any other file there, even one pointing
    // at the file itself.
    struct stat old_backup;
    if (std::strcmp(out.backup_name, path) == 0) {
      out.backup_name[0] = '\0';
    } else if (::lstat(out.backup_name, &old_backup) == 0 && S_ISDIR(old_backup.st_mode)) {
      errno = EISDIR;
      return FileStatus::kFailed;
    }
  }
  const int fd = OpenTemporaryOutput(out, path, leftovers);
  if (fd < 0) return FileStatus::kFailed;
  // Owner first: a change of owner may clear set-id bits that the mode
  // restores. The permissions come with the ACL, so that the new text is
  // never readable by more users than the old one, even before it is in
  // place; what cannot be carried over is told when it is.
  GiveOwner(out.temporary_name, st);
  AttributeLoss ignored{};
  CopyFileAttributes(path, out.temporary_name, &ignored);
  out.expected = IdentityOf(st);
  // The text read from this file is what the output replaces.
  for (const InputFile& input : g_input_files) {
    if (input.fd >= 0 && input.replaced_by_output && input.identity.known &&
        std::strcmp(input.path, path) == 0) {
      out.expected = input.identity;
    }
  }
  return FileStatus::kDone;
}

}  // namespace

FileStatus ZOpenOutput(int stream, std::string_view name_text, bool backup, OutputKind* kind,
                       Leftovers* leftovers) {
  OutputFile& out = g_output_files[stream];
  out = OutputFile{};
  *kind = OutputKind::kNewFile;
  leftovers->count = 0;
  leftovers->beside[0] = '\0';
  char name[kPathCapacity];
  if (!TerminatedName(name_text, name)) return FileStatus::kFailed;
  if (!FuzzNameAllowed(name)) return FileStatus::kFailed;
  char path[kPathCapacity];
  if (!FollowLinks(name, path)) return FileStatus::kFailed;
  struct stat st;
  const bool exists = ::stat(path, &st) == 0;
  if (!exists && errno != ENOENT) return FileStatus::kFailed;
  if (exists && S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return FileStatus::kFailed;
  }
  out.backup = backup;
  FileStatus status;
  if (!exists) {
    status = OpenNewFileOutput(out, path, leftovers);
  } else if (!S_ISREG(st.st_mode)) {
    *kind = OutputKind::kDevice;
    status = OpenDeviceOutput(out, path);
  } else {
    *kind = OutputKind::kSuperseding;
    status = OpenSupersedingOutput(out, path, st, leftovers);
  }
  if (status != FileStatus::kDone) {
    // Nothing was opened: the record is as closed (a temporary file that
    // could not be made left no name).
    const int saved = errno;
    out = OutputFile{};
    errno = saved;
  }
  return status;
}

FileStatus ZCloseInput(int stream) {
  InputFile& file = g_input_files[stream];
  if (file.fd < 0) return FileStatus::kDone;
  ZFree(file.buffer);
  file.buffer = nullptr;
  const int fd = file.fd;
  file.fd = -1;
  if (::close(fd) != 0 && errno != EINTR) return FileStatus::kFailed;
  return FileStatus::kDone;
}

void ZAbandonInput(int stream) {
  InputFile& file = g_input_files[stream];
  if (file.fd >= 0) {
    ::close(file.fd);
    ZFree(file.buffer);
  }
  file = InputFile{};
}
