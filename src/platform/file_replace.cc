// The replacement protocol: putting a finished output in place (a new
// file linked, an old one superseded with or without a backup), deleting
// an unfinished one, and saving the work beside its file at a hangup.
#include "platform/file_io.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/console.h"
#include "platform/file_internal.h"
#include "platform/memory.h"
#include "platform/test_hooks.h"

using namespace file_layer;

namespace {

constexpr size_t kCopyChunk = 4096;  // the copy fallback's transfer size

int SyncFile(int fd) {
  if (const int fault = FsyncFaultDue(); fault != 0) {
    errno = fault;
    return -1;
  }
  for (;;) {
    if (::fsync(fd) == 0) return 0;
    if (errno != EINTR) return -1;
  }
}

int RenameFile(const char* from, const char* to) {
  if (const int fault = RenameFaultDue(); fault != 0) {
    errno = fault;
    return -1;
  }
  return ::rename(from, to);
}

int LinkFile(const char* from, const char* to) {
  if (const int fault = LinkFaultDue(); fault != 0) {
    errno = fault;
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
      if (errno != EPERM && errno != EMLINK && errno != EOPNOTSUPP && errno != ENOTSUP && errno != EXDEV) {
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
    // The copy is as private as the old file, ACL included.
    AttributeLoss ignored{};
    CopyFileAttributes(target, fresh, &ignored);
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

// Copies the bytes from begin up to end of one descriptor into the same
// places of another; false (errno set) when they could not all be.
bool CopyRange(int from, int to, int64_t begin, int64_t end, uint8_t* buffer) {
  for (int64_t at = begin; at < end;) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(end - at, kCopyChunk));
    const ssize_t got = ::pread(from, buffer, want, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got == 0) errno = EIO;  // the temporary file is shorter than it was
      return false;
    }
    for (ssize_t done = 0; done < got;) {
      const ssize_t put =
          ::pwrite(to, buffer + done, static_cast<size_t>(got - done), static_cast<off_t>(at + done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        if (put == 0) errno = ENOSPC;
        return false;
      }
      done += put;
    }
    at += got;
    if (CopyKillDue()) ::raise(SIGKILL);
  }
  return true;
}

// Makes the open file fd, of old_size bytes, hold new_size bytes before any
// of its old bytes is written over, so that a full disk or a size limit
// leaves it as it was. fallocate sets the room aside; where the file
// system cannot (ext2, some network file systems), the part of the new
// text past the old end is written there and flushed, which overwrites
// nothing. 0, or the errno why there is no room (the file is then cut back
// to its old size). *extension_written tells that the bytes from old_size
// on hold the new text already.
int ReserveRoom(int fd, int from, int64_t old_size, int64_t new_size, uint8_t* buffer,
                bool* extension_written) {
  *extension_written = false;
  if (new_size <= old_size) return 0;
  int fault = FallocateFaultDue();
  if (fault == 0) {
    if (::fallocate(fd, 0, 0, static_cast<off_t>(new_size)) == 0) return 0;
    fault = errno;
  }
  if (fault == EOPNOTSUPP || fault == ENOSYS) {
    if (CopyRange(from, fd, old_size, new_size, buffer) && SyncFile(fd) == 0) {
      *extension_written = true;
      return 0;
    }
    fault = errno != 0 ? errno : EIO;
  }
  (void)::ftruncate(fd, static_cast<off_t>(old_size));
  (void)SyncFile(fd);
  return fault;
}

// What a copy into the existing file came to.
enum class InPlace : int8_t {
  kCopied,     // the file holds the new text; the temporary file is deleted
  kNoRoom,     // the file could not get room for it and is as it was (errno)
  kUnchanged,  // nothing was written into the file (errno)
  kDamaged,    // the copy failed part-way: the file may hold parts of both texts (errno)
};

// Copies the finished temporary file of out into the file at its target,
// which keeps its inode (its other names, its owner, mode, ACL and
// attributes), and deletes the temporary file once the copy is whole and
// on the disk. While the copy runs the temporary file is named with
// kCopyInPlaceTail (kCopyInPlaceBackupTail when backup_kept), so that if
// the editor is killed meanwhile the next one to open the file can tell
// that it may be damaged and where both texts are; out.temporary_name
// follows the name.
InPlace CopyIntoPlace(OutputFile& out, bool backup_kept) {
  const char* target = out.target_name;
  auto* buffer = static_cast<uint8_t*>(ZAllocate(kCopyChunk));
  if (buffer == nullptr) {
    errno = ENOMEM;
    return InPlace::kUnchanged;
  }
  const int from = ::open(out.temporary_name, O_RDONLY | O_CLOEXEC);
  const int fd = from < 0 ? -1 : ::open(target, O_WRONLY | O_CLOEXEC);
  struct stat fresh, old;
  char plain[kPathCapacity], marked[kPathCapacity];
  (void)CopyName(plain, sizeof plain, out.temporary_name);
  InPlace result = InPlace::kUnchanged;
  if (fd >= 0 && ::fstat(from, &fresh) == 0 && ::fstat(fd, &old) == 0 &&
      TaggedNameBeside(target, backup_kept ? kCopyInPlaceBackupTail : kCopyInPlaceTail, marked) &&
      ::rename(plain, marked) == 0) {
    (void)CopyName(out.temporary_name, kPathCapacity, marked);
    // The mark reaches the disk before the first byte of the file is written over.
    SyncDirectoryOf(marked);
    bool extension_written = false;
    if (const int no_room = ReserveRoom(fd, from, old.st_size, fresh.st_size, buffer, &extension_written);
        no_room != 0) {
      if (::rename(marked, plain) == 0) (void)CopyName(out.temporary_name, kPathCapacity, plain);
      // The cut-back is the editor's own: the file keeps its times, and
      // the next try does not take it for a file another program changed.
      const struct timespec times[2] = {old.st_atim, old.st_mtim};
      (void)::futimens(fd, times);
      struct stat now;
      if (out.expected.known && SameIdentity(IdentityOf(old), out.expected) && ::fstat(fd, &now) == 0) {
        out.expected = IdentityOf(now);
      }
      errno = no_room;
      result = InPlace::kNoRoom;
    } else {
      // A shorter text is cut to its size only once it is all in.
      const int64_t copy_end = extension_written ? old.st_size : fresh.st_size;
      const bool ok = CopyRange(from, fd, 0, copy_end, buffer) &&
                      (fresh.st_size >= old.st_size || ::ftruncate(fd, fresh.st_size) == 0) &&
                      SyncFile(fd) == 0;
      result = ok ? InPlace::kCopied : InPlace::kDamaged;
    }
  }
  int saved = errno;
  if (fd >= 0 && ::close(fd) != 0 && errno != EINTR && result == InPlace::kCopied) {
    result = InPlace::kDamaged;
    saved = errno;
  }
  if (from >= 0) ::close(from);
  ZFree(buffer);
  if (result == InPlace::kCopied) ::unlink(out.temporary_name);
  errno = saved;
  return result;
}

// The file at target is to be overwritten rather than replaced: it has
// other hard links, or the new file could not be given its owner and group
// (a user saving another user's file that the user may write), so that
// replacing it would give it to someone else.
bool MustCopyInPlace(const OutputFile& out, const struct stat& now) {
  if (now.st_nlink > 1) return true;
  struct stat fresh;
  if (::stat(out.temporary_name, &fresh) != 0) return false;
  if (fresh.st_uid == now.st_uid && fresh.st_gid == now.st_gid) return false;
  return !GiveOwner(out.temporary_name, now);
}

// Gives the finished temporary file the name target without ever replacing
// a file of that name (EEXIST then): one that appeared since the output
// was opened belongs to someone else.
bool LinkIntoPlace(const char* temporary, const char* target) {
  if (RenameFaultIsNext()) {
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

// Supersedes the file at out.target_name with the finished temporary file.
// The old file goes to the backup name with a backup; one that another
// program changed since it was read is kept there (or under NAME.bak)
// even without, and found->foreign says so. The new file gets the old one's
// owner, mode, ACL and extended attributes (found->lost names what it could
// not be given). A file that must keep its inode (MustCopyInPlace), or one
// that cannot be renamed over (a mount point of its own), gets the new
// text copied in; its backup is then a copy of its own. kCopied when the
// new text is in place; otherwise errno tells why.
InPlace SupersedeTarget(OutputFile& out, CloseFindings* found) {
  const char* target = out.target_name;
  struct stat now;
  const bool exists = ::stat(target, &now) == 0;
  if (!exists && errno != ENOENT) return InPlace::kUnchanged;
  if (!exists && out.expected.known) {
    // Another program deleted the file: it is made anew, never over one
    // that appears meanwhile, and told only once it is.
    if (!LinkIntoPlace(out.temporary_name, target)) return InPlace::kUnchanged;
    found->foreign.kind = ForeignChange::kDeleted;
    (void)CopyName(found->foreign.file, sizeof found->foreign.file, target);
    return InPlace::kCopied;
  }
  const bool changed = exists && out.expected.known && !SameIdentity(IdentityOf(now), out.expected);
  char kept[kPathCapacity];
  kept[0] = '\0';
  if (out.backup && out.backup_name[0] != '\0') {
    (void)CopyName(kept, sizeof kept, out.backup_name);
  } else if (changed && !KeptVersionName(target, kept, sizeof kept)) {
    return InPlace::kUnchanged;
  }
  const bool in_place = exists && MustCopyInPlace(out, now);
  bool linked = false;
  if (exists && kept[0] != '\0') {
    if (!KeepBackup(target, kept, !in_place, &linked)) return InPlace::kUnchanged;
    // The backup name may have been one of the other links.
    if (now.st_nlink > 1 && ::stat(target, &now) != 0) return InPlace::kUnchanged;
  }
  const bool backup_kept = exists && kept[0] != '\0';
  InPlace result = InPlace::kCopied;
  if (in_place) {
    result = CopyIntoPlace(out, backup_kept);
  } else {
    if (exists) {
      CopyFileAttributes(target, out.temporary_name, &found->lost);
      if (found->lost.count > 0) (void)CopyName(found->lost.file, sizeof found->lost.file, target);
    }
    if (RenameFile(out.temporary_name, target) != 0) {
      // A rename that cannot cross (target is a mount point of its own)
      // copies the text in; a backup that is a hard link of the target is
      // first made a copy of its own, or the text would go into it too.
      if (errno != EXDEV && errno != EBUSY) return InPlace::kUnchanged;
      found->lost = AttributeLoss{};
      if (linked && !KeepBackup(target, kept, false, &linked)) return InPlace::kUnchanged;
      result = CopyIntoPlace(out, backup_kept);
    }
  }
  if (result == InPlace::kCopied && changed) {
    found->foreign.kind = ForeignChange::kChanged;
    (void)CopyName(found->foreign.file, sizeof found->foreign.file, target);
    (void)CopyName(found->foreign.kept, sizeof found->foreign.kept, kept);
  }
  return result;
}

// The editor itself has just put a new text at path: the inputs read from
// it and the outputs that will replace it compare with the file as it is
// now, so that a later save does not take the editor's own change for
// another program's.
void NoteOwnChange(const char* path) {
  struct stat st;
  if (::stat(path, &st) != 0) return;
  const FileIdentity now = IdentityOf(st);
  for (InputFile& input : g_input_files) {
    if (input.fd >= 0 && input.replaced_by_output && input.identity.known &&
        std::strcmp(input.path, path) == 0) {
      input.identity = now;
    }
  }
  for (OutputFile& output : g_output_files) {
    if (output.fd >= 0 && output.expected.known && std::strcmp(output.target_name, path) == 0) {
      output.expected = now;
    }
  }
}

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

// Whether the output's temporary name still names its open file: another
// program (a cleaner, an "rm .*") may have removed or replaced it.
bool TemporaryStillNamed(const OutputFile& out) {
  struct stat open_file, named;
  if (::fstat(out.fd, &open_file) != 0) return true;  // nothing better can be known
  if (::stat(out.temporary_name, &named) != 0) return false;
  return open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}

// Copies the first count bytes of the open file from into to.
bool CopyWritten(int from, int to, int64_t count) {
  auto* buffer = static_cast<uint8_t*>(ZAllocate(kCopyChunk));
  if (buffer == nullptr) {
    errno = ENOMEM;
    return false;
  }
  bool ok = true;
  for (int64_t at = 0; ok && at < count;) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(count - at, kCopyChunk));
    const ssize_t got = ::pread(from, buffer, want, static_cast<off_t>(at));
    if (got <= 0) {
      if (got < 0 && errno == EINTR) continue;
      if (got == 0) errno = EIO;  // the file is shorter than what was written
      ok = false;
      break;
    }
    const ByteRun run{buffer, static_cast<size_t>(got)};
    if (ZWriteBlock(to, std::span<const ByteRun>(&run, 1)) != got) ok = false;
    at += got;
  }
  const int saved = errno;
  ZFree(buffer);
  errno = saved;
  return ok;
}

// Writes the output's text anew into a fresh temporary file beside its
// target, from the file the editor holds open, and makes that the file
// written: after a failed flush (the blocks may never reach the disk, and
// a second flush of the same file may not tell) or when another program
// removed the temporary name. The old temporary name is deleted when it
// still names the old file. False (errno set) when it could not be done;
// the output is then as it was.
bool RebuildOutput(OutputFile& out) {
  char fresh[kPathCapacity];
  const int fd = CreateTemporaryBeside(out.target_name, fresh);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(out.fd, &st) == 0) {
    if (::fchown(fd, st.st_uid, st.st_gid) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), st.st_gid);
    (void)::fchmod(fd, st.st_mode & 07777);
  }
  // A file to be superseded lends its ACL at once, so the text is never
  // open to more users than the old one was.
  AttributeLoss ignored{};
  if (!out.created) CopyFileAttributes(out.target_name, fresh, &ignored);
  if (!CopyWritten(out.fd, fd, out.written)) {
    const int saved = errno;
    ::close(fd);
    ::unlink(fresh);
    errno = saved;
    return false;
  }
  if (TemporaryStillNamed(out)) ::unlink(out.temporary_name);
  ::close(out.fd);
  out.fd = fd;
  (void)CopyName(out.temporary_name, kPathCapacity, fresh);
  out.unsynced = false;
  return true;
}

// Writes the pieces, or with from the text of that open output, to a new
// file "kuv.hup" as ZWriteRecoveryFile describes.
FileStatus WriteRecovery(std::span<const ByteRun> runs, const OutputFile* from, char* saved);

// Puts the finished output in place: a new file linked, an old one superseded.
InPlace PlaceOutput(OutputFile& out, CloseFindings* found) {
  if (!out.created) return SupersedeTarget(out, found);
  return LinkIntoPlace(out.temporary_name, out.target_name) ? InPlace::kCopied : InPlace::kUnchanged;
}

constexpr const char kHangupExtension[] = ".hup";
// A long name's ".hup" leaves room for the numbers of LinkUnderFreeName (".999").
constexpr size_t kHangupNumberRoom = 4;
constexpr const char kRecoveryName[] = "kuv.hup";

}  // namespace

CloseStatus ZCloseOutput(int stream, CloseFindings* found) {
  OutputFile& out = g_output_files[stream];
  *found = CloseFindings{};
  if (out.fd < 0) return CloseStatus::kClosed;
  // An output that lost a write or a flush is put in place only once it
  // has been resumed: it lacks text the user has written.
  if (out.failure_errno != 0) {
    errno = out.failure_errno;
    return CloseStatus::kWriteFailed;
  }
  if (out.regular) {
    // A temporary file removed by another program lives on while the
    // editor holds it open: its text goes into a fresh one.
    if (!TemporaryStillNamed(out) && !RebuildOutput(out)) {
      out.failure_errno = errno != 0 ? errno : EIO;
      out.unsynced = true;
      return CloseStatus::kWriteFailed;
    }
    // A full disk often shows only when the data is flushed. The blocks
    // that did not reach the disk are written anew, into a fresh file,
    // before the output is tried again.
    if (SyncFile(out.fd) != 0) {
      out.failure_errno = errno != 0 ? errno : EIO;
      out.unsynced = true;
      return CloseStatus::kWriteFailed;
    }
  }
  if (out.target_name[0] == '\0') {
    const int fd = out.fd;
    out = OutputFile{};
    if (::close(fd) != 0 && errno != EINTR) return CloseStatus::kNotPlaced;
    return CloseStatus::kClosed;
  }
  // The file stays open until it is in place: a temporary name removed at
  // the last moment is made again from it, once.
  InPlace placed = PlaceOutput(out, found);
  if (placed == InPlace::kUnchanged && !TemporaryStillNamed(out)) {
    const int saved = errno;
    if (RebuildOutput(out) && SyncFile(out.fd) == 0) {
      placed = PlaceOutput(out, found);
    } else {
      out.failure_errno = errno != 0 ? errno : saved;
      out.unsynced = true;
      return CloseStatus::kWriteFailed;
    }
  }
  if (placed == InPlace::kNoRoom) {
    // As a full disk during a write: the output stays open with its whole
    // text, the old file as it was, and a later close tries again.
    out.failure_errno = errno != 0 ? errno : ENOSPC;
    out.room_wanted = true;
    return CloseStatus::kWriteFailed;
  }
  // From here on the record keeps temporary_name after a failure, for the
  // caller to tell where the text is.
  ::close(out.fd);
  out.fd = -1;
  if (placed != InPlace::kCopied) return CloseStatus::kNotPlaced;
  SyncDirectoryOf(out.target_name);
  NoteOwnChange(out.target_name);
  out = OutputFile{};
  return CloseStatus::kClosed;
}

CloseStatus ZCloseDeleteOutput(int stream) {
  OutputFile& out = g_output_files[stream];
  if (out.fd < 0) return CloseStatus::kClosed;
  const int fd = out.fd;
  out.fd = -1;
  if (::close(fd) != 0 && errno != EINTR) return CloseStatus::kNotClosed;
  // Already gone is as good as deleted.
  if (out.delete_on_kill && ::unlink(out.temporary_name) != 0 && errno != ENOENT) {
    return CloseStatus::kNotDeleted;
  }
  out = OutputFile{};
  return CloseStatus::kClosed;
}

ResumeStatus ZResumeFailedOutput(int stream) {
  OutputFile& out = g_output_files[stream];
  if (out.fd < 0 || out.failure_errno == 0) return ResumeStatus::kResumed;
  if (!out.whole) {
    errno = out.failure_errno;
    return ResumeStatus::kRefused;
  }
  if (out.regular && (out.unsynced || !TemporaryStillNamed(out)) && !RebuildOutput(out)) {
    return ResumeStatus::kFailed;
  }
  out.failure_errno = 0;
  out.room_wanted = false;
  return ResumeStatus::kResumed;
}

FileStatus ZCloseOutputBeside(int stream, char* saved) {
  OutputFile& out = g_output_files[stream];
  saved[0] = '\0';
  const bool open = out.fd >= 0;
  bool ok = open && out.regular && out.target_name[0] != '\0';
  if (!ok) errno = EBADF;
  if (ok && out.failure_errno != 0) {
    errno = out.failure_errno;
    ok = false;
  }
  // A temporary name another program removed is made again, or failing
  // that the text goes to kuv.hup: the file held open is its only copy.
  bool named = !ok || TemporaryStillNamed(out);
  if (ok && !named) {
    named = RebuildOutput(out);
    if (!named) {
      ok = WriteRecovery({}, &out, saved) == FileStatus::kDone;
      const int saved_errno = errno;
      ::close(out.fd);
      out = OutputFile{};
      errno = saved_errno;
      return ok ? FileStatus::kDone : FileStatus::kFailed;
    }
  }
  if (ok && SyncFile(out.fd) != 0) ok = false;
  int saved_errno = errno;
  if (open) {
    if (::close(out.fd) != 0 && errno != EINTR && ok) {
      ok = false;
      saved_errno = errno;
    }
    out.fd = -1;
  }
  char base[kPathCapacity];
  if (ok && !(NameWithExtension(out.target_name, kHangupExtension, kHangupNumberRoom, base, sizeof base) &&
              LinkUnderFreeName(out.temporary_name, base, saved))) {
    ok = false;
    saved_errno = errno;
  }
  // The text stays under the temporary name, when it has one and holds any.
  if (!ok && named && out.delete_on_kill) {
    if (out.written > 0) {
      (void)CopyName(saved, kPathCapacity, out.temporary_name);
    } else {
      ::unlink(out.temporary_name);
      saved[0] = '\0';
    }
  }
  out = OutputFile{};
  if (!ok) errno = saved_errno;
  return ok ? FileStatus::kDone : FileStatus::kFailed;
}

void ZLeaveOutput(int stream, char* saved) {
  OutputFile& out = g_output_files[stream];
  saved[0] = '\0';
  if (out.fd >= 0 && out.regular && out.delete_on_kill) {
    if (out.written == 0) {
      ::unlink(out.temporary_name);  // it holds nothing worth a name
    } else if (TemporaryStillNamed(out) || RebuildOutput(out)) {
      (void)CopyName(saved, kPathCapacity, out.temporary_name);
    } else if (WriteRecovery({}, &out, saved) != FileStatus::kDone) {
      saved[0] = '\0';
    }
  }
  if (out.fd >= 0) ::close(out.fd);
  out = OutputFile{};
}

namespace {

FileStatus WriteRecovery(std::span<const ByteRun> runs, const OutputFile* from, char* saved) {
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
    bool ok =
        (from != nullptr ? CopyWritten(from->fd, fd, from->written) : ZWriteBlock(fd, runs) == wanted) &&
        SyncFile(fd) == 0;
    if (::close(fd) != 0 && errno != EINTR) ok = false;
    if (ok && LinkUnderFreeName(temporary, base, saved)) return FileStatus::kDone;
    failure = errno != 0 ? errno : EIO;
    ::unlink(temporary);
  }
  saved[0] = '\0';
  errno = failure != 0 ? failure : ENOENT;
  return FileStatus::kFailed;
}

}  // namespace

FileStatus ZWriteRecoveryFile(std::span<const ByteRun> runs, char* saved) {
  return WriteRecovery(runs, nullptr, saved);
}

namespace {
// Whether a file could be one a hangup save of this user's editor wrote:
// a regular file (not a symbolic link) that this user owns.
bool SavedByThisUser(const char* name) {
  struct stat st;
  return ::lstat(name, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
}
}  // namespace

bool ZFindSavedEdits(const char* path, SavedEdits* found) {
  found->earliest[0] = '\0';
  found->last[0] = '\0';
  char name[kPathCapacity];
  if (path[0] == '\0' || !NameWithExtension(path, kHangupExtension, kHangupNumberRoom, name, sizeof name)) {
    return false;
  }
  // The numbered names go on from the first one taken, whoever holds it.
  struct stat st;
  const bool first = SavedByThisUser(name);
  if (!first && ::lstat(name, &st) != 0) return false;
  char* earliest = found->earliest;
  char* last = found->last;
  if (first) (void)CopyName(earliest, kPathCapacity, name);
  for (int n = 1; n < 1000; ++n) {
    char numbered[kPathCapacity];
    char number[16];
    std::snprintf(number, sizeof number, ".%d", n);
    if (!CopyName(numbered, sizeof numbered, name, number) || ::lstat(numbered, &st) != 0) break;
    if (!SavedByThisUser(numbered)) continue;
    if (earliest[0] == '\0') {
      (void)CopyName(earliest, kPathCapacity, numbered);
    } else {
      (void)CopyName(last, kPathCapacity, numbered);
    }
  }
  return earliest[0] != '\0';
}

void ZAbandonOutput(int stream) {
  OutputFile& out = g_output_files[stream];
  if (out.fd >= 0) {
    ::close(out.fd);
    if (out.delete_on_kill) ::unlink(out.temporary_name);
  }
  out = OutputFile{};
}

bool ZOutputMatchesTarget(int stream) {
  const OutputFile& out = g_output_files[stream];
  if (out.fd < 0 || !out.regular || out.created || out.target_name[0] == '\0' || out.failure_errno != 0) {
    return false;
  }
  struct stat target, written;
  if (::stat(out.target_name, &target) != 0 || !S_ISREG(target.st_mode) || ::fstat(out.fd, &written) != 0 ||
      target.st_size != written.st_size || target.st_size != out.written) {
    return false;
  }
  const int in = OpenForReading(out.target_name);
  if (in < 0) return false;
  // Two blocks of one allocation: the target's bytes and the output's.
  constexpr size_t kCompareChunk = 65536;
  auto* buffer = static_cast<uint8_t*>(ZAllocate(2 * kCompareChunk));
  bool same = buffer != nullptr;
  for (int64_t at = 0; same && at < target.st_size;) {
    const ssize_t got = ::pread(in, buffer, kCompareChunk, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      same = false;
      break;
    }
    ssize_t mine = 0;
    while (mine < got) {
      const ssize_t n = ::pread(out.fd, buffer + kCompareChunk + mine, static_cast<size_t>(got - mine),
                                static_cast<off_t>(at + mine));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      mine += n;
    }
    same = mine == got && std::memcmp(buffer, buffer + kCompareChunk, static_cast<size_t>(got)) == 0;
    at += got;
  }
  ZFree(buffer);
  ::close(in);
  return same;
}
