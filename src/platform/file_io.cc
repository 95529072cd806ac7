#include "platform/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "files/file_name.h"
#include "files/streams.h"
#include "interpreter/command_state.h"
#include "interpreter/errors.h"
#include "platform/console.h"
#include "platform/exit.h"
#include "platform/fuzz_limits.h"
#include "platform/memory.h"
#include "system/flags.h"

FileFaults g_file_faults{};

namespace {

constexpr int32_t kLongestLine = 32767;   // a longer line comes in pieces
constexpr uint8_t kFormFeedCode = 12;     // ends a page unless the 128 bit of EZ is set
constexpr int64_t kDirectRead = 4096;     // least block worth reading straight into the text
constexpr size_t kCopyChunk = 4096;       // the copy fallback's transfer size
constexpr int kLinkHops = 40;             // symbolic links followed before ELOOP
constexpr const char kDefaultExtension[] = ".kuv";
constexpr const char kBackupExtension[] = ".bak";
// Files the editor writes beside a file NAME are ".NAME.kuv-PID-" and a
// tail: six random characters for the new text, "bakN" for the link that
// becomes the backup. The process id tells a later run whether the owner
// still lives.
constexpr const char kTemporaryTag[] = ".kuv-";
// The part of NAME kept in those names, so that they stay within NAME_MAX.
constexpr size_t kLongestTaggedStem = NAME_MAX - 32;

// Line ends are the bytes 10 up to last (11, or 12 when a form feed ends
// lines too). Words of eight bytes are tested at once.
constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kLow7 = kOnes * 0x7F;
constexpr uint64_t kHigh = kOnes * 0x80;

// Nonzero when some byte b of word has 9 < b < last + 1; exact, with no
// carries between bytes.
inline uint64_t HasTerminator(uint64_t word, unsigned last) {
  const uint64_t low = word & kLow7;
  return (kOnes * (127 + last + 1) - low) & ~word & (low + kOnes * (127 - 9)) & kHigh;
}

bool IsTerminator(uint8_t c, unsigned last) { return c >= 10 && c <= last; }

// The first line end in [p, end), or end.
const uint8_t* FindTerminator(const uint8_t* p, const uint8_t* end, unsigned last) {
  while (end - p >= 8) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    if (HasTerminator(word, last)) break;
    p += 8;
  }
  while (p < end && !IsTerminator(*p, last)) ++p;
  return p;
}

// The last LF or VT in [begin, end), or nullptr.
const uint8_t* FindLastLineEnd(const uint8_t* begin, const uint8_t* end) {
  const auto* lf = static_cast<const uint8_t*>(::memrchr(begin, '\n', static_cast<size_t>(end - begin)));
  const uint8_t* after = lf == nullptr ? begin : lf + 1;
  const auto* vt = static_cast<const uint8_t*>(::memrchr(after, '\v', static_cast<size_t>(end - after)));
  return vt != nullptr ? vt : lf;
}

// Reports SYS for errno when report is on; returns -1.
int FailWithSystemError(bool report) {
  if (report) ReportSystemError();
  return kFailure;
}

// Copies text into a buffer of capacity bytes; false (and errno set) when
// it does not fit with its terminator.
bool CopyName(char* destination, size_t capacity, const char* a, const char* b = "",
              const char* c = "") {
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

// -1 with errno EINTR only when a Ctrl-C ended a wait for input.
ssize_t RetryRead(int fd, uint8_t* data, size_t n) {
  // The input may be the terminal, or the file standard output goes to:
  // what was typed must be there first.
  ZFlushOutput();
  for (;;) {
    const ssize_t got = ::read(fd, data, n);
#ifdef KUV_FUZZ_BUILD
    if (got > 0) FuzzCountFileBytes(static_cast<uint64_t>(got));
#endif
    if (got >= 0 || (errno != EINTR && errno != EAGAIN)) return got;
    if (!ZWaitUntilReady(fd, false)) {
      errno = EINTR;
      return -1;
    }
  }
}

// Opens a file for reading; a directory is refused (EISDIR). -1 with errno
// EINTR when a Ctrl-C ended the wait for a FIFO's writer.
int OpenForReading(const char* path) {
#ifdef KUV_FUZZ_BUILD
  if (!FuzzNameAllowed(path)) return -1;
#endif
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

bool IsMissing(int error) { return error == ENOENT || error == ENODEV; }

// Ends the name in the file-name buffer for the system calls. A name with a
// NUL inside would open only the part before it: refused (EINVAL).
bool TerminateFileName() {
  g_file_name.data[g_file_name.length] = '\0';
  if (std::memchr(g_file_name.data, '\0', static_cast<size_t>(g_file_name.length)) != nullptr) {
    errno = EINVAL;
    return false;
  }
  return true;
}

int SyncFile(int fd) {
  if (g_file_faults.fsync_errno != 0) {
    errno = g_file_faults.fsync_errno;
    g_file_faults.fsync_errno = 0;
    return -1;
  }
  for (;;) {
    if (::fsync(fd) == 0) return 0;
    if (errno != EINTR) return -1;
  }
}

int RenameFile(const char* from, const char* to) {
  if (g_file_faults.rename_errno != 0 && g_file_faults.renames_before_fault > 0) {
    --g_file_faults.renames_before_fault;
  } else if (g_file_faults.rename_errno != 0) {
    errno = g_file_faults.rename_errno;
    g_file_faults.rename_errno = 0;
    return -1;
  }
  return ::rename(from, to);
}

int LinkFile(const char* from, const char* to) {
  if (g_file_faults.link_errno != 0) {
    errno = g_file_faults.link_errno;
    g_file_faults.link_errno = 0;
    return -1;
  }
  return ::link(from, to);
}

// A rename is durable once the directory holding it is synced; a failure
// here loses nothing the rename did not already do, so it is not reported.
void SyncDirectoryOf(const char* path) {
  char dir[kPathCapacity];
  if (!DirectoryOf(path, dir, sizeof dir)) return;
  const int fd = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

// Copies everything readable from one descriptor to another through the
// buffer; false on a read error or a write that is not taken whole.
bool CopyData(int from, int to, uint8_t* buffer) {
  for (;;) {
    const ssize_t got = RetryRead(from, buffer, kCopyChunk);
    if (got < 0) return false;
    if (got == 0) return true;
    const ByteRun run{buffer, static_cast<size_t>(got)};
    if (ZWriteBlock(to, std::span<const ByteRun>(&run, 1)) != got) return false;
  }
}

// Copies the file at from into the open descriptor to, and syncs it.
bool CopyIntoDescriptor(const char* from, int to) {
  auto* buffer = static_cast<uint8_t*>(ZAllocate(kCopyChunk));
  if (buffer == nullptr) {
    errno = ENOMEM;
    return false;
  }
  const int in = OpenForReading(from);
  bool ok = in >= 0 && CopyData(in, to, buffer) && SyncFile(to) == 0;
  const int saved = errno;
  if (in >= 0) ::close(in);
  ZFree(buffer);
  errno = saved;
  return ok;
}

// A close or rename failed after the new text was safely written: the
// program ends at once, telling where that text is when it is not in place.
[[noreturn]] void FailPuttingInPlace(Err code, const char* kept) {
  ReportSystemError();
  ReportError(code);
  if (kept != nullptr && kept[0] != '\0') {
    ZDspBf("% Output kept in ");
    ZDspBf(reinterpret_cast<const uint8_t*>(kept), std::strlen(kept));
    ZDspBf("\r\n");
  }
  ZTerminate(1);
}

// The part of a file's last component that names the files written beside
// it: the whole name, or its first kLongestTaggedStem bytes cut before a
// UTF-8 continuation byte.
size_t TaggedStemLength(const char* component) {
  size_t n = std::strlen(component);
  if (n <= kLongestTaggedStem) return n;
  n = kLongestTaggedStem;
  while (n > 0 && (static_cast<uint8_t>(component[n]) & 0xC0) == 0x80) --n;
  return n;
}

// The name beside path of a file the editor writes for it:
// DIR/.NAME.kuv-PID-tail.
bool TaggedNameBeside(const char* path, const char* tail, char* out) {
  const size_t dir = DirectoryLength(path);
  const size_t stem = TaggedStemLength(path + dir);
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, "%s%ld-%s", kTemporaryTag, static_cast<long>(::getpid()), tail);
  const size_t ls = std::strlen(suffix);
  if (dir + 1 + stem + ls + 1 > kPathCapacity) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::memcpy(out, path, dir);
  out[dir] = '.';
  std::memcpy(out + dir + 1, path + dir, stem);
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

// The mode a new file gets: 0666 less the process's umask.
mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// Gives the old file at target the name backup, replacing any file of that
// name, while target keeps naming the old file. A hard link under a fresh
// name renamed over the backup does this atomically; where links are not
// possible (or may_link is off) the old file is copied instead. *linked
// tells whether the backup is a hard link of the target. False (errno set)
// on failure.
bool KeepBackup(const char* target, const char* backup, bool may_link, bool* linked) {
  *linked = false;
  char fresh[kPathCapacity];
  for (int attempt = 0; attempt < 100; ++attempt) {
    char tail[16];
    std::snprintf(tail, sizeof tail, "bak%d", attempt);
    if (!TaggedNameBeside(target, tail, fresh)) return false;
    if (may_link && LinkFile(target, fresh) == 0) {
      *linked = RenameFile(fresh, backup) == 0;
      if (*linked) return true;
      const int saved = errno;
      ::unlink(fresh);
      errno = saved;
      return false;
    }
    if (may_link) {
      if (errno == EEXIST) continue;
      if (errno == ENOENT) return true;  // the old file is gone: nothing to keep
      if (errno != EPERM && errno != EMLINK && errno != EOPNOTSUPP && errno != ENOTSUP &&
          errno != EXDEV) {
        return false;
      }
    }
    // No hard link is possible here (no links on this file system, or the
    // target is a mount point of its own), or none is wanted: keep a copy.
    const int fd = ::open(fresh, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    struct stat st;
    if (::stat(target, &st) == 0) (void)::fchmod(fd, st.st_mode & 07777);
    bool ok = CopyIntoDescriptor(target, fd);
    int saved = errno;
    if (::close(fd) != 0 && ok) {
      ok = false;
      saved = errno;
    }
    if (ok && RenameFile(fresh, backup) == 0) return true;
    if (ok) saved = errno;
    ::unlink(fresh);
    errno = saved;
    return false;
  }
  errno = EEXIST;
  return false;
}

// Copies the finished temporary file into the file at target, which keeps
// its inode (its other names, its owner and mode), and deletes the
// temporary file once the copy is whole and on the disk.
bool CopyIntoPlace(const char* temporary, const char* target) {
  const int fd = ::open(target, O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = CopyIntoDescriptor(temporary, fd);
  int saved = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  errno = saved;
  if (!ok) return false;
  ::unlink(temporary);
  return true;
}

// Moves the finished temporary file over target. A rename that cannot
// cross (target is a mount point of its own) copies the text in place;
// a backup that is a hard link of the target (linked_backup) is first made
// a copy of its own, or the text would be written into it as well.
bool MoveIntoPlace(const char* temporary, const char* target, const char* linked_backup) {
  if (RenameFile(temporary, target) == 0) return true;
  if (errno != EXDEV && errno != EBUSY) return false;
  bool linked = false;
  if (linked_backup != nullptr && !KeepBackup(target, linked_backup, false, &linked)) return false;
  return CopyIntoPlace(temporary, target);
}

// Gives the finished temporary file the name target without ever replacing
// a file of that name (EEXIST then): one that appeared since the output
// was opened belongs to someone else.
bool LinkIntoPlace(const char* temporary, const char* target) {
  if (g_file_faults.rename_errno != 0 && g_file_faults.renames_before_fault == 0) {
    return RenameFile(temporary, target) == 0;  // the fault strikes here
  }
  if (::renameat2(AT_FDCWD, temporary, AT_FDCWD, target, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
  // This file system cannot rename without replacing; a hard link refuses
  // an existing name just as well.
  if (LinkFile(temporary, target) == 0) {
    ::unlink(temporary);
    return true;
  }
  if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOTSUP && errno != EMLINK) return false;
  // Neither is possible here: the name is looked at just before the rename.
  struct stat st;
  if (::lstat(target, &st) == 0) {
    errno = EEXIST;
    return false;
  }
  return errno == ENOENT && RenameFile(temporary, target) == 0;
}

FileIdentity IdentityOf(const struct stat& st) {
  return FileIdentity{true,
                      static_cast<uint64_t>(st.st_dev),
                      static_cast<uint64_t>(st.st_ino),
                      static_cast<int64_t>(st.st_size),
                      static_cast<int64_t>(st.st_mtim.tv_sec),
                      static_cast<int64_t>(st.st_mtim.tv_nsec)};
}

bool SameIdentity(const FileIdentity& a, const FileIdentity& b) {
  return a.device == b.device && a.inode == b.inode && a.size == b.size &&
         a.modified_sec == b.modified_sec && a.modified_nsec == b.modified_nsec;
}

// Types a "%" line made of the pieces given, ended by CR LF.
void TypeNotice(const char* a, const char* b = "", const char* c = "", const char* d = "") {
  for (const char* text : {"% ", a, b, c, d, "\r\n"}) ZDspBf(text);
}

// Supersedes the file at out.target_name with the finished temporary file.
// The old file goes to the backup name with a backup; one that another
// program changed since it was read is kept there (or under NAME.bak)
// even without, and a "%" line says so. A file with several hard links
// keeps its inode: the backup is made a copy first and the new text is
// copied in. False (errno set) when something could not be done.
bool SupersedeTarget(const OutputFile& out) {
  const char* target = out.target_name;
  struct stat now;
  const bool exists = ::stat(target, &now) == 0;
  if (!exists && errno != ENOENT) return false;
  const bool changed = exists && out.expected.known && !SameIdentity(IdentityOf(now), out.expected);
  char kept[kPathCapacity];
  kept[0] = '\0';
  if (out.backup && out.backup_name[0] != '\0') {
    (void)CopyName(kept, sizeof kept, out.backup_name);
  } else if (changed) {
    if (!MakeBackupName(target, kept, sizeof kept)) return false;
    if (std::strcmp(kept, target) == 0 && !CopyName(kept, sizeof kept, target, kBackupExtension)) {
      return false;
    }
  }
  bool linked = false;
  if (exists && kept[0] != '\0') {
    if (!KeepBackup(target, kept, now.st_nlink == 1, &linked)) return false;
    // The backup name may have been one of the other links.
    if (now.st_nlink > 1 && ::stat(target, &now) != 0) return false;
  }
  if (exists && now.st_nlink > 1) {
    if (!CopyIntoPlace(out.temporary_name, target)) return false;
  } else if (!MoveIntoPlace(out.temporary_name, target, linked ? kept : nullptr)) {
    return false;
  }
  if (changed) TypeNotice(target, " was changed since it was read; that version is kept as ", kept);
  return true;
}

// Whether an entry of a directory is a file the editor writes beside the
// file whose last component is component (see kTemporaryTag), and which
// process wrote it.
bool IsTaggedName(const char* entry, const char* component, long* pid) {
  const size_t stem = TaggedStemLength(component);
  if (entry[0] != '.' || std::strncmp(entry + 1, component, stem) != 0) return false;
  const char* p = entry + 1 + stem;
  const size_t tag = sizeof kTemporaryTag - 1;
  if (std::strncmp(p, kTemporaryTag, tag) != 0) return false;
  p += tag;
  char* end = nullptr;
  if (*p < '0' || *p > '9') return false;
  *pid = std::strtol(p, &end, 10);
  if (*end != '-') return false;
  const char* tail = end + 1;
  // "bak" and a number: a backup's link.
  if (std::strncmp(tail, "bak", 3) == 0 && tail[3] != '\0' &&
      std::strspn(tail + 3, "0123456789") == std::strlen(tail + 3)) {
    return true;
  }
  // Otherwise the six letters and digits of a temporary file.
  size_t n = 0;
  for (; tail[n] != '\0'; ++n) {
    const char c = tail[n];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  }
  return n == 6;
}

// A process of that id still runs (one that may not be signalled runs too).
bool ProcessLives(long pid) {
  if (pid <= 0) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// Types one "%" line naming the files that an editor which has ended left
// beside path: a temporary file with new text, a backup's link. They may
// hold the only copy of that text, so they are never deleted.
void MentionLeftoversBeside(const char* path) {
  // Once per name and run is enough, and a macro writing one file again
  // and again in a large directory must not read the directory each time.
  constexpr int kRemembered = 8;
  static uint64_t looked_at[kRemembered];
  static int next_slot = 0;
  uint64_t hash = 14695981039346656037ULL;  // FNV-1a
  for (const char* p = path; *p != '\0'; ++p) hash = (hash ^ static_cast<uint8_t>(*p)) * 1099511628211ULL;
  hash |= 1;  // never 0, the empty slot
  for (const uint64_t seen : looked_at) {
    if (seen == hash) return;
  }
  looked_at[next_slot] = hash;
  next_slot = (next_slot + 1) % kRemembered;
  char dir[kPathCapacity];
  if (!DirectoryOf(path, dir, sizeof dir)) return;
  DIR* directory = ::opendir(dir);
  if (directory == nullptr) return;
  const char* component = path + DirectoryLength(path);
  constexpr int kNamed = 4;  // more are counted, not named
  struct Name {
    char text[NAME_MAX + 1];
  };
  Name names[kNamed];
  int found = 0;
  const int saved = errno;
  while (const struct dirent* entry = ::readdir(directory)) {
    long pid = 0;
    if (!IsTaggedName(entry->d_name, component, &pid) || pid == ::getpid() || ProcessLives(pid)) {
      continue;
    }
    if (found < kNamed) (void)CopyName(names[found].text, sizeof names[found].text, entry->d_name);
    ++found;
  }
  ::closedir(directory);
  errno = saved;
  if (found == 0) return;
  // The names come sorted, so the line is the same from run to run.
  for (int i = 1; i < std::min(found, kNamed); ++i) {
    for (int j = i; j > 0 && std::strcmp(names[j - 1].text, names[j].text) > 0; --j) {
      std::swap(names[j - 1], names[j]);
    }
  }
  ZDspBf("% Left by an editor that ended, beside ");
  ZDspBf(path);
  ZDspBf(":");
  for (int i = 0; i < std::min(found, kNamed); ++i) {
    ZDspBf(" ");
    ZDspBf(names[i].text);
  }
  if (found > kNamed) {
    char more[32];
    std::snprintf(more, sizeof more, " and %d more", found - kNamed);
    ZDspBf(more);
  }
  ZDspBf("\r\n");
}

void ClearOutput(OutputFile& out) {
  out.fd = -1;
  out.temporary_name[0] = '\0';
  out.target_name[0] = '\0';
  out.backup_name[0] = '\0';
  out.backup = false;
  out.created = false;
  out.delete_on_kill = false;
  out.regular = false;
  out.carries_edits = false;
  out.written = 0;
  out.failure_errno = 0;
  out.whole = true;
  out.expected = FileIdentity{};
}

}  // namespace

bool ZFileNameIsFifo() {
  if (!TerminateFileName()) return false;
  struct stat st;
  return ::stat(reinterpret_cast<const char*>(g_file_name.data), &st) == 0 && S_ISFIFO(st.st_mode);
}

bool MakeBackupName(const char* target, char* backup, size_t capacity) {
  const size_t n = std::strlen(target);
  const size_t ext = sizeof kBackupExtension - 1;
  // A backup itself is replaced without one: no "x.bak.bak" chains.
  const bool is_backup = n >= ext && std::strcmp(target + n - ext, kBackupExtension) == 0;
  return CopyName(backup, capacity, target, is_backup ? "" : kBackupExtension);
}

int ZOpenInput(int stream, bool use_defaults, bool report) {
  InputFile& file = g_streams.input[stream].file;
  if (!TerminateFileName()) return ReportSystemError();
  if (use_defaults) {
    const char* name = reinterpret_cast<const char*>(g_file_name.data);
    if (std::strchr(name + DirectoryLength(name), '.') == nullptr) {
      const int32_t extra = static_cast<int32_t>(std::strlen(kDefaultExtension));
      if (g_file_name.length + extra > kFileNameCapacity) {
        errno = ENAMETOOLONG;
        return ReportSystemError();
      }
      std::memcpy(g_file_name.data + g_file_name.length, kDefaultExtension, extra + 1);
      g_file_name.length += extra;
    }
  }
  const char* name = reinterpret_cast<const char*>(g_file_name.data);
  int fd = OpenForReading(name);
  if (fd < 0 && use_defaults && IsMissing(errno)) {
    const char* library = std::getenv("KUV$LIBRARY");
    if (library != nullptr && library[0] != '\0') {
      const bool slash = library[std::strlen(library) - 1] == '/';
      char path[kPathCapacity];
      if (!CopyName(path, sizeof path, library, slash ? "" : "/", name)) return ReportSystemError();
      fd = OpenForReading(path);
    }
  }
  if (fd < 0) {
    if (errno == EINTR) return kInterrupted;
    if (report || !IsMissing(errno)) return ReportSystemError();
    return kFileNotFound;
  }
  file.buffer = static_cast<uint8_t*>(ZAllocate(kInputBufferSize));
  if (file.buffer == nullptr) {
    ::close(fd);
    errno = ENOMEM;
    return ReportSystemError();
  }
  file.fd = fd;
  file.position = 0;
  file.filled = 0;
  struct stat st;
  file.regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  file.identity = file.regular ? IdentityOf(st) : FileIdentity{};
  if (!FollowLinks(name, file.path)) file.path[0] = '\0';
  // An output to this file opened before it was read must compare with
  // the text read, not with the file as it was when the output was opened.
  if (file.regular && file.path[0] != '\0' && stream < kRegisterStream) {
    for (int s = 0; s < kRegisterStream; ++s) {
      OutputStreamFlags& output = g_streams.output[s];
      if (output.open && std::strcmp(output.file.target_name, file.path) == 0) {
        output.file.expected = file.identity;
      }
    }
  }
  return kSuccess;
}

int ZOpenOutput(int stream, bool report, bool backup) {
  OutputFile& out = g_streams.output[stream].file;
  ClearOutput(out);
  if (!TerminateFileName()) return FailWithSystemError(report);
  char path[kPathCapacity];
#ifdef KUV_FUZZ_BUILD
  if (!FuzzNameAllowed(reinterpret_cast<const char*>(g_file_name.data))) {
    return FailWithSystemError(report);
  }
#endif
  if (!FollowLinks(reinterpret_cast<const char*>(g_file_name.data), path)) {
    return FailWithSystemError(report);
  }
  struct stat st;
  const bool exists = ::stat(path, &st) == 0;
  if (!exists && errno != ENOENT) return FailWithSystemError(report);
  if (exists && S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return FailWithSystemError(report);
  }
  if (exists && !S_ISREG(st.st_mode)) {
    // A FIFO or a device is written to directly, never renamed over or deleted.
    // The open of a FIFO waits for a reader: what was typed is shown first.
    ZFlushOutput();
    int fd;
    while ((fd = ::open(path, O_WRONLY | O_CLOEXEC)) < 0 && errno == EINTR) {
      if (OpenInterrupted()) return kInterrupted;
    }
    if (fd < 0) return FailWithSystemError(report);
    StopBlocking(fd);
    (void)CopyName(out.temporary_name, kPathCapacity, path);
    out.fd = fd;
    out.backup = backup;
    return kSuccess;
  }
  if (exists && ::access(path, W_OK) != 0) return FailWithSystemError(report);
  if (exists && backup) {
    if (!MakeBackupName(path, out.backup_name, kPathCapacity)) return FailWithSystemError(report);
    if (LastComponentLength(out.backup_name) > NAME_MAX) {
      errno = ENAMETOOLONG;
      return FailWithSystemError(report);
    }
    // A backup file itself keeps no backup. A symbolic link under the
    // backup name is replaced like any other file there, even one pointing
    // at the file itself.
    struct stat old_backup;
    if (std::strcmp(out.backup_name, path) == 0) {
      out.backup_name[0] = '\0';
    } else if (::lstat(out.backup_name, &old_backup) == 0 && S_ISDIR(old_backup.st_mode)) {
      errno = EISDIR;
      return FailWithSystemError(report);
    }
  }
  MentionLeftoversBeside(path);
  // The new text goes to a temporary file beside the target, so that one
  // rename or link on the same file system puts it in place whole.
  const int fd = CreateTemporaryBeside(path, out.temporary_name);
  if (fd < 0) return FailWithSystemError(report);
  if (exists) {
    // Owner first: a change of owner may clear set-id bits that the mode restores.
    if (::fchown(fd, st.st_uid, st.st_gid) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), st.st_gid);
    (void)::fchmod(fd, st.st_mode & 07777);
    out.expected = IdentityOf(st);
    // The text read from this file is what the output replaces.
    for (int s = 0; s < kRegisterStream; ++s) {
      const InputStreamFlags& input = g_streams.input[s];
      if (input.open && input.file.identity.known && std::strcmp(input.file.path, path) == 0) {
        out.expected = input.file.identity;
      }
    }
  } else {
    (void)::fchmod(fd, NewFileMode());
    out.created = true;
  }
  (void)CopyName(out.target_name, kPathCapacity, path);
  out.fd = fd;
  out.delete_on_kill = true;
  out.regular = true;
  out.backup = backup;
  if (exists && report && !backup) ZDspBf("% Superseding existing file\r\n");
  return kSuccess;
}

void ZCloseInput(int stream) {
  InputStreamFlags& in = g_streams.input[stream];
  if (!in.open) return;
  ZFree(in.file.buffer);
  in.file.buffer = nullptr;
  in.open = false;
  const int fd = in.file.fd;
  in.file.fd = -1;
  if (::close(fd) != 0 && errno != EINTR) {
    ReportSystemError();
    ReportError(Err::UCI);
    ZTerminate(1);
  }
}

int ZCloseOutput(int stream) {
  OutputStreamFlags& stream_flags = g_streams.output[stream];
  if (!stream_flags.open) return kSuccess;
  OutputFile& out = stream_flags.file;
  // A full disk often shows only when the data is flushed. Once a write or
  // a flush has failed, the file lacks text the user has written: it is
  // never put in place, however a later flush goes.
  if (out.regular && out.failure_errno == 0 && SyncFile(out.fd) != 0) {
    out.failure_errno = errno != 0 ? errno : EIO;
    out.whole = false;
  }
  if (out.failure_errno != 0) {
    errno = out.failure_errno;
    ReportSystemError();
    return ReportError(Err::UWL);
  }
  const int fd = out.fd;
  out.fd = -1;
  stream_flags.open = false;
  if (::close(fd) != 0 && errno != EINTR) FailPuttingInPlace(Err::UCO, out.temporary_name);
  if (out.target_name[0] == '\0') {
    ClearOutput(out);
    return kSuccess;
  }
  const bool placed = out.created ? LinkIntoPlace(out.temporary_name, out.target_name)
                                  : SupersedeTarget(out);
  if (!placed) FailPuttingInPlace(Err::UCO, out.temporary_name);
  SyncDirectoryOf(out.target_name);
  ClearOutput(out);
  return kSuccess;
}

void ZCloseDeleteOutput(int stream) {
  OutputStreamFlags& stream_flags = g_streams.output[stream];
  if (!stream_flags.open) return;
  OutputFile& out = stream_flags.file;
  const int fd = out.fd;
  out.fd = -1;
  stream_flags.open = false;
  if (::close(fd) != 0 && errno != EINTR) {
    ReportSystemError();
    ReportError(Err::UCO);
    ZTerminate(1);
  }
  // Already gone is as good as deleted.
  if (out.delete_on_kill && ::unlink(out.temporary_name) != 0 && errno != ENOENT) {
    ReportSystemError();
    ReportErrorWithString(Err::UCD, out.temporary_name);
    ZTerminate(1);
  }
  ClearOutput(out);
}

int ZCopyFile(const char* from, const char* to) {
#ifdef KUV_FUZZ_BUILD
  if (!FuzzNameAllowed(from) || !FuzzNameAllowed(to)) return 1;
#endif
  auto* buffer = static_cast<uint8_t*>(ZAllocate(kCopyChunk));
  if (buffer == nullptr) return 1;
  const int in = OpenForReading(from);
  const int out = in < 0 ? -1 : ::open(to, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (in < 0 || out < 0) {
    if (in >= 0) ::close(in);
    ZFree(buffer);
    return 1;
  }
  bool ok = CopyData(in, out, buffer);
  ::close(in);
  if (::close(out) != 0 && errno != EINTR) ok = false;
  ZFree(buffer);
  if (ok) {
    ::unlink(from);
    return 0;
  }
  ::unlink(to);
  return 1;
}

int ZReadLine(uint8_t* destination, int32_t maximum, int stream, int32_t* count) {
  InputStreamFlags& in = g_streams.input[stream];
  *count = 0;
  if (!in.open) {
    errno = EBADF;
    return ReportSystemError();
  }
  InputFile& file = in.file;
  maximum = std::min(maximum, kLongestLine);
  if (maximum <= 0) return kSuccess;
  // LF and VT end a line and are kept; FF (code 12) ends the page unless
  // the 128 bit of EZ makes it an ordinary character.
  const unsigned last_terminator = (g_flags.ez & 128) ? 11u : 12u;
  int32_t stored = 0;
  for (;;) {
    if (file.position == file.filled) {
      const ssize_t got = RetryRead(file.fd, file.buffer, kInputBufferSize);
      if (got < 0 && errno == EINTR) {
        *count = stored;
        return kInterrupted;
      }
      if (got < 0) return ReportSystemError();
      if (got == 0) {
        *count = stored;
        if (stored == 0) in.end_of_file = -1;
        return kSuccess;
      }
      file.position = 0;
      file.filled = static_cast<int32_t>(got);
    }
    const uint8_t* next = file.buffer + file.position;
    const int32_t available = std::min(file.filled - file.position, maximum - stored);
    const int32_t i = static_cast<int32_t>(FindTerminator(next, next + available, last_terminator) - next);
    if (i < available) {
      const bool form_feed = next[i] == 12;
      const int32_t kept = form_feed ? i : i + 1;
      std::memcpy(destination + stored, next, static_cast<size_t>(kept));
      file.position += i + 1;
      *count = stored + kept;
      if (form_feed) g_flags.form_feed = -1;
      return kSuccess;
    }
    std::memcpy(destination + stored, next, static_cast<size_t>(available));
    file.position += available;
    stored += available;
    if (stored == maximum) {
      *count = stored;
      return kSuccess;
    }
  }
}

int ZCheckEndOfInput(int stream) {
  InputStreamFlags& in = g_streams.input[stream];
  if (!in.open || in.end_of_file || in.file.position < in.file.filled) return kSuccess;
  const ssize_t got = RetryRead(in.file.fd, in.file.buffer, kInputBufferSize);
  if (got < 0) return errno == EINTR ? kInterrupted : ReportSystemError();
  in.file.position = 0;
  in.file.filled = static_cast<int32_t>(got);
  if (got == 0) in.end_of_file = -1;
  return kSuccess;
}

namespace {
// The whole lines at the start of n bytes that a run of line reads takes:
// up to the first form feed (dropped; *form_feed set) or else up to the
// last line end. Returns the bytes kept; *consumed counts the form feed
// too. 0 and 0 when no line ends there.
int64_t WholeLines(const uint8_t* p, int64_t n, bool form_feed_ends_page, int64_t* consumed,
                   bool* form_feed) {
  *form_feed = false;
  if (form_feed_ends_page) {
    const auto* ff = static_cast<const uint8_t*>(std::memchr(p, kFormFeedCode, static_cast<size_t>(n)));
    if (ff != nullptr) {
      *form_feed = true;
      *consumed = ff - p + 1;
      return ff - p;
    }
  }
  const uint8_t* last = FindLastLineEnd(p, p + n);
  *consumed = last == nullptr ? 0 : last - p + 1;
  return *consumed;
}
}  // namespace

int ZReadLines(uint8_t* destination, int64_t room, int32_t floor, int stream, int64_t* count) {
  InputStreamFlags& in = g_streams.input[stream];
  InputFile& file = in.file;
  const bool form_feed_ends_page = (g_flags.ez & 128) == 0;
  const int32_t least = std::max(floor, 1);
  int64_t stored = 0;
  *count = 0;
  g_flags.form_feed = 0;
  while (in.open && !in.end_of_file && room - stored >= least) {
    const int64_t left = room - stored;
    // A read may begin at any offset below reach, so the whole lines that
    // begin there are taken at once: a form feed among them ends the page,
    // and otherwise everything up to the last line end goes in one copy.
    const int64_t reach = left - least + 1;
    int64_t consumed = 0;
    bool form_feed = false;
    if (file.position == file.filled && reach >= kDirectRead) {
      // Nothing is buffered: a block is read where the lines go, and what
      // lies beyond the lines taken is buffered (it fits: the block is no
      // larger than the input block).
      uint8_t* next = destination + stored;
      const ssize_t got =
          RetryRead(file.fd, next, static_cast<size_t>(std::min<int64_t>(reach, kInputBufferSize)));
      if (got < 0) {
        *count = stored;
        return errno == EINTR ? kInterrupted : ReportSystemError();
      }
      if (got > 0) {
        const int64_t kept = WholeLines(next, got, form_feed_ends_page, &consumed, &form_feed);
        std::memcpy(file.buffer, next + consumed, static_cast<size_t>(got - consumed));
        file.position = 0;
        file.filled = static_cast<int32_t>(got - consumed);
        stored += kept;
        if (form_feed) {
          g_flags.form_feed = -1;
          break;
        }
        if (kept > 0) continue;
      }
    } else {
      const int64_t window = std::min<int64_t>(file.filled - file.position, reach);
      if (window > 0) {
        const uint8_t* next = file.buffer + file.position;
        const int64_t kept = WholeLines(next, window, form_feed_ends_page, &consumed, &form_feed);
        std::memcpy(destination + stored, next, static_cast<size_t>(kept));
        file.position += static_cast<int32_t>(consumed);
        stored += kept;
        if (form_feed) {
          g_flags.form_feed = -1;
          break;
        }
        if (kept > 0) continue;
      }
    }
    // No whole line is buffered (or it is too close to the end of the
    // room): one read exactly as the page reading does it.
    int32_t got = 0;
    const int read = ZReadLine(destination + stored,
                               static_cast<int32_t>(std::min<int64_t>(left, kLongestLine)), stream, &got);
    if (read != kSuccess) {
      *count = stored + got;
      return read;
    }
    stored += got;
    if (g_flags.form_feed != 0) break;
  }
  *count = stored;
  return kSuccess;
}

int64_t ZWriteBlock(int fd, std::span<const ByteRun> runs) {
  constexpr size_t kMaxRuns = 16;
  struct iovec vector[kMaxRuns];
  int64_t total = 0;
  size_t next = 0;
  while (next < runs.size()) {
    const size_t window = std::min(runs.size() - next, kMaxRuns);
    size_t count = 0;
    for (size_t i = next; i < next + window; ++i) {
      if (runs[i].size == 0) continue;
      vector[count].iov_base = const_cast<uint8_t*>(runs[i].data);
      vector[count].iov_len = runs[i].size;
      ++count;
    }
    struct iovec* pending = vector;
    while (count > 0) {
      const ssize_t wrote = ::writev(fd, pending, static_cast<int>(count));
      if (wrote < 0) {
        if (errno != EINTR && errno != EAGAIN) return total;
        if (ZWaitUntilReady(fd, true)) continue;
        errno = EINTR;
        return total;
      }
      if (wrote == 0) {
        errno = ENOSPC;
        return total;
      }
      total += wrote;
      size_t left = static_cast<size_t>(wrote);
      while (count > 0 && left >= pending->iov_len) {
        left -= pending->iov_len;
        ++pending;
        --count;
      }
      if (count > 0) {
        pending->iov_base = static_cast<uint8_t*>(pending->iov_base) + left;
        pending->iov_len -= left;
      }
    }
    next += window;
  }
#ifdef KUV_FUZZ_BUILD
  FuzzCountFileBytes(static_cast<uint64_t>(total));
#endif
  return total;
}

int ZWriteText(int stream, std::span<const ByteRun> runs) {
  OutputStreamFlags& stream_flags = g_streams.output[stream];
  OutputFile& out = stream_flags.file;
  int64_t wanted = 0;
  for (const ByteRun& run : runs) wanted += static_cast<int64_t>(run.size);
  int64_t wrote = 0;
  errno = 0;
  // A device or a FIFO may be the terminal itself: what was typed goes first.
  if (stream_flags.open && !out.regular) ZFlushOutput();
  if (!stream_flags.open) {
    errno = EBADF;
  } else if (out.failure_errno != 0) {
    // An output that lost a write takes nothing more: the text stays
    // where it is, and the failure is told again.
    errno = out.failure_errno;
    wrote = -1;
  } else {
    wrote = ZWriteBlock(out.fd, runs);
  }
  if (wrote == wanted) {
    out.written += wrote;
    return kSuccess;
  }
  const int saved = errno != 0 ? errno : EIO;
  if (stream_flags.open && wrote >= 0) {
    // A partial write is cut back, so the file holds whole stretches only.
    const bool cut = !out.regular || (::ftruncate(out.fd, out.written) == 0 &&
                                      ::lseek(out.fd, out.written, SEEK_SET) >= 0);
    if (!cut) out.whole = false;
    // A Ctrl-C that ended a wait for a FIFO, pipe or device to take more
    // leaves the output as it was (what it took stays written); a write
    // that failed makes it refuse every later one.
    if (saved != EINTR || !cut) out.failure_errno = saved;
  }
  if (saved == EINTR) return kInterrupted;
  errno = saved;
  ReportSystemError();
  return ReportError(Err::UWL);
}

int ZWriteText(int stream, const uint8_t* first, const uint8_t* last) {
  const ByteRun run{first, static_cast<size_t>(last - first + 1)};
  return ZWriteText(stream, std::span<const ByteRun>(&run, 1));
}

namespace {
// Links the finished file temporary under base (n = 0) or base.n, the first
// that no file has. False (errno set) when none could be made.
bool LinkUnderFreeName(const char* temporary, const char* base, char* saved) {
  constexpr int kMostNames = 1000;
  for (int n = 0; n < kMostNames; ++n) {
    char number[16] = "";
    if (n > 0) std::snprintf(number, sizeof number, ".%d", n);
    if (!CopyName(saved, kPathCapacity, base, number)) return false;
    if (LastComponentLength(saved) > NAME_MAX) {
      errno = ENAMETOOLONG;
      return false;
    }
    if (LinkIntoPlace(temporary, saved)) {
      SyncDirectoryOf(saved);
      return true;
    }
    if (errno != EEXIST) return false;
  }
  errno = EEXIST;
  return false;
}

constexpr const char kHangupExtension[] = ".hup";
constexpr const char kRecoveryName[] = "kuv.hup";
}  // namespace

bool ZResumeFailedOutput(int stream) {
  OutputFile& out = g_streams.output[stream].file;
  if (!out.whole) return false;
  out.failure_errno = 0;
  return true;
}

int ZCloseOutputBeside(int stream, char* saved) {
  OutputStreamFlags& stream_flags = g_streams.output[stream];
  OutputFile& out = stream_flags.file;
  saved[0] = '\0';
  bool ok = stream_flags.open && out.regular && out.target_name[0] != '\0';
  if (!ok) errno = EBADF;
  if (ok && (out.failure_errno != 0 || SyncFile(out.fd) != 0)) {
    if (out.failure_errno != 0) errno = out.failure_errno;
    ok = false;
  }
  int saved_errno = errno;
  if (stream_flags.open) {
    if (::close(out.fd) != 0 && errno != EINTR && ok) {
      ok = false;
      saved_errno = errno;
    }
    stream_flags.open = false;
  }
  char base[kPathCapacity];
  if (ok && !(CopyName(base, sizeof base, out.target_name, kHangupExtension) &&
              LinkUnderFreeName(out.temporary_name, base, saved))) {
    ok = false;
    saved_errno = errno;
  }
  if (!ok) {
    (void)CopyName(saved, kPathCapacity, out.temporary_name);
    errno = saved_errno;
    ReportSystemError();
  }
  ClearOutput(out);
  return ok ? kSuccess : kFailure;
}

void ZLeaveOutput(int stream, char* saved) {
  OutputStreamFlags& stream_flags = g_streams.output[stream];
  OutputFile& out = stream_flags.file;
  (void)CopyName(saved, kPathCapacity, out.temporary_name);
  if (stream_flags.open) ::close(out.fd);
  stream_flags.open = false;
  ClearOutput(out);
}

int ZWriteRecoveryFile(std::span<const ByteRun> runs, char* saved) {
  int64_t wanted = 0;
  for (const ByteRun& run : runs) wanted += static_cast<int64_t>(run.size);
  const char* home = std::getenv("HOME");
  int failure = 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    char base[kPathCapacity];
    if (attempt == 0) {
      (void)CopyName(base, sizeof base, kRecoveryName);
    } else if (home == nullptr || home[0] != '/' || !CopyName(base, sizeof base, home, "/", kRecoveryName)) {
      break;
    }
    char temporary[kPathCapacity];
    const int fd = CreateTemporaryBeside(base, temporary);
    if (fd < 0) {
      failure = errno;
      continue;
    }
    // The text may be anything the user was editing: no one else reads it.
    (void)::fchmod(fd, 0600);
    bool ok = ZWriteBlock(fd, runs) == wanted && SyncFile(fd) == 0;
    if (::close(fd) != 0 && errno != EINTR) ok = false;
    if (ok && LinkUnderFreeName(temporary, base, saved)) return kSuccess;
    failure = errno != 0 ? errno : EIO;
    ::unlink(temporary);
  }
  errno = failure != 0 ? failure : ENOENT;
  return ReportSystemError();
}

void ZMentionSavedEdits(const char* path) {
  char name[kPathCapacity];
  struct stat st;
  if (path[0] == '\0' || !CopyName(name, sizeof name, path, kHangupExtension) || ::lstat(name, &st) != 0) {
    return;
  }
  char last[kPathCapacity] = "";
  for (int n = 1; n < 1000; ++n) {
    char numbered[kPathCapacity];
    char number[16];
    std::snprintf(number, sizeof number, ".%d", n);
    if (!CopyName(numbered, sizeof numbered, name, number) || ::lstat(numbered, &st) != 0) break;
    (void)CopyName(last, sizeof last, numbered);
  }
  if (last[0] == '\0') {
    TypeNotice("Edits saved at a hangup are in ", name);
  } else {
    TypeNotice("Edits saved at a hangup are in ", name, " to ", last);
  }
}

void ZAbandonInput(int stream) {
  InputStreamFlags& in = g_streams.input[stream];
  if (in.open) {
    ::close(in.file.fd);
    ZFree(in.file.buffer);
  }
  in.open = false;
  in.file.fd = -1;
  in.file.buffer = nullptr;
  in.file.position = 0;
  in.file.filled = 0;
  in.file.regular = false;
  in.file.identity = FileIdentity{};
  in.file.path[0] = '\0';
}

void ZAbandonOutput(int stream) {
  OutputStreamFlags& stream_flags = g_streams.output[stream];
  OutputFile& out = stream_flags.file;
  if (stream_flags.open) {
    ::close(out.fd);
    if (out.delete_on_kill) ::unlink(out.temporary_name);
  }
  stream_flags.open = false;
  ClearOutput(out);
}
