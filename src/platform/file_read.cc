// The line reader: lines of an input stream through its read-ahead block,
// one at a time or as many whole lines as fit at once.
#include "platform/file_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/characters.h"
#include "platform/console.h"
#include "platform/file_internal.h"
#include "platform/test_hooks.h"

using namespace file_layer;

namespace {

constexpr int32_t kLongestLine = 32767;  // a longer line comes in pieces
constexpr int64_t kDirectRead = 4096;    // least block worth reading straight into the text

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

// The whole lines at the start of n bytes that a run of line reads takes:
// up to the first form feed (dropped; *form_feed set) or else up to the
// last line end. Returns the bytes kept; *consumed counts the form feed
// too. 0 and 0 when no line ends there.
int64_t WholeLines(const uint8_t* p, int64_t n, bool form_feed_ends_page, int64_t* consumed,
                   bool* form_feed) {
  *form_feed = false;
  if (form_feed_ends_page) {
    const auto* ff = static_cast<const uint8_t*>(std::memchr(p, kFormFeed, static_cast<size_t>(n)));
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

namespace file_layer {

// -1 with errno EINTR only when a Ctrl-C ended a wait for input.
ssize_t RetryRead(int fd, uint8_t* data, size_t n) {
  // The input may be the terminal, or the file standard output goes to:
  // what was typed must be there first.
  ZFlushOutput();
  for (;;) {
    const ssize_t got = ::read(fd, data, n);
    if (got > 0) FuzzCountFileBytes(static_cast<uint64_t>(got));
    if (got >= 0 || (errno != EINTR && errno != EAGAIN)) return got;
    if (!ZWaitUntilReady(fd, false)) {
      errno = EINTR;
      return -1;
    }
  }
}

}  // namespace file_layer

FileStatus ZReadLine(uint8_t* destination, int32_t maximum, int stream, bool form_feed_ends_page,
                     ReadResult* result) {
  InputFile& file = g_input_files[stream];
  *result = ReadResult{};
  if (file.fd < 0) {
    errno = EBADF;
    return FileStatus::kFailed;
  }
  maximum = std::min(maximum, kLongestLine);
  if (maximum <= 0) return FileStatus::kDone;
  // LF and VT end a line and are kept; FF (code 12) ends the page unless
  // the caller makes it an ordinary character.
  const unsigned last_terminator = form_feed_ends_page ? 12u : 11u;
  int32_t stored = 0;
  for (;;) {
    if (file.position == file.filled) {
      const ssize_t got = RetryRead(file.fd, file.buffer, kInputBufferSize);
      if (got < 0 && errno == EINTR) {
        result->count = stored;
        return FileStatus::kInterrupted;
      }
      if (got < 0) return FileStatus::kFailed;
      if (got == 0) {
        result->count = stored;
        if (stored == 0) {
          file.at_end = true;
          result->end_of_file = true;
        }
        return FileStatus::kDone;
      }
      file.position = 0;
      file.filled = static_cast<int32_t>(got);
    }
    const uint8_t* next = file.buffer + file.position;
    const int32_t available = std::min(file.filled - file.position, maximum - stored);
    const int32_t i = static_cast<int32_t>(FindTerminator(next, next + available, last_terminator) - next);
    if (i < available) {
      const bool form_feed = next[i] == kFormFeed;
      const int32_t kept = form_feed ? i : i + 1;
      std::memcpy(destination + stored, next, static_cast<size_t>(kept));
      file.position += i + 1;
      result->count = stored + kept;
      result->form_feed = form_feed;
      return FileStatus::kDone;
    }
    std::memcpy(destination + stored, next, static_cast<size_t>(available));
    file.position += available;
    stored += available;
    if (stored == maximum) {
      result->count = stored;
      return FileStatus::kDone;
    }
  }
}

FileStatus ZCheckEndOfInput(int stream, bool* at_end) {
  InputFile& file = g_input_files[stream];
  *at_end = file.fd >= 0 && file.at_end;
  if (file.fd < 0 || file.at_end || file.position < file.filled) return FileStatus::kDone;
  const ssize_t got = RetryRead(file.fd, file.buffer, kInputBufferSize);
  if (got < 0) return errno == EINTR ? FileStatus::kInterrupted : FileStatus::kFailed;
  file.position = 0;
  file.filled = static_cast<int32_t>(got);
  if (got == 0) file.at_end = *at_end = true;
  return FileStatus::kDone;
}

FileStatus ZReadLines(uint8_t* destination, int64_t room, int32_t floor, int stream, bool form_feed_ends_page,
                      ReadResult* result) {
  InputFile& file = g_input_files[stream];
  const int32_t least = std::max(floor, 1);
  int64_t stored = 0;
  *result = ReadResult{};
  while (file.fd >= 0 && !file.at_end && room - stored >= least) {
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
        result->count = stored;
        return errno == EINTR ? FileStatus::kInterrupted : FileStatus::kFailed;
      }
      if (got > 0) {
        const int64_t kept = WholeLines(next, got, form_feed_ends_page, &consumed, &form_feed);
        std::memcpy(file.buffer, next + consumed, static_cast<size_t>(got - consumed));
        file.position = 0;
        file.filled = static_cast<int32_t>(got - consumed);
        stored += kept;
        if (form_feed) {
          result->form_feed = true;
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
          result->form_feed = true;
          break;
        }
        if (kept > 0) continue;
      }
    }
    // No whole line is buffered (or it is too close to the end of the
    // room): one read exactly as the page reading does it.
    ReadResult line{};
    const FileStatus read =
        ZReadLine(destination + stored, static_cast<int32_t>(std::min<int64_t>(left, kLongestLine)), stream,
                  form_feed_ends_page, &line);
    stored += line.count;
    if (read != FileStatus::kDone) {
      result->count = stored;
      return read;
    }
    result->end_of_file = line.end_of_file;
    if (line.form_feed) {
      result->form_feed = true;
      break;
    }
  }
  result->count = stored;
  return FileStatus::kDone;
}

int64_t ZInputBytesLeft(int stream) {
  const InputFile& file = g_input_files[stream];
  if (file.fd < 0 || !file.regular || file.at_end) return 0;
  // Neither call may change errno: the reads that follow set their own.
  const int saved_errno = errno;
  struct stat st;
  const off_t offset = ::lseek(file.fd, 0, SEEK_CUR);
  const bool known = offset >= 0 && ::fstat(file.fd, &st) == 0;
  errno = saved_errno;
  if (!known) return 0;
  return (file.filled - file.position) + std::max<int64_t>(0, st.st_size - offset);
}

InputMark ZMarkInput(int stream) {
  const InputFile& file = g_input_files[stream];
  if (file.fd < 0 || !file.regular) return InputMark{false, 0};
  const int saved_errno = errno;
  const off_t at = ::lseek(file.fd, 0, SEEK_CUR);
  errno = saved_errno;
  if (at < 0) return InputMark{false, 0};
  return InputMark{true, static_cast<int64_t>(at) - (file.filled - file.position)};
}

bool ZReturnToInputMark(int stream, const InputMark& mark) {
  InputFile& file = g_input_files[stream];
  if (file.fd < 0 || !mark.valid) {
    errno = EBADF;
    return false;
  }
  if (::lseek(file.fd, static_cast<off_t>(mark.offset), SEEK_SET) < 0) return false;
  // What was read ahead belongs to the old position.
  file.position = 0;
  file.filled = 0;
  file.at_end = false;
  return true;
}
