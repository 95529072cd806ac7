// The writer: stretches of memory written to a descriptor or an output
// stream, a failed write cut back to the last whole stretch.
#include "platform/file_io.h"

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/console.h"
#include "platform/file_internal.h"
#include "platform/test_hooks.h"

using namespace file_layer;

namespace {
// Cuts a regular output back to size bytes, with the write position there.
bool CutBack(int fd, int64_t size) {
  if (const int fault = TruncateFaultDue(); fault != 0) {
    errno = fault;
    return false;
  }
  return ::ftruncate(fd, size) == 0 && ::lseek(fd, size, SEEK_SET) >= 0;
}
}  // namespace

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
  FuzzCountFileBytes(static_cast<uint64_t>(total));
  return total;
}

FileStatus ZWriteText(int stream, std::span<const ByteRun> runs) {
  OutputFile& out = g_output_files[stream];
  const bool open = out.fd >= 0;
  int64_t wanted = 0;
  for (const ByteRun& run : runs) wanted += static_cast<int64_t>(run.size);
  int64_t wrote = 0;
  errno = 0;
  // A device or a FIFO may be the terminal itself: what was typed goes first.
  if (open && !out.regular) ZFlushOutput();
  if (!open) {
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
    return FileStatus::kDone;
  }
  const int saved = errno != 0 ? errno : EIO;
  if (open && wrote >= 0) {
    // A partial write is cut back, so the file holds whole stretches only.
    const bool cut = !out.regular || CutBack(out.fd, out.written);
    // Bytes that a FIFO, pipe or device took cannot be taken back.
    if (!cut || (!out.regular && wrote > 0 && saved != EINTR)) out.whole = false;
    // A Ctrl-C that ended a wait for a FIFO, pipe or device to take more
    // leaves the output as it was (what it took stays written); a write
    // that failed makes it refuse later ones until ZResumeFailedOutput.
    if (saved != EINTR || !cut) out.failure_errno = saved;
    // What a FIFO, pipe or device took is the reader's: it counts as written.
    if (saved == EINTR && !out.regular) out.written += wrote;
  }
  errno = saved;
  return saved == EINTR ? FileStatus::kInterrupted : FileStatus::kFailed;
}

bool ZCutBackOutput(int stream, int64_t size) {
  OutputFile& out = g_output_files[stream];
  if (out.fd < 0 || !out.regular || size > out.written) return false;
  if (!CutBack(out.fd, size)) {
    out.whole = false;
    return false;
  }
  out.written = size;
  return true;
}
