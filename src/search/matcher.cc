#include "search/matcher.h"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/char_class.h"
#include "interpreter/command_state.h"
#include "interpreter/errors.h"
#include "interpreter/mode_flags.h"
#include "platform/test_hooks.h"
#include "search/search_string.h"
#include "text/edit_buffer.h"
#include "text/last_string.h"
#include "text/qregisters.h"

MatchState g_match{};

namespace {

constexpr uint8_t kControlE = 5;
constexpr uint8_t kControlN = 14;
constexpr uint8_t kControlS = 19;
constexpr uint8_t kControlX = 24;

enum class Outcome : uint8_t { kMismatch, kMatch, kFault };

// How candidate starts are found.
enum class ScanKind : uint8_t {
  kLiteral,  // by a run of literal characters at a known distance from the start
  kTable,    // by the first construct, through the filter table below
};

// Entries of the filter table of the first construct.
constexpr uint8_t kNever = 0;    // the construct cannot match at this character
constexpr uint8_t kMatches = 1;  // it matches here
constexpr uint8_t kDecide = 2;   // it may match or be faulty here: decode it to know
constexpr uint8_t kOpen = 3;     // (while a list is built) no alternative has decided yet

// Where a run of literal characters lies in the search string and in a
// match, and the two characters of it a scan tests first.
struct LiteralPlan {
  int32_t cursor;    // where the run begins in the search string
  int32_t length;    // how many characters it has (0: there is no such run)
  int32_t offset;    // how many text characters come before it in a match (at least)
  int32_t probe[2];  // the offsets in the run of the two characters tested first
};

// The state of one engine run.
struct EngineRun {
  const uint8_t* before;   // the text before the gap: positions 0 .. split-1
  const uint8_t* after;    // the text after it: position p is after[p - split]
  int32_t split;           // where the gap lies
  int32_t length;          // Z
  const uint8_t* pattern;  // the search string
  int32_t pattern_length;
  bool fold;            // literal letters match either case
  int direction;        // +1 forward, -1 backward
  ScanKind scan;        // how candidate starts are found
  LiteralPlan literal;  // kLiteral: the run at a known distance from the start
  LiteralPlan needed;   // kTable: a run after a construct of varying length that
                        //   every match holds (its probes are chosen when it is used)
  int run_construct;    // 'S' or 'M' when the first construct is ^ES or ^EM, else 0
  bool run_repeats;     // every start inside a forward first run ends it where it ends
  Err fault;            // the error a faulty construct reported (valid after kFault)
  int fault_character;  // the character it names, or -1
  uint8_t filter[256];  // kTable: kNever / kMatches / kDecide per character
};

inline uint8_t At(const EngineRun& r, int32_t p) { return p < r.split ? r.before[p] : r.after[p - r.split]; }

inline bool IsAlphanumeric(uint8_t c) { return (kCharClass[c] & (kUpperCase | kLowerCase | kDigit)) != 0; }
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

// A literal character s of the search string against the text character c:
// the same, or while folding the other case of the same letter.
inline bool LiteralMatches(const EngineRun& r, uint8_t c, uint8_t s) {
  return c == s || (r.fold && c == OtherCase(s));
}

// The one-character classes of ^S and the ^E letters (not G, M, S, <, [).
// Returns false for a letter that is no class.
[[gnu::always_inline]] inline bool ClassMatches(uint8_t letter, uint8_t c, bool* matched) {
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

// --- Decoding a construct ---
//
// The one reading of the search string's syntax: the engine, the filter
// table and the test of whether a construct decodes cleanly all take a
// construct from here. Only the construct's own characters are read: the
// operand of ^N and ^EM and the alternatives of a list are constructs of
// their own, which the caller decodes in turn from the cursor left on them.

enum class Kind : uint8_t {
  kLiteral,   // a character of its own: value
  kClass,     // a one-character class: value is its letter for ClassMatches (^X is X, ^S is B)
  kNot,       // ^N: its operand follows
  kSpaces,    // ^ES: one or more spaces and tabs
  kMany,      // ^EM: its operand follows, matched one or more times
  kRegister,  // ^EGq: a character of reg
  kCode,      // ^E<nnn>: the character coded value
  kList,      // ^E[: the alternatives follow, up to "]"
  kFaulty,    // cannot be decoded: fault, naming fault_character (or -1)
};

struct Construct {
  Kind kind;
  uint8_t value = 0;
  const QRegister* reg = nullptr;
  Err fault = Err::ICE;
  int fault_character = -1;
};

inline Construct Faulty(Err code, int character = -1) {
  return Construct{Kind::kFaulty, 0, nullptr, code, character};
}

// The register ^EG names at cursor: one letter or digit, or "." and one.
[[gnu::noinline]] Construct DecodeRegister(const uint8_t* p, int32_t n, int32_t& cursor) {
  if (cursor >= n) return Faulty(Err::ICE);
  bool local = false;
  uint8_t name = p[cursor++];
  if (name == '.') {
    // A local name cut off by the end of the string is as faulty as ^EG
    // at the end.
    if (cursor >= n) return Faulty(Err::ICE);
    local = true;
    name = p[cursor++];
  }
  int index;
  if (IsUpper(name)) {
    index = name - 'A' + 10;
  } else if (IsLower(name)) {
    index = name - 'a' + 10;
  } else if (IsDigit(name)) {
    index = name - '0';
  } else {
    return Faulty(Err::IQN, name);
  }
  Construct k{Kind::kRegister};
  k.reg = local ? &g_registers.locals[index] : &g_registers.records[index];
  return k;
}

// The value of ^E<nnn>, the cursor just after "<": digits count as octal
// places (8 and 9 with their face value) up to ">". ICE above value_limit,
// at a non-digit, or at the end of the string.
[[gnu::noinline]] Construct DecodeCode(const uint8_t* p, int32_t n, int32_t& cursor, int value_limit) {
  int value = 0;
  for (;;) {
    if (cursor >= n) return Faulty(Err::ICE);
    const uint8_t d = p[cursor++];
    if (d == '>') return Construct{Kind::kCode, static_cast<uint8_t>(value)};
    if (!IsDigit(d)) return Faulty(Err::ICE);
    value = value * 8 + (d - '0');
    if (value > value_limit) return Faulty(Err::ICE);
  }
}

// The construct at cursor (< n), the cursor stepped past its own
// characters. As the first construct (first) ^E<nnn> takes codes up to 127.
// (Inlined: the engine decodes a construct each time it tries it.)
[[gnu::always_inline]] inline Construct DecodeConstruct(const uint8_t* p, int32_t n, int32_t& cursor,
                                                        bool first) {
  const uint8_t s = p[cursor++];
  switch (s) {
    case kControlX: return Construct{Kind::kClass, 'X'};
    case kControlS: return Construct{Kind::kClass, 'B'};
    case kControlN:
      if (cursor >= n) return Faulty(Err::ISS);
      return Construct{Kind::kNot};
    case kControlE: break;
    default: return Construct{Kind::kLiteral, s};
  }
  if (cursor >= n) return Faulty(Err::ICE);
  const uint8_t letter = ToUpper(p[cursor++]);
  bool matched;
  if (ClassMatches(letter, 'A', &matched)) return Construct{Kind::kClass, letter};
  switch (letter) {
    case 'S': return Construct{Kind::kSpaces};
    case 'M':
      if (cursor >= n) return Faulty(Err::ICE);
      return Construct{Kind::kMany};
    case 'G': return DecodeRegister(p, n, cursor);
    case '<': return DecodeCode(p, n, cursor, first ? 127 : 255);
    case '[': return Construct{Kind::kList};
    default: return Faulty(Err::ICE);
  }
}

// --- The engine ---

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

// Matches the construct at cursor against the text at pos (< Z) and steps
// the cursor past it. On a match pos ends on the last character matched.
// On a mismatch pos is unspecified.
Outcome MatchConstruct(EngineRun& r, int32_t& cursor, int32_t& pos, bool first) {
  const uint8_t c = At(r, pos);
  const Construct k = DecodeConstruct(r.pattern, r.pattern_length, cursor, first);
  switch (k.kind) {
    case Kind::kLiteral: return Matched(LiteralMatches(r, c, k.value));
    case Kind::kClass: {
      bool matched = false;
      ClassMatches(k.value, c, &matched);
      return Matched(matched);
    }
    case Kind::kNot: {
      int32_t end = pos;
      const Outcome o = MatchConstruct(r, cursor, end, first);
      if (o == Outcome::kFault) return o;
      return Matched(o == Outcome::kMismatch);
    }
    case Kind::kSpaces:
      if (!IsSpaceOrTab(c)) return Outcome::kMismatch;
      while (pos + 1 < r.length && IsSpaceOrTab(At(r, pos + 1))) ++pos;
      return Outcome::kMatch;
    case Kind::kMany: {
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
    case Kind::kRegister:
      return Matched(k.reg->length > 0 && std::memchr(RegisterBytes(*k.reg), c, k.reg->length) != nullptr);
    case Kind::kCode: return Matched(c == k.value);
    case Kind::kList: return MatchList(r, cursor, pos, first);
    case Kind::kFaulty: break;
  }
  return Fault(r, k.fault, k.fault_character);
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
    const bool closed = std::memchr(r.pattern + cursor, ']', r.pattern_length - cursor) != nullptr;
    for (int c = 0; c < 256; ++c) {
      if (table[c] != kOpen || alternative[c] == kNever) continue;
      table[c] = alternative[c] == kMatches && closed ? kMatches : kDecide;
    }
  }
}

bool BuildFilter(const EngineRun& r, int32_t& cursor, uint8_t* table, bool in_list, int depth) {
  if (depth > kFilterDepth || cursor >= r.pattern_length) return Undecidable(table);
  // A faulty construct is left for the engine to report where it meets it.
  const Construct k = DecodeConstruct(r.pattern, r.pattern_length, cursor, true);
  switch (k.kind) {
    case Kind::kLiteral:
      std::memset(table, kNever, 256);
      table[k.value] = kMatches;
      if (r.fold) table[OtherCase(k.value)] = kMatches;
      return true;
    case Kind::kClass:
      for (int c = 0; c < 256; ++c) {
        bool matched = false;
        ClassMatches(k.value, static_cast<uint8_t>(c), &matched);
        table[c] = matched ? kMatches : kNever;
      }
      return true;
    case Kind::kNot:
      if (!BuildFilter(r, cursor, table, in_list, depth + 1)) return false;
      for (int c = 0; c < 256; ++c) {
        if (table[c] != kDecide) table[c] = table[c] == kMatches ? kNever : kMatches;
      }
      return true;
    case Kind::kSpaces:
      std::memset(table, kNever, 256);
      table[uint8_t{' '}] = table[uint8_t{'\t'}] = kMatches;
      return true;
    case Kind::kMany: return BuildFilter(r, cursor, table, in_list, depth + 1);
    case Kind::kRegister: {
      std::memset(table, kNever, 256);
      const uint8_t* text = RegisterBytes(*k.reg);
      for (int32_t i = 0; i < k.reg->length; ++i) table[text[i]] = kMatches;
      return true;
    }
    case Kind::kCode:
      std::memset(table, kNever, 256);
      table[k.value] = kMatches;
      return true;
    case Kind::kList:
      if (in_list) return Undecidable(table);
      return BuildListFilter(r, cursor, table, depth);
    case Kind::kFaulty: break;
  }
  return Undecidable(table);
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
  return _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(0x20)), _mm_set1_epi8(static_cast<char>(lower)));
}
#endif

size_t FindFolded(const uint8_t* p, size_t n, uint8_t lower) {
  size_t i = 0;
#if defined(__SSE2__)
  auto hits = [&](size_t at) { return FoldedHits(p + at, lower); };
  for (; i + 64 <= n; i += 64) {
    const __m128i any =
        _mm_or_si128(_mm_or_si128(hits(i), hits(i + 16)), _mm_or_si128(hits(i + 32), hits(i + 48)));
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
    const __m128i any =
        _mm_or_si128(_mm_or_si128(hits(i - 64), hits(i - 48)), _mm_or_si128(hits(i - 32), hits(i - 16)));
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

// Runs a table finder over the text positions first..last (inclusive,
// first <= last), which lie on one side of the gap: the position it finds,
// or -1.
template <size_t (*Find)(const uint8_t*, size_t, const uint8_t*)>
int32_t FindInStretch(const EngineRun& r, int32_t first, int32_t last) {
  const uint8_t* bytes = first < r.split ? r.before + first : r.after + (first - r.split);
  const size_t n = static_cast<size_t>(last + 1 - first);
  const size_t i = Find(bytes, n, r.filter);
  return i < n ? first + static_cast<int32_t>(i) : -1;
}

// The first position in from..to (inclusive, from <= to) where the first
// construct may start, or -1.
int32_t ScanForward(const EngineRun& r, int32_t from, int32_t to) {
  if (from < r.split) {
    const int32_t stop = std::min(to + 1, r.split);
    const int32_t at = FindInStretch<FindInTable>(r, from, stop - 1);
    if (at >= 0) return at;
    from = stop;
  }
  if (from <= to) return FindInStretch<FindInTable>(r, from, to);
  return -1;
}

// The last position in to..from (inclusive, to <= from) where the first
// construct may start, or -1.
int32_t ScanBackward(const EngineRun& r, int32_t from, int32_t to) {
  if (from >= r.split) {
    const int32_t low = std::max(to, r.split);
    const int32_t at = FindInStretch<FindInTableBackward>(r, low, from);
    if (at >= 0) return at;
    from = low - 1;
  }
  if (from >= to) return FindInStretch<FindInTableBackward>(r, to, from);
  return -1;
}

inline bool IsLiteral(uint8_t s) {
  return s != kControlE && s != kControlN && s != kControlS && s != kControlX;
}

// --- Candidates by a run of literals ---
//
// When the constructs before some run of literal characters always cover
// one character each and can never be faulty, a match that starts at c has
// that run at c + (the number of those constructs), and nothing else
// decides where matches may start. The engine then looks for the run
// itself, the longest such run, and tries only the starts it gives. Skipped
// starts could neither match nor report a fault; and a forward start whose
// match would run past the end of the text is skipped only when the run
// itself does not fit, so no later start would fit either.

// Whether the construct at cursor decodes without a fault wherever it is
// tried, and whether it then always covers one character (else a run may
// cover more); steps the cursor past it. A list must have no "]" inside its
// alternatives (so no list among them either), so that the rest of the list
// passed over after a matching alternative always ends at its own "]".
bool DecodesCleanly(const uint8_t* p, int32_t n, int32_t& cursor, bool first, bool* one_character,
                    int depth) {
  if (depth > kFilterDepth || cursor >= n) return false;
  *one_character = true;
  const Construct k = DecodeConstruct(p, n, cursor, first);
  switch (k.kind) {
    case Kind::kLiteral:
    case Kind::kClass:
    case Kind::kRegister:
    case Kind::kCode: return true;
    case Kind::kNot: {
      bool inner;
      return DecodesCleanly(p, n, cursor, first, &inner, depth + 1);
    }
    case Kind::kSpaces: *one_character = false; return true;
    case Kind::kMany: {
      *one_character = false;
      bool inner;
      return DecodesCleanly(p, n, cursor, first, &inner, depth + 1);
    }
    case Kind::kList:
      for (;;) {
        while (cursor < n && p[cursor] == ',') ++cursor;
        if (cursor >= n) return false;
        if (p[cursor] == ']') {
          ++cursor;
          return true;
        }
        const int32_t alternative = cursor;
        bool one;
        if (!DecodesCleanly(p, n, cursor, first, &one, depth + 1)) return false;
        if (std::memchr(p + alternative, ']', cursor - alternative) != nullptr) return false;
        // As the first construct a list covers one character in any case.
        if (!one && !first) *one_character = false;
      }
    case Kind::kFaulty: break;
  }
  return false;
}

// How often a character turns up in ordinary text and code, roughly: the
// literal scan tests the two rarest characters of its run first.
constexpr uint8_t Commonness(uint8_t c) {
  constexpr const char* kByCommonness = " etaoinsrhldcumfpgwyb,.\n_v()k;=-\"'x/*:0>1<2TSAEICRNjDzqL";
  for (int i = 0; kByCommonness[i] != '\0'; ++i) {
    if (static_cast<uint8_t>(kByCommonness[i]) == c) return static_cast<uint8_t>(250 - i * 3);
  }
  if (c >= 'A' && c <= 'Z') return 70;
  if (c >= '0' && c <= '9') return 70;
  if (c >= 33 && c <= 126) return 60;
  if (c == '\t' || c == '\r') return 60;
  return 10;
}

struct Tables {
  uint8_t commonness[256];
  uint8_t lower[256];  // the lower-case form of A to Z, every other character itself
  uint8_t same[256];   // every character itself
};

constexpr Tables MakeTables() {
  Tables t{};
  for (int c = 0; c < 256; ++c) {
    t.commonness[c] = Commonness(static_cast<uint8_t>(c));
    t.lower[c] = static_cast<uint8_t>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    t.same[c] = static_cast<uint8_t>(c);
  }
  return t;
}
constexpr Tables kTables = MakeTables();

// Looks for the literal run through the text, from one start towards the
// other, and hands out the starts where it lies one at a time. Two of its
// characters, the rarest, are compared at 32 starts at once (with SSE2,
// else one start at a time); where both match, the whole run is compared.
// When that comparing costs more than a few times the bytes passed over
// (a text that repeats the run's characters), the scan goes on as a
// string-matching automaton instead, which reads every byte once, so that
// the time stays linear in the text.
struct LiteralScan {
  const EngineRun* r;
  int direction;
  int32_t next;  // the next start to look at
  int32_t last;  // the last start to look at (forward the highest, backward the lowest)
  int32_t length;
  const uint8_t* run;                      // the run as compared: in the search string, or
  uint8_t literal[kSearchStringCapacity];  //   here lower-cased when folding; the automaton's copy
  int32_t probe[2];                        // the offsets of the two characters tested first
  uint8_t probe_mask[2];                   // OR-ed into a text character before the test
  uint8_t probe_want[2];                   //   (0x20 for a letter in either case), and the result
#if defined(__SSE2__)
  __m128i probe_mask_v[2];  // the same, in every byte
  __m128i probe_want_v[2];
#endif
  int32_t origin;                             // where the scan began
  int64_t compared;                           // characters compared in whole runs so far
  bool linear;                                // the automaton has taken over
  int32_t automaton_at;                       // the next text position it reads
  int32_t automaton_state;                    // characters of the run matched so far
  int16_t link[kSearchStringCapacity];        // its links
  int32_t whole_border;                       //   and where it goes on after a match
  const uint8_t* map;                         // a text character as compared with the run:
                                              //   kTables.lower when folding, else kTables.same
  uint8_t joined[2 * kSearchStringCapacity];  // the text around the gap, for runs across it
};

constexpr int64_t kCompareAllowance = 4096;
constexpr int kComparesPerByte = 8;

void StartAutomaton(LiteralScan& s);

// The two characters of the run the scan tests first: the rarest, then the
// rarest other one (a different character if there is one, else the
// farthest from it).
void ChooseProbes(EngineRun& r) {
  const uint8_t* run = r.pattern + r.literal.cursor;
  auto cost = [&](int32_t i) {
    const uint8_t c = run[i];
    return kTables.commonness[c] + (r.fold && IsLetter(c) ? kTables.commonness[OtherCase(c)] : 0);
  };
  auto same = [&](int32_t i, int32_t j) {
    return r.fold ? kTables.lower[run[i]] == kTables.lower[run[j]] : run[i] == run[j];
  };
  int32_t a = 0;
  int a_cost = cost(0);
  for (int32_t i = 1; i < r.literal.length; ++i) {
    const int c = cost(i);
    if (c < a_cost) a = i, a_cost = c;
  }
  int32_t b = -1;
  int b_cost = 0;
  for (int32_t i = 0; i < r.literal.length; ++i) {
    if (i == a || same(i, a)) continue;
    const int c = cost(i);
    if (b < 0 || c < b_cost) b = i, b_cost = c;
  }
  if (b < 0) b = a == 0 ? r.literal.length - 1 : 0;
  r.literal.probe[0] = std::min(a, b);
  r.literal.probe[1] = std::max(a, b);
}

void PrepareLiteralScan(LiteralScan& s, const EngineRun& r, int32_t first, int32_t limit) {
  s.r = &r;
  s.direction = r.direction;
  s.length = r.literal.length;
  s.map = r.fold ? kTables.lower : kTables.same;
  const uint8_t* run = r.pattern + r.literal.cursor;
  if (r.fold) {
    for (int32_t i = 0; i < s.length; ++i) s.literal[i] = kTables.lower[run[i]];
    s.run = s.literal;
  } else {
    s.run = run;
  }
  // Starts of the run; a run that does not fit before the end of the text
  // is no candidate.
  const int32_t highest = r.length - s.length;
  if (r.direction > 0) {
    s.next = first + r.literal.offset;
    s.last = std::min(limit + r.literal.offset, highest);
  } else {
    s.next = std::min(first + r.literal.offset, highest);
    s.last = limit + r.literal.offset;
  }
  s.origin = s.next;
  s.compared = 0;
  s.linear = false;
  if (s.length == 1) return;
  for (int k = 0; k < 2; ++k) {
    s.probe[k] = r.literal.probe[k];
    const uint8_t c = s.run[s.probe[k]];
    const bool either_case = r.fold && IsLetter(c);
    s.probe_mask[k] = either_case ? 0x20 : 0;
    s.probe_want[k] = c;  // already lower case
#if defined(__SSE2__)
    s.probe_mask_v[k] = _mm_set1_epi8(static_cast<char>(s.probe_mask[k]));
    s.probe_want_v[k] = _mm_set1_epi8(static_cast<char>(s.probe_want[k]));
#endif
  }
  if (LinearLiteralScanForced()) StartAutomaton(s);
}

inline bool ProbesMatch(const LiteralScan& s, const uint8_t* at) {
  return (at[s.probe[0]] | s.probe_mask[0]) == s.probe_want[0] &&
         (at[s.probe[1]] | s.probe_mask[1]) == s.probe_want[1];
}

inline bool RunMatches(const LiteralScan& s, const uint8_t* at) {
  if (!s.r->fold) return std::memcmp(at, s.run, s.length) == 0;
  for (int32_t i = 0; i < s.length; ++i) {
    if (s.map[at[i]] != s.run[i]) return false;
  }
  return true;
}

#if defined(__SSE2__)
// The starts at..at+15 where both probe characters match, as bits.
inline unsigned ProbeHits(const LiteralScan& s, const uint8_t* at) {
  const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + s.probe[0]));
  const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + s.probe[1]));
  const __m128i m0 = _mm_cmpeq_epi8(_mm_or_si128(v0, s.probe_mask_v[0]), s.probe_want_v[0]);
  const __m128i m1 = _mm_cmpeq_epi8(_mm_or_si128(v1, s.probe_mask_v[1]), s.probe_want_v[1]);
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(m0, m1)));
}
#endif

// The result of looking through one stretch of starts.
constexpr size_t kGaveUp = static_cast<size_t>(-1);

// Compares the whole run at start i of a stretch whose first start is the
// text position at; false with *gave_up when comparing has cost too much.
inline bool TryStart(LiteralScan& s, const uint8_t* bytes, size_t i, int32_t at, bool* gave_up) {
  const int64_t passed = static_cast<int64_t>(at) + static_cast<int64_t>(i) - s.origin;
  if (s.compared > kCompareAllowance + kComparesPerByte * (passed < 0 ? -passed : passed)) {
    *gave_up = true;
    return false;
  }
  s.compared += s.length;
  return RunMatches(s, bytes + i);
}

// Starts 0..n-1 of bytes (whose bytes up to n + length - 2 are readable),
// at text position at: the first where the run lies, n when none, or
// kGaveUp with *resume set to the start to go on from.
size_t FindRunForward(LiteralScan& s, const uint8_t* bytes, size_t n, int32_t at, size_t* resume) {
  if (s.length == 1) {
    return s.r->fold && IsLetter(s.run[0]) ? FindFolded(bytes, n, s.run[0]) : FindByte(bytes, n, s.run[0]);
  }
  bool gave_up = false;
  size_t i = 0;
#if defined(__SSE2__)
  for (; i + 32 <= n; i += 32) {
    unsigned hits = ProbeHits(s, bytes + i) | ProbeHits(s, bytes + i + 16) << 16;
    while (hits != 0) {
      const size_t k = i + static_cast<size_t>(__builtin_ctz(hits));
      if (TryStart(s, bytes, k, at, &gave_up)) return k;
      if (gave_up) return *resume = k, kGaveUp;
      hits &= hits - 1;
    }
  }
#endif
  for (; i < n; ++i) {
    if (!ProbesMatch(s, bytes + i)) continue;
    if (TryStart(s, bytes, i, at, &gave_up)) return i;
    if (gave_up) return *resume = i, kGaveUp;
  }
  return n;
}

// As FindRunForward, the last start instead of the first.
size_t FindRunBackward(LiteralScan& s, const uint8_t* bytes, size_t n, int32_t at, size_t* resume) {
  if (s.length == 1) {
    return s.r->fold && IsLetter(s.run[0]) ? FindFoldedBackward(bytes, n, s.run[0])
                                           : FindByteBackward(bytes, n, s.run[0]);
  }
  bool gave_up = false;
  size_t i = n;  // starts i .. n-1 are done
#if defined(__SSE2__)
  for (; i >= 32; i -= 32) {
    unsigned hits = ProbeHits(s, bytes + i - 32) | ProbeHits(s, bytes + i - 16) << 16;
    while (hits != 0) {
      const int bit = 31 - __builtin_clz(hits);
      const size_t k = i - 32 + static_cast<size_t>(bit);
      if (TryStart(s, bytes, k, at, &gave_up)) return k;
      if (gave_up) return *resume = k, kGaveUp;
      hits &= ~(1u << bit);
    }
  }
#endif
  while (i > 0) {
    --i;
    if (!ProbesMatch(s, bytes + i)) continue;
    if (TryStart(s, bytes, i, at, &gave_up)) return i;
    if (gave_up) return *resume = i, kGaveUp;
  }
  return n;
}

// Starts the automaton at s.next, for the run reversed in a backward scan
// (which reads the text backwards). Its links are Knuth's: on a mismatch
// after k characters it goes on with link[k] matched (-1: none), never to a
// state that expects the same character again, so that a character the run
// does not hold costs one step.
void StartAutomaton(LiteralScan& s) {
  s.linear = true;
  if (s.run != s.literal) std::memcpy(s.literal, s.run, s.length);
  if (s.direction < 0) std::reverse(s.literal, s.literal + s.length);
  const uint8_t* lit = s.literal;
  int32_t k = -1;
  s.link[0] = -1;
  for (int32_t j = 0; j < s.length - 1;) {
    while (k >= 0 && lit[j] != lit[k]) k = s.link[k];
    ++j;
    ++k;
    s.link[j] = static_cast<int16_t>(lit[j] == lit[k] ? s.link[k] : k);
  }
  // The longest border of the whole run: where a complete match goes on.
  while (k >= 0 && lit[s.length - 1] != lit[k]) k = s.link[k];
  s.whole_border = k + 1;
  s.automaton_state = 0;
  s.automaton_at = s.direction > 0 ? s.next : s.next + s.length - 1;
}

// One text character through the automaton: true when the run is complete.
inline bool Step(LiteralScan& s, uint8_t c) {
  c = s.map[c];
  int32_t k = s.automaton_state;
  while (k >= 0 && s.literal[k] != c) k = s.link[k];
  ++k;
  if (k == s.length) {
    s.automaton_state = s.whole_border;
    return true;
  }
  s.automaton_state = k;
  return false;
}

int32_t NextByAutomaton(LiteralScan& s) {
  const EngineRun& r = *s.r;
  if (s.direction > 0) {
    const int32_t stop = s.last + s.length - 1;  // the last character it may read
    while (s.automaton_at <= stop) {
      const bool low = s.automaton_at < r.split;
      const uint8_t* half = low ? r.before : r.after;
      const int32_t base = low ? 0 : r.split;
      const int32_t upto = low ? std::min(stop, r.split - 1) : stop;
      while (s.automaton_at <= upto) {
        const int32_t p = s.automaton_at++;
        if (Step(s, half[p - base])) return p - s.length + 1;
      }
    }
  } else {
    while (s.automaton_at >= s.last) {
      const bool low = s.automaton_at < r.split;
      const uint8_t* half = low ? r.before : r.after;
      const int32_t base = low ? 0 : r.split;
      const int32_t downto = low ? s.last : std::max(s.last, r.split);
      while (s.automaton_at >= downto) {
        const int32_t p = s.automaton_at--;
        if (Step(s, half[p - base])) return p;
      }
    }
  }
  return -1;
}

// The text positions from..to (inclusive, both < r.length), which may lie
// on both sides of the gap, copied into s.joined.
const uint8_t* JoinAcrossGap(LiteralScan& s, int32_t from, int32_t to) {
  const EngineRun& r = *s.r;
  const int32_t low = r.split - from;  // bytes before the gap
  std::memcpy(s.joined, r.before + from, low);
  std::memcpy(s.joined + low, r.after, to + 1 - r.split);
  return s.joined;
}

// The next start where the run lies, in the scan's direction, or -1.
int32_t NextRunStart(LiteralScan& s) {
  const EngineRun& r = *s.r;
  const int32_t m = s.length;
  while (!s.linear && (s.direction > 0 ? s.next <= s.last : s.next >= s.last)) {
    // The starts of one stretch whose runs lie on one side of the gap, or
    // all of those whose runs cross it.
    int32_t low;
    int32_t high;
    const uint8_t* bytes;
    if (s.direction > 0) {
      low = s.next;
      if (low + m <= r.split) {
        high = std::min(s.last, r.split - m);
        bytes = r.before + low;
      } else if (low < r.split) {
        high = std::min(s.last, r.split - 1);
        bytes = JoinAcrossGap(s, low, high + m - 1);
      } else {
        high = s.last;
        bytes = r.after + (low - r.split);
      }
    } else {
      high = s.next;
      if (high >= r.split) {
        low = std::max(s.last, r.split);
        bytes = r.after + (low - r.split);
      } else if (high + m > r.split) {
        low = std::max(s.last, r.split - m + 1);
        bytes = JoinAcrossGap(s, low, high + m - 1);
      } else {
        low = s.last;
        bytes = r.before + low;
      }
    }
    const size_t n = static_cast<size_t>(high - low + 1);
    size_t resume = 0;
    const size_t i = s.direction > 0 ? FindRunForward(s, bytes, n, low, &resume)
                                     : FindRunBackward(s, bytes, n, low, &resume);
    if (i == kGaveUp) {
      s.next = low + static_cast<int32_t>(resume);
      StartAutomaton(s);
      break;
    }
    if (i < n) {
      const int32_t start = low + static_cast<int32_t>(i);
      s.next = start + s.direction;
      return start;
    }
    s.next = s.direction > 0 ? high + 1 : low - 1;
  }
  if (!s.linear) return -1;
  return NextByAutomaton(s);
}

// What deciding on a literal run found, kept for the next search with the
// same string and case mode: a search repeated in a loop skips the decision.
struct KeptPlan {
  bool valid;
  bool fold;
  int32_t pattern_length;
  uint8_t pattern[kSearchStringCapacity];
  LiteralPlan literal;
};
KeptPlan g_last_plan;

bool ReusePlan(EngineRun& r) {
  const KeptPlan& p = g_last_plan;
  if (!p.valid || p.fold != r.fold || p.pattern_length != r.pattern_length ||
      std::memcmp(p.pattern, r.pattern, r.pattern_length) != 0) {
    return false;
  }
  r.scan = ScanKind::kLiteral;
  r.run_construct = 0;  // the first construct covers one character
  r.literal = p.literal;
  return true;
}

void KeepPlan(const EngineRun& r) {
  KeptPlan& p = g_last_plan;
  p.valid = true;
  p.fold = r.fold;
  p.pattern_length = r.pattern_length;
  std::memcpy(p.pattern, r.pattern, r.pattern_length);
  p.literal = r.literal;
}

// Decides how candidate starts are found: by the longest literal run that
// only constructs of one character, never faulty, come before, or else by
// the first construct.
void PrepareFirstScan(EngineRun& r) {
  const uint8_t s = r.pattern[0];
  r.run_construct = 0;
  r.run_repeats = false;
  r.needed.length = 0;
  if (s == kControlE && r.pattern_length > 1) {
    const uint8_t letter = ToUpper(r.pattern[1]);
    if (letter == 'S' || letter == 'M') r.run_construct = letter;
    // A run of spaces, or of an operand that covers one character, found
    // forward from any start inside it ends where it ends from its first
    // start, with the operand tried at the same positions: those starts
    // give the same outcome.
    bool one_character = true;
    int32_t cursor = 2;
    r.run_repeats =
        letter == 'S' ||
        (letter == 'M' && DecodesCleanly(r.pattern, r.pattern_length, cursor, true, &one_character, 0) &&
         one_character);
  }
  if (GeneralScanForced()) {
    r.scan = ScanKind::kTable;
    std::memset(r.filter, kDecide, sizeof r.filter);
    return;
  }
  r.literal.length = 0;
  int32_t cursor = 0;
  int32_t offset = 0;  // text characters covered (at least) before the construct at cursor
  bool fixed = true;   // every construct so far covers one character
  int32_t run_cursor = 0;
  int32_t run_offset = 0;
  int32_t run_length = 0;
  auto end_run = [&] {
    if (fixed && run_length > r.literal.length) {
      r.literal = LiteralPlan{run_cursor, run_length, run_offset, {0, 0}};
    } else if (!fixed && run_length > r.needed.length) {
      r.needed = LiteralPlan{run_cursor, run_length, run_offset, {0, 0}};
    }
    run_length = 0;
  };
  while (cursor < r.pattern_length) {
    if (IsLiteral(r.pattern[cursor])) {
      if (run_length == 0) {
        run_cursor = cursor;
        run_offset = offset;
      }
      ++run_length;
      ++cursor;
      ++offset;
      continue;
    }
    end_run();
    bool one_character;
    if (!DecodesCleanly(r.pattern, r.pattern_length, cursor, cursor == 0, &one_character, 0)) break;
    // After a run the literals no longer give the start, but every match
    // still holds them (a construct covers one character at least).
    if (!one_character) fixed = false;
    ++offset;
  }
  end_run();
  if (r.literal.length > 0) {
    r.scan = ScanKind::kLiteral;
    ChooseProbes(r);
    if (!LinearLiteralScanForced()) KeepPlan(r);
    return;
  }
  r.scan = ScanKind::kTable;
  cursor = 0;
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
// first construct matches, through the filter table. kMismatch when there
// is none.
Outcome FindFirst(EngineRun& r, int32_t candidate, int32_t limit, FirstMatch* m) {
  for (;;) {
    const int32_t p = r.direction > 0 ? ScanForward(r, candidate, limit) : ScanBackward(r, candidate, limit);
    if (p < 0) return Outcome::kMismatch;
    const Outcome o = MatchFirstAt(r, p, limit, m);
    if (o != Outcome::kMismatch) return o;
    candidate = p + r.direction;
    if (r.direction > 0 ? candidate > limit : candidate < limit) return Outcome::kMismatch;
  }
}

// The constructs from cursor up to stop, after the text position pos. On a
// match pos ends on the last character matched. *past_end when the text
// ended before the constructs did.
Outcome MatchFollowing(EngineRun& r, int32_t& cursor, int32_t stop, int32_t& pos, bool* past_end) {
  while (cursor < stop) {
    if (++pos >= r.length) {
      *past_end = true;
      return Outcome::kMismatch;
    }
    const uint8_t s = r.pattern[cursor];
    Outcome o;
    if (IsLiteral(s)) {
      // The common case, compared here rather than through MatchConstruct.
      const uint8_t c = At(r, pos);
      ++cursor;
      o = Matched(LiteralMatches(r, c, s));
    } else {
      o = MatchConstruct(r, cursor, pos, false);
    }
    if (o != Outcome::kMatch) return o;
  }
  return Outcome::kMatch;
}
int ReportFault(const EngineRun& r) {
  if (r.fault_character >= 0) {
    return ReportErrorWithCharacter(r.fault, static_cast<uint8_t>(r.fault_character));
  }
  return ReportError(r.fault);
}

}  // namespace

namespace {

// Sets the last match and the last string length.
void RecordMatch(int32_t start, int32_t end) {
  g_match = MatchState{true, start, end};
  SetLastString(end - start + 1);
}

// Forward, with no literal run to find the starts by: whether the run that
// every match holds lies anywhere at or after the first start plus the
// characters before it. When it does not, no start can match, and none can
// meet a fault either (only constructs after the run may be faulty).
bool NeededRunPresent(EngineRun& r, int32_t first) {
  r.literal = r.needed;
  ChooseProbes(r);
  LiteralScan scan;
  PrepareLiteralScan(scan, r, first, r.length - 1);
  return NextRunStart(scan) >= 0;
}

// The engine's loop when the literal run decides the candidates.
int MatchByLiteral(EngineRun& r, int32_t first, int32_t limit) {
  LiteralScan scan;
  PrepareLiteralScan(scan, r, first, limit);
  for (;;) {
    const int32_t at = NextRunStart(scan);
    if (at < 0) return kSuccess;
    const int32_t start = at - r.literal.offset;
    int32_t cursor = 0;
    int32_t pos = start - 1;
    bool past_end = false;
    Outcome o = Outcome::kMatch;
    if (r.literal.offset > 0) {
      // The constructs before the run: one character each, none faulty.
      FirstMatch m;
      o = MatchFirstAt(r, start, limit, &m);
      if (o == Outcome::kMatch) {
        cursor = m.cursor;
        pos = m.end;
        o = MatchFollowing(r, cursor, r.literal.cursor, pos, &past_end);
      }
    }
    if (o == Outcome::kMatch) {
      cursor = r.literal.cursor + r.literal.length;
      pos = at + r.literal.length - 1;
      if (cursor < r.pattern_length) o = MatchFollowing(r, cursor, r.pattern_length, pos, &past_end);
    }
    if (o == Outcome::kFault) return ReportFault(r);
    if (o == Outcome::kMatch) {
      RecordMatch(start, pos);
      return kSuccess;
    }
    // Forward, no later start can fit either.
    if (past_end && r.direction > 0) return kSuccess;
  }
}

}  // namespace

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
  if (GeneralScanForced() || LinearLiteralScanForced() || !ReusePlan(r)) {
    PrepareFirstScan(r);
  }
  if (r.scan == ScanKind::kLiteral) return MatchByLiteral(r, first, limit);
  if (r.direction > 0 && r.needed.length > 0 && !GeneralScanForced() && !NeededRunPresent(r, first)) {
    return kSuccess;
  }

  int32_t candidate = first;
  for (;;) {
    FirstMatch m;
    Outcome o = FindFirst(r, candidate, limit, &m);
    if (o == Outcome::kFault) return ReportFault(r);
    if (o == Outcome::kMismatch) return kSuccess;
    int32_t cursor = m.cursor;
    int32_t pos = m.end;
    bool past_end = false;
    o = MatchFollowing(r, cursor, r.pattern_length, pos, &past_end);
    if (o == Outcome::kFault) return ReportFault(r);
    if (o == Outcome::kMatch) {
      RecordMatch(m.start, pos);
      return kSuccess;
    }
    // Forward, no later candidate can fit either. Backward, an earlier one
    // may: this one simply fails.
    if (past_end && r.direction > 0) return kSuccess;
    candidate = m.start + r.direction;
    if (r.direction > 0 && r.run_repeats && !GeneralScanForced()) candidate = m.end + 1;
    if (r.direction > 0 ? candidate > limit : candidate < limit) return kSuccess;
  }
}
