// The line reader: lines of an input stream through its read-ahead block,
// one at a time or as many whole lines as fit at once.
#include "platform/file_io.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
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
#include "platform/file_internal.h"

using namespace file_layer;

namespace {

constexpr int32_t kLongestLine = 32767;   // a longer line comes in pieces
constexpr uint8_t kFormFeedCode = 12;     // ends a page unless the 128 bit of EZ is set
constexpr int64_t kDirectRead = 4096;     // least block worth reading straight into the text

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

namespace file_layer {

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

}  // namespace file_layer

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
