#include "interpreter/typeout.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <array>
#include <cstddef>

#include "common/char_class.h"
#include "common/utf8.h"
#include "interpreter/mode_flags.h"
#include "interpreter/number_format.h"
#include "platform/console.h"

namespace {

void ShowHexCode(uint8_t c) {
  FormatNumber(c, 16);
  uint8_t shown[6];
  int n = 0;
  shown[n++] = '[';
  for (int i = 0; i < g_number_area.length; ++i) shown[n++] = g_number_area.digits[i];
  shown[n++] = ']';
  ZDspBf(shown, static_cast<size_t>(n));
}

void ShowCaretForm(uint8_t c) {
  uint8_t shown[2] = {'^', static_cast<uint8_t>(c + 64)};
  ZDspBf(shown, 2);
}

// The control characters whose display type-out and echo share.
// Returns false for those that differ (BS, TAB, LF, CR).
bool ShowSharedControl(uint8_t c) {
  switch (c) {
    case 7: ZDspBf("\a^G"); return true;
    case 11: ZDspBf("\n\n\n\n"); return true;
    case 12: ZDspBf("\r\n\n\n\n"); return true;
    case 27: ZDspBf("$"); return true;
    case 127: return true;
    default: break;
  }
  if (c < 32 && c != 8 && c != 9 && c != 10 && c != 13) {
    ShowCaretForm(c);
    return true;
  }
  return false;
}

// Which characters type as themselves, by how EU flags case and whether
// the 4096 bit of ET sends codes 128 to 255 unchanged.
enum CaseFlagging { kNoCaseFlagging, kFlagLower, kFlagUpper, kCaseFlaggings };

constexpr bool TypesAsItself(int c, CaseFlagging flagging, bool eight_bit) {
  if (flagging != kNoCaseFlagging && c >= 'a' && c <= 'z') return false;
  if (flagging == kFlagUpper && c >= 'A' && c <= 'Z') return false;
  if (c >= 128) return eight_bit;
  return (c >= 32 && c <= 126) || c == 9 || c == 10 || c == 13;
}

using PlainTable = std::array<bool, 256>;
constexpr std::array<PlainTable, 2 * kCaseFlaggings> MakePlainTables() {
  std::array<PlainTable, 2 * kCaseFlaggings> tables{};
  for (int t = 0; t < 2 * kCaseFlaggings; ++t) {
    for (int c = 0; c < 256; ++c) {
      tables[t][c] = TypesAsItself(c, static_cast<CaseFlagging>(t / 2), (t & 1) != 0);
    }
  }
  return tables;
}
constexpr auto kPlainTables = MakePlainTables();

// The end of the run of characters from p (before limit) that type as
// themselves. Without case flagging whole 16-byte blocks are tested at once.
const uint8_t* SkipPlain(const uint8_t* p, const uint8_t* limit, const PlainTable& plain, bool no_flagging,
                         bool eight_bit) {
#if defined(__SSE2__)
  if (no_flagging) {
    const __m128i max_control = _mm_set1_epi8(31);
    const __m128i tab = _mm_set1_epi8(9);
    const __m128i line_feed = _mm_set1_epi8(10);
    const __m128i carriage_return = _mm_set1_epi8(13);
    const __m128i del = _mm_set1_epi8(127);
    const __m128i high = eight_bit ? _mm_setzero_si128() : _mm_set1_epi8(-1);
    while (limit - p >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, max_control), v);
      const __m128i kept = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, tab), _mm_cmpeq_epi8(v, line_feed)),
                                        _mm_cmpeq_epi8(v, carriage_return));
      __m128i stop = _mm_andnot_si128(kept, control);
      stop = _mm_or_si128(stop, _mm_cmpeq_epi8(v, del));
      stop = _mm_or_si128(stop, _mm_and_si128(high, _mm_cmplt_epi8(v, _mm_setzero_si128())));
      const int mask = _mm_movemask_epi8(stop);
      if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
      p += 16;
    }
  }
#else
  (void)no_flagging;
  (void)eight_bit;
#endif
  while (p < limit && plain[*p]) ++p;
  return p;
}

// Plain text goes out in runs of at most this many characters, and the
// interrupt flag is looked at before each, so Ctrl-C stops a long type-out
// at once even when it has no line ends.
constexpr ptrdiff_t kRunBetweenChecks = 16384;

// Shows one character that does not type as itself.
void TypeConverted(uint8_t c, int eu) {
  const uint8_t cls = kCharClass[c];
  if (eu != kEuNoFlagging && (cls & kLowerCase)) {
    if (eu == kEuFlagLower) {
      const uint8_t shown[2] = {'\'', static_cast<uint8_t>(c & ~0x20)};
      ZDspBf(shown, 2);
    } else {
      ZDisplayCharacter(static_cast<uint8_t>(c & ~0x20));
    }
  } else if (eu == kEuFlagUpper && (cls & kUpperCase)) {
    const uint8_t shown[2] = {'\'', c};
    ZDspBf(shown, 2);
  } else if (c >= 128) {
    ShowHexCode(c);
  } else if (c == 8) {
    ZDspBf("^H");
  } else {
    ShowSharedControl(c);
  }
}

}  // namespace

// Whether DEL is shown as "^?": buffer text on a terminal, outside image
// mode.
bool ShowsBytes(ShowBytes show) {
  return show == ShowBytes::kVisibleOnTerminal && g_console.output_is_terminal &&
         (g_flags.et & kEtImageMode) == 0;
}

// Whether codes 128 to 255 are judged as UTF-8 sequences: where bytes are
// shown and ET sends such codes unchanged (without its 4096 bit each is
// shown as "[E9]" anyway).
bool ShowsSequences(ShowBytes show) { return ShowsBytes(show) && (g_flags.et & kEtEightBit) != 0; }

// The text between converted characters goes out as whole runs; the
// output block makes a run per line or per many lines cost the same.
// Where bytes are shown, codes 128 to 255 stop a run as they do without
// the 4096 bit of ET, and each valid sequence goes out whole (read up to
// end, so the runs between interrupt checks never cut one).
void TypeText(const uint8_t* start, const uint8_t* end, ShowBytes show) {
  if (start >= end) return;
  if (g_flags.et & kEtImageMode) {
    ZDspBf(start, static_cast<size_t>(end - start));
    return;
  }
  const int eu = g_flags.eu;
  const bool visible = ShowsBytes(show);
  const bool sequences = ShowsSequences(show);
  const bool eight_bit = (g_flags.et & kEtEightBit) != 0 && !sequences;
  const CaseFlagging flagging = eu == kEuNoFlagging  ? kNoCaseFlagging
                                : eu == kEuFlagUpper ? kFlagUpper
                                                     : kFlagLower;
  const PlainTable& plain = kPlainTables[2 * flagging + (eight_bit ? 1 : 0)];
  const uint8_t* p = start;
  while (p < end && !g_interrupt_flag) {
    const uint8_t* limit = end - p > kRunBetweenChecks ? p + kRunBetweenChecks : end;
    const uint8_t* run_end = SkipPlain(p, limit, plain, flagging == kNoCaseFlagging, eight_bit);
    if (run_end > p) ZDspBf(p, static_cast<size_t>(run_end - p));
    p = run_end;
    if (p == limit) continue;
    if (sequences && *p >= 128) {
      const int length = ShowableCharacterLength({p, static_cast<size_t>(end - p)});
      if (length > 0) {
        ZDspBf(p, static_cast<size_t>(length));
        p += length;
      } else {
        const InvalidByteText shown = InvalidByteShown(*p++);
        ZDspBf(reinterpret_cast<const uint8_t*>(shown.text), sizeof shown.text);
      }
    } else if (visible && *p == 127) {
      ZDspBf("^?");
      ++p;
    } else {
      TypeConverted(*p++, eu);
    }
  }
}

void TypeBufferPieces(std::span<const uint8_t> first, std::span<const uint8_t> second) {
  constexpr ShowBytes kShow = ShowBytes::kVisibleOnTerminal;
  // The bytes at the end of first that begin a sequence too long for it.
  size_t split = 0;
  int claimed = 0;
  if (ShowsSequences(kShow) && !second.empty()) {
    for (size_t back = 1; back <= 3 && back <= first.size(); ++back) {
      const uint8_t byte = first[first.size() - back];
      if ((byte & 0xC0) == 0x80) continue;
      claimed = Utf8LengthFromLead(byte);
      if (claimed > static_cast<int>(back)) split = back;
      break;
    }
  }
  if (split == 0) {
    TypeText(first.data(), first.data() + first.size(), kShow);
    TypeText(second.data(), second.data() + second.size(), kShow);
    return;
  }
  // That sequence, with the continuation bytes it claims from second, is
  // typed from a copy of its own.
  uint8_t joined[4];
  size_t length = 0;
  for (size_t i = first.size() - split; i < first.size(); ++i) joined[length++] = first[i];
  size_t taken = 0;
  while (length < static_cast<size_t>(claimed) && taken < second.size() && (second[taken] & 0xC0) == 0x80) {
    joined[length++] = second[taken++];
  }
  TypeText(first.data(), first.data() + first.size() - split, kShow);
  TypeText(joined, joined + length, kShow);
  TypeText(second.data() + taken, second.data() + second.size(), kShow);
}

void EchoCharacter(uint8_t c) {
  if (c >= 32 && c <= 126) {
    ZDisplayCharacter(c);
  } else if (c >= 128) {
    if (g_flags.et & kEtEightBit) {
      ZDisplayCharacter(c);
    } else {
      ShowHexCode(c);
    }
  } else if (!ShowSharedControl(c)) {
    ZDisplayCharacter(c);  // BS, TAB, LF and CR act on the terminal
  }
}

void TypeFileWarning(std::string_view text, std::string_view path, std::string_view reason) {
  for (const std::string_view piece : {text, path, std::string_view("\"")}) {
    ZDspBf(reinterpret_cast<const uint8_t*>(piece.data()), piece.size());
  }
  if (!reason.empty()) {
    ZDspBf(": ");
    ZDspBf(reinterpret_cast<const uint8_t*>(reason.data()), reason.size());
  }
  ZDspLineEnd();
}

bool g_view_showing = false;
