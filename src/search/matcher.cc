#include "search/matcher.h"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "interpreter/char_class.h"
#include "interpreter/command_state.h"
#include "interpreter/errors.h"
#include "search/search_string.h"
#include "system/flags.h"
#include "text/edit_buffer.h"
#include "text/qregisters.h"

MatchState g_match = {false, 0, -1};

namespace {

bool g_general_scan_for_testing = false;

constexpr uint8_t kControlE = 5;
constexpr uint8_t kControlN = 14;
constexpr uint8_t kControlS = 19;
constexpr uint8_t kControlX = 24;

enum class Outcome : uint8_t { kMismatch, kMatch, kFault };

// How the first construct is looked for.
enum class ScanKind : uint8_t {
  kByte,    // one exact character: memchr over each half
  kFolded,  // a letter in either case: one masked compare per byte
  kPair,    // two literal characters first: both compared, 16 positions at a time
  kTable,   // anything else: the filter table below
};

// Entries of the filter table of the first construct.
constexpr uint8_t kNever = 0;     // the construct cannot match at this character
constexpr uint8_t kMatches = 1;   // it matches here
constexpr uint8_t kDecide = 2;    // it may match or be faulty here: decode it to know
constexpr uint8_t kOpen = 3;      // (while a list is built) no alternative has decided yet

// The state of one engine run.
struct EngineRun {
  const uint8_t* before;    // the text before the gap: positions 0 .. split-1
  const uint8_t* after;     // the text after it: position p is after[p - split]
  int32_t split;            // the pointer
  int32_t length;           // Z
  const uint8_t* pattern;   // the search string
  int32_t pattern_length;
  bool fold;                // literal letters match either case
  int direction;            // +1 forward, -1 backward
  ScanKind scan;            // how the first construct is found
  uint8_t first_byte;       // kByte: the character; kFolded: its lower-case form
  uint8_t pair_mask[2];     // kPair: OR-ed into each text character before comparing
  uint8_t pair_want[2];     //   (0x20 for a letter matched in either case) and the result wanted
  int run_construct;        // 'S' or 'M' when the first construct is ^ES or ^EM, else 0
  Err fault;                // the error a faulty construct reported (valid after kFault)
  int fault_character;      // the character it names, or -1
  uint8_t filter[256];      // kTable: kNever / kMatches / kDecide per character
};

inline uint8_t At(const EngineRun& r, int32_t p) {
  return p < r.split ? r.before[p] : r.after[p - r.split];
}

inline bool IsAlphanumeric(uint8_t c) {
  return (kCharClass[c] & (kUpperCase | kLowerCase | kDigit)) != 0;
}
inline bool IsLetter(uint8_t c) { return (kCharClass[c] & (kUpperCase | kLowerCase)) != 0; }
inline bool IsDigit(uint8_t c) { return (kCharClass[c] & kDigit) != 0; }
inline bool IsSpaceOrTab(uint8_t c) { return c == ' ' || c == '\t'; }
inline uint8_t OtherCase(uint8_t c) {
  if (IsUpper(c)) return static_cast<uint8_t>(c + 32);
  if (IsLower(c)) return static_cast<uint8_t>(c - 32);
  return c;
}

Outcome Fault(EngineRun& r, Err code, int character = -1) {
  r.fault = code;
  r.fault_character = character;
  return Outcome::kFault;
}

inline Outcome Matched(bool matched) { return matched ? Outcome::kMatch : Outcome::kMismatch; }

// The one-character classes of ^S and the ^E letters (not G, M, S, <, [).
// Returns false for a letter that is no class.
bool ClassMatches(uint8_t letter, uint8_t c, bool* matched) {
  switch (letter) {
    case 'A': *matched = IsLetter(c); return true;
    case 'B': *matched = !IsAlphanumeric(c); return true;
    case 'C': *matched = IsAlphanumeric(c) || c == '.' || c == '_' || c == '$'; return true;
    case 'D': *matched = IsDigit(c); return true;
    case 'L': *matched = IsLineTerminator(c); return true;
    case 'R': *matched = IsAlphanumeric(c); return true;
    case 'V': *matched = IsLower(c); return true;
    case 'W': *matched = IsUpper(c); return true;
    case 'X': *matched = true; return true;
    default: return false;
  }
}

// The register an ^EG construct names, read from the search string at
// cursor (one letter or digit, or "." and one). Null after a fault.
const QRegister* SearchRegister(EngineRun& r, int32_t& cursor) {
  if (cursor >= r.pattern_length) {
    Fault(r, Err::ICE);
    return nullptr;
  }
  bool local = false;
  uint8_t name = r.pattern[cursor++];
  if (name == '.') {
    // A local name cut off by the end of the string is as faulty as ^EG
    // at the end.
    if (cursor >= r.pattern_length) {
      Fault(r, Err::ICE);
      return nullptr;
    }
    local = true;
    name = r.pattern[cursor++];
  }
  int index;
  if (IsUpper(name)) {
    index = name - 'A' + 10;
  } else if (IsLower(name)) {
    index = name - 'a' + 10;
  } else if (IsDigit(name)) {
    index = name - '0';
  } else {
    Fault(r, Err::IQN, name);
    return nullptr;
  }
  return local ? &g_registers.locals[index] : &g_registers.records[index];
}

// The value of ^E<nnn>, the cursor just after "<": digits count as octal
// places (8 and 9 with their face value) up to ">". ICE above value_limit,
// at a non-digit, or at the end of the string. Returns -1 after a fault.
int ReadCodeValue(EngineRun& r, int32_t& cursor, int value_limit) {
  int value = 0;
  for (;;) {
    if (cursor >= r.pattern_length) return Fault(r, Err::ICE), -1;
    const uint8_t d = r.pattern[cursor++];
    if (d == '>') return value;
    if (!IsDigit(d)) return Fault(r, Err::ICE), -1;
    value = value * 8 + (d - '0');
    if (value > value_limit) return Fault(r, Err::ICE), -1;
  }
}

Outcome MatchConstruct(EngineRun& r, int32_t& cursor, int32_t& pos, bool first);

// ^E[...], the cursor just after "[". The alternatives are tried in turn at
// pos; the first that matches ends the list, whose rest is passed over up
// to the next "]".
Outcome MatchList(EngineRun& r, int32_t& cursor, int32_t& pos, bool first) {
  bool tried = false;
  for (;;) {
    while (cursor < r.pattern_length && r.pattern[cursor] == ',') ++cursor;
    if (cursor >= r.pattern_length) {
      return Fault(r, tried && first && r.direction > 0 ? Err::ISS : Err::ICE);
    }
    if (r.pattern[cursor] == ']') {
      ++cursor;
      return Outcome::kMismatch;
    }
    int32_t end = pos;
    const Outcome o = MatchConstruct(r, cursor, end, first);
    if (o == Outcome::kFault) return o;
    if (o == Outcome::kMatch) {
      while (cursor < r.pattern_length && r.pattern[cursor] != ']') ++cursor;
      if (cursor >= r.pattern_length) return Fault(r, Err::ICE);
      ++cursor;
      // As the first construct a list covers one character, even when a
      // run construct matched.
      if (!first) pos = end;
      return Outcome::kMatch;
    }
    tried = true;
  }
}

// The construct after ^E, the cursor on its letter.
Outcome MatchControlE(EngineRun& r, int32_t& cursor, int32_t& pos, bool first) {
  if (cursor >= r.pattern_length) return Fault(r, Err::ICE);
  const uint8_t letter = ToUpper(r.pattern[cursor++]);
  const uint8_t c = At(r, pos);
  bool matched;
  if (ClassMatches(letter, c, &matched)) return Matched(matched);
  switch (letter) {
    case 'S':
      if (!IsSpaceOrTab(c)) return Outcome::kMismatch;
      while (pos + 1 < r.length && IsSpaceOrTab(At(r, pos + 1))) ++pos;
      return Outcome::kMatch;
    case 'M': {
      if (cursor >= r.pattern_length) return Fault(r, Err::ICE);
      const int32_t operand = cursor;
      const Outcome o = MatchConstruct(r, cursor, pos, first);
      if (o != Outcome::kMatch) return o;
      // As many more as follow; no backtracking.
      while (pos + 1 < r.length) {
        int32_t again = operand;
        int32_t end = pos + 1;
        const Outcome next = MatchConstruct(r, again, end, first);
        if (next == Outcome::kFault) return next;
        if (next == Outcome::kMismatch) break;
        pos = end;
        cursor = again;
      }
      return Outcome::kMatch;
    }
    case 'G': {
      const QRegister* reg = SearchRegister(r, cursor);
      if (reg == nullptr) return Outcome::kFault;
      return Matched(reg->length > 0 && std::memchr(RegisterBytes(*reg), c, reg->length) != nullptr);
    }
    case '<': {
      const int value = ReadCodeValue(r, cursor, first ? 127 : 255);
      if (value < 0) return Outcome::kFault;
      return Matched(c == value);
    }
    case '[':
      return MatchList(r, cursor, pos, first);
    default:
      return Fault(r, Err::ICE);
  }
}

// Matches the construct at cursor against the text at pos (< Z) and steps
// the cursor past it. On a match pos ends on the last character matched.
// On a mismatch pos is unspecified.
Outcome MatchConstruct(EngineRun& r, int32_t& cursor, int32_t& pos, bool first) {
  const uint8_t s = r.pattern[cursor++];
  const uint8_t c = At(r, pos);
  switch (s) {
    case kControlX:
      return Outcome::kMatch;
    case kControlS:
      return Matched(!IsAlphanumeric(c));
    case kControlN: {
      if (cursor >= r.pattern_length) return Fault(r, Err::ISS);
      int32_t end = pos;
      const Outcome o = MatchConstruct(r, cursor, end, first);
      if (o == Outcome::kFault) return o;
      return Matched(o == Outcome::kMismatch);
    }
    case kControlE:
      return MatchControlE(r, cursor, pos, first);
    default:
      return Matched(c == s || (r.fold && c == OtherCase(s)));
  }
}

// --- The filter table of the first construct ---
//
// For every character, whether the construct at cursor can match at a text
// position holding it. Whether a construct matches at a position depends
// on that position's character alone (runs only extend a match), so a
// table decides most positions without decoding the construct. Where the
// construct is faulty or too tangled to tabulate (a list inside a list),
// the entries say kDecide and the engine decodes it there, so that a fault
// is reported exactly where decoding would meet it. Returns false when it
// gave up; the table then holds kDecide throughout.

constexpr int kFilterDepth = 16;

bool Undecidable(uint8_t* table) {
  std::memset(table, kDecide, 256);
  return false;
}

bool BuildFilter(const EngineRun& r, int32_t& cursor, uint8_t* table, bool in_list, int depth);

bool BuildListFilter(const EngineRun& r, int32_t& cursor, uint8_t* table, int depth) {
  std::memset(table, kOpen, 256);
  uint8_t alternative[256];
  for (;;) {
    while (cursor < r.pattern_length && r.pattern[cursor] == ',') ++cursor;
    if (cursor >= r.pattern_length) {
      for (int c = 0; c < 256; ++c) {
        if (table[c] == kOpen) table[c] = kDecide;
      }
      return true;
    }
    if (r.pattern[cursor] == ']') {
      ++cursor;
      for (int c = 0; c < 256; ++c) {
        if (table[c] == kOpen) table[c] = kNever;
      }
      return true;
    }
    if (!BuildFilter(r, cursor, alternative, true, depth + 1)) return Undecidable(table);
    // A match passes over the rest of the list to a "]"; without one the
    // list is faulty.
    const bool closed =
        std::memchr(r.pattern + cursor, ']', r.pattern_length - cursor) != nullptr;
    for (int c = 0; c < 256; ++c) {
      if (table[c] != kOpen || alternative[c] == kNever) continue;
      table[c] = alternative[c] == kMatches && closed ? kMatches : kDecide;
    }
  }
}

bool BuildFilter(const EngineRun& r, int32_t& cursor, uint8_t* table, bool in_list, int depth) {
  if (depth > kFilterDepth || cursor >= r.pattern_length) return Undecidable(table);
  const uint8_t s = r.pattern[cursor++];
  if (s == kControlX) {
    std::memset(table, kMatches, 256);
    return true;
  }
  if (s == kControlS) {
    for (int c = 0; c < 256; ++c) table[c] = IsAlphanumeric(c) ? kNever : kMatches;
    return true;
  }
  if (s == kControlN) {
    if (!BuildFilter(r, cursor, table, in_list, depth + 1)) return false;
    for (int c = 0; c < 256; ++c) {
      if (table[c] != kDecide) table[c] = table[c] == kMatches ? kNever : kMatches;
    }
    return true;
  }
  if (s != kControlE) {
    std::memset(table, kNever, 256);
    table[s] = kMatches;
    if (r.fold) table[OtherCase(s)] = kMatches;
    return true;
  }
  if (cursor >= r.pattern_length) return Undecidable(table);
  const uint8_t letter = ToUpper(r.pattern[cursor++]);
  bool matched;
  if (ClassMatches(letter, 'A', &matched)) {
    for (int c = 0; c < 256; ++c) {
      ClassMatches(letter, static_cast<uint8_t>(c), &matched);
      table[c] = matched ? kMatches : kNever;
    }
    return true;
  }
  switch (letter) {
    case 'S':
      std::memset(table, kNever, 256);
      table[uint8_t{' '}] = table[uint8_t{'\t'}] = kMatches;
      return true;
    case 'M':
      return BuildFilter(r, cursor, table, in_list, depth + 1);
    case 'G': {
      EngineRun probe = r;  // a fault here is left for the engine to report
      const QRegister* reg = SearchRegister(probe, cursor);
      if (reg == nullptr) return Undecidable(table);
      std::memset(table, kNever, 256);
      const uint8_t* text = RegisterBytes(*reg);
      for (int32_t i = 0; i < reg->length; ++i) table[text[i]] = kMatches;
      return true;
    }
    case '<': {
      EngineRun probe = r;
      const int value = ReadCodeValue(probe, cursor, 127);
      if (value < 0) return Undecidable(table);
      std::memset(table, kNever, 256);
      table[value] = kMatches;
      return true;
    }
    case '[':
      if (in_list) return Undecidable(table);
      return BuildListFilter(r, cursor, table, depth);
    default:
      return Undecidable(table);
  }
}

// --- Scanning the halves ---
//
// Each finder looks through one contiguous run of n bytes and returns the
// index of the first (forward) or last (backward) byte that may start a
// match, or n when there is none.

size_t FindByte(const uint8_t* p, size_t n, uint8_t c) {
  const void* q = std::memchr(p, c, n);
  return q ? static_cast<const uint8_t*>(q) - p : n;
}

size_t FindByteBackward(const uint8_t* p, size_t n, uint8_t c) {
  const void* q = memrchr(p, c, n);
  return q ? static_cast<const uint8_t*>(q) - p : n;
}

// A letter in either case: (b | 0x20) equals the lower-case form exactly
// for the two cases of that letter.
#if defined(__SSE2__)
// The 16 bytes from at on, marked where they are that letter.
inline __m128i FoldedHits(const uint8_t* at, uint8_t lower) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  return _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(0x20)),
                        _mm_set1_epi8(static_cast<char>(lower)));
}
#endif

size_t FindFolded(const uint8_t* p, size_t n, uint8_t lower) {
  size_t i = 0;
#if defined(__SSE2__)
  auto hits = [&](size_t at) { return FoldedHits(p + at, lower); };
  for (; i + 64 <= n; i += 64) {
    const __m128i any = _mm_or_si128(_mm_or_si128(hits(i), hits(i + 16)),
                                     _mm_or_si128(hits(i + 32), hits(i + 48)));
    if (_mm_movemask_epi8(any) != 0) break;
  }
  for (; i + 16 <= n; i += 16) {
    const int mask = _mm_movemask_epi8(hits(i));
    if (mask != 0) return i + __builtin_ctz(static_cast<unsigned>(mask));
  }
#endif
  for (; i < n; ++i) {
    if ((p[i] | 0x20) == lower) return i;
  }
  return n;
}

size_t FindFoldedBackward(const uint8_t* p, size_t n, uint8_t lower) {
  size_t i = n;  // bytes i .. n-1 are known not to match
#if defined(__SSE2__)
  auto hits = [&](size_t at) { return FoldedHits(p + at, lower); };
  for (; i >= 64; i -= 64) {
    const __m128i any = _mm_or_si128(_mm_or_si128(hits(i - 64), hits(i - 48)),
                                     _mm_or_si128(hits(i - 32), hits(i - 16)));
    if (_mm_movemask_epi8(any) != 0) break;
  }
  for (; i >= 16; i -= 16) {
    const int mask = _mm_movemask_epi8(hits(i - 16));
    if (mask != 0) return i - 16 + (31 - __builtin_clz(static_cast<unsigned>(mask)));
  }
#endif
  while (i > 0) {
    --i;
    if ((p[i] | 0x20) == lower) return i;
  }
  return n;
}

// Two literal characters: positions i < n where p[i] and p[i+1] match
// (the caller makes p[n] readable).
inline bool PairMatches(const EngineRun& r, uint8_t c0, uint8_t c1) {
  return (c0 | r.pair_mask[0]) == r.pair_want[0] && (c1 | r.pair_mask[1]) == r.pair_want[1];
}

#if defined(__SSE2__)
inline int PairHits(const EngineRun& r, const uint8_t* at) {
  const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1));
  const __m128i m0 = _mm_cmpeq_epi8(_mm_or_si128(v0, _mm_set1_epi8(static_cast<char>(r.pair_mask[0]))),
                                    _mm_set1_epi8(static_cast<char>(r.pair_want[0])));
  const __m128i m1 = _mm_cmpeq_epi8(_mm_or_si128(v1, _mm_set1_epi8(static_cast<char>(r.pair_mask[1]))),
                                    _mm_set1_epi8(static_cast<char>(r.pair_want[1])));
  return _mm_movemask_epi8(_mm_and_si128(m0, m1));
}
#endif

size_t FindPair(const EngineRun& r, const uint8_t* p, size_t n) {
  size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= n; i += 16) {
    const int mask = PairHits(r, p + i);
    if (mask != 0) return i + __builtin_ctz(static_cast<unsigned>(mask));
  }
#endif
  for (; i < n; ++i) {
    if (PairMatches(r, p[i], p[i + 1])) return i;
  }
  return n;
}

size_t FindPairBackward(const EngineRun& r, const uint8_t* p, size_t n) {
  size_t i = n;
#if defined(__SSE2__)
  for (; i >= 16; i -= 16) {
    const int mask = PairHits(r, p + i - 16);
    if (mask != 0) return i - 16 + (31 - __builtin_clz(static_cast<unsigned>(mask)));
  }
#endif
  while (i > 0) {
    --i;
    if (PairMatches(r, p[i], p[i + 1])) return i;
  }
  return n;
}

size_t FindInTable(const uint8_t* p, size_t n, const uint8_t* table) {
  size_t i = 0;
  while (i < n && table[p[i]] == kNever) ++i;
  return i;
}

size_t FindInTableBackward(const uint8_t* p, size_t n, const uint8_t* table) {
  size_t i = n;
  while (i > 0) {
    if (table[p[--i]] != kNever) return i;
  }
  return n;
}

size_t FindForwardIn(const EngineRun& r, const uint8_t* p, size_t n) {
  switch (r.scan) {
    case ScanKind::kByte: return FindByte(p, n, r.first_byte);
    case ScanKind::kFolded: return FindFolded(p, n, r.first_byte);
    case ScanKind::kPair: return FindPair(r, p, n);
    case ScanKind::kTable: return FindInTable(p, n, r.filter);
  }
  return n;
}

size_t FindBackwardIn(const EngineRun& r, const uint8_t* p, size_t n) {
  switch (r.scan) {
    case ScanKind::kByte: return FindByteBackward(p, n, r.first_byte);
    case ScanKind::kFolded: return FindFoldedBackward(p, n, r.first_byte);
    case ScanKind::kPair: return FindPairBackward(r, p, n);
    case ScanKind::kTable: return FindInTableBackward(p, n, r.filter);
  }
  return n;
}

// Runs a finder over the text positions first..last (inclusive, first <=
// last), which lie on one side of the gap: the position it finds, or -1.
template <size_t (*Find)(const EngineRun&, const uint8_t*, size_t)>
int32_t FindInStretch(const EngineRun& r, int32_t first, int32_t last) {
  const uint8_t* bytes = first < r.split ? r.before + first : r.after + (first - r.split);
  const size_t n = static_cast<size_t>(last + 1 - first);
  const size_t i = Find(r, bytes, n);
  return i < n ? first + static_cast<int32_t>(i) : -1;
}

// The pair scans: a position qualifies only when the character after it
// exists too, so the last text position never does, and the position
// before the gap is tested on its own.
int32_t ScanPairForward(const EngineRun& r, int32_t from, int32_t to) {
  to = std::min(to, r.length - 2);
  if (from < r.split - 1) {
    const int32_t stop = std::min(to + 1, r.split - 1);
    if (from < stop) {
      const int32_t at = FindInStretch<FindPair>(r, from, stop - 1);
      if (at >= 0) return at;
      from = stop;
    }
  }
  if (from == r.split - 1 && from <= to) {
    if (PairMatches(r, r.before[from], r.after[0])) return from;
    ++from;
  }
  if (from <= to) return FindInStretch<FindPair>(r, from, to);
  return -1;
}

int32_t ScanPairBackward(const EngineRun& r, int32_t from, int32_t to) {
  from = std::min(from, r.length - 2);
  if (from >= r.split) {
    const int32_t low = std::max(to, r.split);
    if (low <= from) {
      const int32_t at = FindInStretch<FindPairBackward>(r, low, from);
      if (at >= 0) return at;
      from = low - 1;
    }
  }
  if (from == r.split - 1 && from >= to) {
    if (PairMatches(r, r.before[from], r.after[0])) return from;
    --from;
  }
  if (from >= to) return FindInStretch<FindPairBackward>(r, to, from);
  return -1;
}

// The first position in from..to (inclusive, from <= to) where the first
// construct may start, or -1.
int32_t ScanForward(const EngineRun& r, int32_t from, int32_t to) {
  if (r.scan == ScanKind::kPair) return ScanPairForward(r, from, to);
  if (from < r.split) {
    const int32_t stop = std::min(to + 1, r.split);
    const int32_t at = FindInStretch<FindForwardIn>(r, from, stop - 1);
    if (at >= 0) return at;
    from = stop;
  }
  if (from <= to) return FindInStretch<FindForwardIn>(r, from, to);
  return -1;
}

// The last position in to..from (inclusive, to <= from) where the first
// construct may start, or -1.
int32_t ScanBackward(const EngineRun& r, int32_t from, int32_t to) {
  if (r.scan == ScanKind::kPair) return ScanPairBackward(r, from, to);
  if (from >= r.split) {
    const int32_t low = std::max(to, r.split);
    const int32_t at = FindInStretch<FindBackwardIn>(r, low, from);
    if (at >= 0) return at;
    from = low - 1;
  }
  if (from >= to) return FindInStretch<FindBackwardIn>(r, to, from);
  return -1;
}

inline bool IsLiteral(uint8_t s) {
  return s != kControlE && s != kControlN && s != kControlS && s != kControlX;
}

// Decides how the first construct is scanned for.
void PrepareFirstScan(EngineRun& r) {
  const uint8_t s = r.pattern[0];
  r.run_construct = 0;
  if (s == kControlE && r.pattern_length > 1) {
    const uint8_t letter = ToUpper(r.pattern[1]);
    if (letter == 'S' || letter == 'M') r.run_construct = letter;
  }
  if (g_general_scan_for_testing) {
    r.scan = ScanKind::kTable;
    std::memset(r.filter, kDecide, sizeof r.filter);
    return;
  }
  if (IsLiteral(s)) {
    if (r.pattern_length > 1 && IsLiteral(r.pattern[1])) {
      r.scan = ScanKind::kPair;
      for (int k = 0; k < 2; ++k) {
        const uint8_t c = r.pattern[k];
        const bool either_case = r.fold && IsLetter(c);
        r.pair_mask[k] = either_case ? 0x20 : 0;
        r.pair_want[k] = either_case ? ToLower(c) : c;
      }
      return;
    }
    if (r.fold && IsLetter(s)) {
      r.scan = ScanKind::kFolded;
      r.first_byte = ToLower(s);
    } else {
      r.scan = ScanKind::kByte;
      r.first_byte = s;
    }
    return;
  }
  r.scan = ScanKind::kTable;
  int32_t cursor = 0;
  BuildFilter(r, cursor, r.filter, false, 0);
}

// Where the first construct matched: its candidate start, the last
// character it covers and the search-string cursor after it.
struct FirstMatch {
  int32_t start;
  int32_t end;
  int32_t cursor;
};

// The first construct at position p, with the run rules of a first
// construct: a run found forward ends at the candidate limit at the
// latest; a run found backward is the match found at p (not extended
// forward) grown backward down to the limit.
Outcome MatchFirstAt(EngineRun& r, int32_t p, int32_t limit, FirstMatch* m) {
  m->start = p;
  if (r.run_construct == 'S') {
    if (!IsSpaceOrTab(At(r, p))) return Outcome::kMismatch;
    m->end = p;
    m->cursor = 2;
    if (r.direction > 0) {
      while (m->end < limit && IsSpaceOrTab(At(r, m->end + 1))) ++m->end;
    } else {
      while (m->start - 1 >= limit && IsSpaceOrTab(At(r, m->start - 1))) --m->start;
    }
    return Outcome::kMatch;
  }
  if (r.run_construct == 'M') {
    m->cursor = 2;
    if (m->cursor >= r.pattern_length) return Fault(r, Err::ICE);
    int32_t end = p;
    const Outcome o = MatchConstruct(r, m->cursor, end, true);
    if (o != Outcome::kMatch) return o;
    m->end = end;
    if (r.direction > 0) {
      while (m->end < limit) {
        int32_t again = 2;
        int32_t next = m->end + 1;
        const Outcome more = MatchConstruct(r, again, next, true);
        if (more == Outcome::kFault) return more;
        if (more == Outcome::kMismatch) break;
        m->end = next;
        m->cursor = again;
      }
    } else {
      while (m->start - 1 >= limit) {
        int32_t again = 2;
        int32_t earlier = m->start - 1;
        const Outcome more = MatchConstruct(r, again, earlier, true);
        if (more == Outcome::kFault) return more;
        if (more == Outcome::kMismatch) break;
        --m->start;
      }
    }
    return Outcome::kMatch;
  }
  m->cursor = 0;
  int32_t end = p;
  const Outcome o = MatchConstruct(r, m->cursor, end, true);
  m->end = p;  // a first construct other than a run covers one character
  return o;
}

// Finds the next candidate start from candidate towards limit at which the
// first construct matches. kMismatch when there is none.
Outcome FindFirst(EngineRun& r, int32_t candidate, int32_t limit, FirstMatch* m) {
  for (;;) {
    const int32_t p = r.direction > 0 ? ScanForward(r, candidate, limit)
                                      : ScanBackward(r, candidate, limit);
    if (p < 0) return Outcome::kMismatch;
    if (r.scan == ScanKind::kPair) {
      // The scan has matched the first two characters already.
      *m = FirstMatch{p, p + 1, 2};
      return Outcome::kMatch;
    }
    if (r.scan != ScanKind::kTable) {
      // The scan has matched the literal already.
      *m = FirstMatch{p, p, 1};
      return Outcome::kMatch;
    }
    const Outcome o = MatchFirstAt(r, p, limit, m);
    if (o != Outcome::kMismatch) return o;
    candidate = p + r.direction;
    if (r.direction > 0 ? candidate > limit : candidate < limit) return Outcome::kMismatch;
  }
}

int ReportFault(const EngineRun& r) {
  if (r.fault_character >= 0) {
    return ReportErrorWithCharacter(r.fault, static_cast<uint8_t>(r.fault_character));
  }
  return ReportError(r.fault);
}

}  // namespace

void UseGeneralScanForTesting(bool on) { g_general_scan_for_testing = on; }

int MatchSearchString(int direction, int32_t first, int32_t limit) {
  g_match.found = false;
  if (g_search_string.length == 0) return kSuccess;
  EngineRun r;
  const auto before = TextBeforeGap();
  const auto after = TextAfterGap();
  r.before = before.data();
  r.after = after.data();
  r.split = static_cast<int32_t>(before.size());
  r.length = r.split + static_cast<int32_t>(after.size());
  r.pattern = g_search_string.data;
  r.pattern_length = g_search_string.length;
  r.fold = g_flags.search_mode == 0;
  r.direction = direction > 0 ? 1 : -1;
  r.fault = Err::ICE;
  r.fault_character = -1;

  // Candidate starts lie inside the text.
  if (r.direction > 0) {
    first = std::max(first, 0);
    limit = std::min(limit, r.length - 1);
    if (first > limit) return kSuccess;
  } else {
    first = std::min(first, r.length - 1);
    limit = std::max(limit, 0);
    if (first < limit) return kSuccess;
  }
  PrepareFirstScan(r);

  int32_t candidate = first;
  for (;;) {
    FirstMatch m;
    Outcome o = FindFirst(r, candidate, limit, &m);
    if (o == Outcome::kFault) return ReportFault(r);
    if (o == Outcome::kMismatch) return kSuccess;
    int32_t cursor = m.cursor;
    int32_t pos = m.end;
    while (cursor < r.pattern_length) {
      if (++pos >= r.length) {
        // Forward, no later candidate can fit either. Backward, an earlier
        // one may: this one simply fails.
        if (r.direction > 0) return kSuccess;
        o = Outcome::kMismatch;
        break;
      }
      const uint8_t s = r.pattern[cursor];
      if (IsLiteral(s)) {
        // The common case, compared here rather than through MatchConstruct.
        const uint8_t c = At(r, pos);
        ++cursor;
        o = Matched(c == s || (r.fold && c == OtherCase(s)));
      } else {
        o = MatchConstruct(r, cursor, pos, false);
      }
      if (o == Outcome::kFault) return ReportFault(r);
      if (o == Outcome::kMismatch) break;
    }
    if (o == Outcome::kMatch) {
      g_match = MatchState{true, m.start, pos};
      g_last_string_length = -(pos - m.start + 1);
      return kSuccess;
    }
    candidate = m.start + r.direction;
    if (r.direction > 0 ? candidate > limit : candidate < limit) return kSuccess;
  }
}
