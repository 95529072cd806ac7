/*
 * Works on raw descriptors. The read opens the file first and then checks type and owner on the
 * descriptor, so the file checked is the file read. The replacement fills a temporary file and
 * renames it only after the write, mode change and close have succeeded. Both save errno before
 * cleanup calls, which could overwrite it.
 */
#include "platform/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/file_internal.h"

PrivateRead ZReadPrivateFile(const char* path, std::span<uint8_t> into, size_t* got, bool* cut) {
  *got = 0;
  *cut = false;
  // No waiting for a FIFO's writer: only a regular file is read.
  const int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return PrivateRead::kMissing;
    // With O_NOFOLLOW, a symbolic link as the last component makes open fail with ELOOP.
    return errno == ELOOP ? PrivateRead::kUnsafe : PrivateRead::kFailed;
  }
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return PrivateRead::kFailed;
  }
  if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
    ::close(fd);
    return PrivateRead::kUnsafe;
  }
  // The newest part of a file that grew past the buffer is what counts.
  off_t from = 0;
  if (static_cast<uint64_t>(info.st_size) > into.size()) {
    // A 10-byte file and a 4-byte buffer give from = 6, so bytes 6 to 9 are read.
    from = info.st_size - static_cast<off_t>(into.size());
    *cut = true;
  }
  size_t filled = 0;
  while (filled < into.size()) {
    const ssize_t n =
        ::pread(fd, into.data() + filled, into.size() - filled, from + static_cast<off_t>(filled));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int saved = errno;
      ::close(fd);
      errno = saved;
      return PrivateRead::kFailed;
    }
    // The file shrank after fstat; *got then reports fewer bytes.
    if (n == 0) break;
    filled += static_cast<size_t>(n);
  }
  ::close(fd);
  *got = filled;
  return PrivateRead::kRead;
}

bool ZReplacePrivateFile(const char* path, std::span<const ByteRun> runs) {
  char temporary[kPathCapacity];
  const int fd = file_layer::CreateTemporaryBeside(path, temporary);
  if (fd < 0) return false;
  int64_t wanted = 0;
  for (const ByteRun& run : runs) wanted += static_cast<int64_t>(run.size);
  // mkostemp made it 0600 already; said again, it does not hang on the umask.
  bool ok = ::fchmod(fd, 0600) == 0 && ZWriteBlock(fd, runs) == wanted;
  int saved = errno;
  // A close failure counts only when nothing failed earlier, so the first errno survives.
  if (::close(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (ok && ::rename(temporary, path) != 0) {
    ok = false;
    saved = errno;
  }
  if (!ok) {
    ::unlink(temporary);
    errno = saved;
  }
  return ok;
}
