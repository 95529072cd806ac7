// The matching engine, run directly on the edit buffer. Every case is run
// with the gap at every position of the text, since a match must not
// depend on where the gap lies.
#include <cstring>
#include <functional>
#include <random>
#include <string>

#include "kuv_test.h"
#include "platform/test_hooks.h"
#include "search/matcher.h"
#include "search/search_string.h"
#include "system/flags.h"
#include "text/edit_buffer.h"
#include "text/last_string.h"
#include "text/qregisters.h"

namespace {

constexpr int kNone = -1;  // expected start of a search that finds nothing

struct Outcome {
  int status;
  bool found;
  int32_t start;
  int32_t end;
};

class MatcherTest : public KuvTest {
 public:
  void SetText(const std::string& text, int32_t gap) {
    ClearEditBuffer();
    ASSERT_EQ(InsertText(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size())),
              0);
    PlaceGap(gap);
  }

  static void SetPattern(const std::string& pattern) {
    ASSERT_LE(pattern.size(), static_cast<size_t>(kSearchStringCapacity));
    std::memcpy(g_search_string.data, pattern.data(), pattern.size());
    g_search_string.length = static_cast<int32_t>(pattern.size());
  }

  Outcome Find(const std::string& pattern, const std::string& text, int direction, int32_t first,
               int32_t limit, int32_t gap) {
    SetText(text, gap);
    SetPattern(pattern);
    const int status = MatchSearchString(direction, first, limit);
    return {status, g_match.found, g_match.start, g_match.end};
  }

  // Runs the search over the whole text, forward from 0 or backward from
  // the end, with the gap at each position, and checks the outcome is the
  // same each time. start is kNone when nothing is found.
  void Expect(const std::string& pattern, const std::string& text, int direction, int32_t start,
              int32_t end) {
    const int32_t z = static_cast<int32_t>(text.size());
    for (int32_t gap = 0; gap <= z; ++gap) {
      SetUp();
      const Outcome o =
          direction > 0 ? Find(pattern, text, 1, 0, z - 1, gap) : Find(pattern, text, -1, z - 1, 0, gap);
      const std::string where = "pattern \"" + pattern + "\" text \"" + text + "\" gap " +
                                std::to_string(gap) + " direction " + std::to_string(direction);
      ASSERT_EQ(o.status, 0) << where;
      if (start == kNone) {
        EXPECT_FALSE(o.found) << where;
        continue;
      }
      EXPECT_TRUE(o.found) << where;
      EXPECT_EQ(o.start, start) << where;
      EXPECT_EQ(o.end, end) << where;
      EXPECT_EQ(g_last_string.offset, -(end - start + 1)) << where;
    }
  }
};

struct Case {
  const char* pattern;
  const char* text;
  int direction;
  int32_t start;  // or kNone
  int32_t end;
};

void RunCases(MatcherTest* t, std::initializer_list<Case> cases) {
  for (const auto& c : cases) t->Expect(c.pattern, c.text, c.direction, c.start, c.end);
}

// Control characters inside patterns.
#define CE "\x05"
#define CN "\x0e"
#define CS "\x13"
#define CX "\x18"

TEST_F(MatcherTest, LiteralsAndCaseFolding) {
  // clang-format off
  RunCases(this, {
      {"aB", "xxAb", 1, 2, 3},
      {"aB", "xxab", 1, 2, 3},
      {"aB", "xxAB", 1, 2, 3},
      {"aB", "xxaB", -1, 2, 3},
      {"abc", "abxabc", 1, 3, 5},
      {"abc", "abcxabc", -1, 4, 6},
      {"[", "a{[", 1, 2, 2},   // "{" is not the other case of "["
      {"@", "`@", 1, 1, 1},
      {"\xe9", "a\xc9\xe9", 1, 2, 2},  // codes above 127 have no case
      {"abc", "xxab", 1, kNone, 0},
      {"", "abc", 1, kNone, 0},
  });
  // clang-format on
}

TEST_F(MatcherTest, ExactModeMatchesOneCaseOnly) {
  for (const int16_t mode : {int16_t{1}, int16_t{-1}}) {
    for (int32_t gap : {0, 3, 9}) {
      SetUp();
      g_flags.search_mode = mode;
      Outcome o = Find("aB", "Ab ab AB aB", 1, 0, 10, gap);
      EXPECT_TRUE(o.found);
      EXPECT_EQ(o.start, 9);
      o = Find("A", "aaa", -1, 2, 0, gap > 3 ? 3 : gap);
      EXPECT_FALSE(o.found);
    }
  }
}

TEST_F(MatcherTest, OneCharacterConstructs) {
  // clang-format off
  RunCases(this, {
      {"a" CX "c", "zabc", 1, 1, 3},
      {CX, "", 1, kNone, 0},
      {CS, "ab,c", 1, 2, 2},
      {"x" CS, "x1xa x;", 1, 5, 6},
      {CE "A", "12_b", 1, 3, 3},
      {CE "a", "12_B", -1, 3, 3},
      {CE "B", "a1.b", 1, 2, 2},
      {CE "C", " ,$", 1, 2, 2},
      {CE "C", " ,_", 1, 2, 2},
      {CE "C", " ,.", 1, 2, 2},
      {CE "C" CE "C", "+-x", 1, kNone, 0},
      {CE "D", "ab7", 1, 2, 2},
      {CE "L", "a\r\x0b", 1, 2, 2},
      {CE "L", "a\n\rb", -1, 1, 1},
      {CE "L", "a\x0c", 1, 1, 1},
      {CE "R", ".;Q", 1, 2, 2},
      {CE "V", "ABc", 1, 2, 2},
      {CE "W", "abC", 1, 2, 2},
      {CE "X", "q", 1, 0, 0},
      {"x" CE "x", "x\x80", 1, 0, 1},
      {CE "A", "\xc1\xe1", 1, kNone, 0},  // no letters above 127
  });
  // clang-format on
}

TEST_F(MatcherTest, Negation) {
  // clang-format off
  RunCases(this, {
      {CN CE "Dx", "5xax", 1, 2, 3},
      {CN CE "Dx", "5x", 1, kNone, 0},
      {CN "a", "aaAb", 1, 3, 3},       // folding applies under ^N too
      {CN CN "b", "aab", 1, 2, 2},
      {CN CX, "abc", 1, kNone, 0},
      {"a" CN CE "S", "a a;", 1, 2, 3},  // ^N of a run covers one character
      {CN CE "S" "b", "  ab", -1, 2, 3},
  });
  // clang-format on
}

TEST_F(MatcherTest, Runs) {
  // clang-format off
  RunCases(this, {
      {CE "Ma", "baaac", 1, 1, 3},
      {CE "Ma", "baaac", -1, 1, 3},
      {"b" CE "Ma", "baaac", 1, 0, 3},
      {"b" CE "MAc", "bAaAc", 1, 0, 4},
      {"b" CE "M" CE "Dc", "b123c", 1, 0, 4},
      {"b" CE "Ma" "ac", "baaac", 1, kNone, 0},  // no backtracking
      {CE "S;", "x \t ;", 1, 1, 4},
      {CE "S", "x", 1, kNone, 0},
      {"x" CE "S", "x  ", 1, 0, 2},
      {"x" CE "Sy", "x \ty  x y", -1, 6, 8},
      {CE "M" CE "S" "a", " \t a", 1, 0, 3},
      // A run before a run of literals: the start is found as before.
      {"x" CE "Syz", "xx \tyz", 1, 1, 5},
      {"x" CE "Syz", "x yzx \tyz", -1, 4, 8},
      {"q" CE "Mabc", "qqaabc", 1, 1, 5},
      // Literals after a run are held by every match.
      {CE "S" "ab", " ab", 1, 0, 2},
      {CE "S" "ab", " ab", -1, 0, 2},
      {CE "S" "ab", "  a b", 1, kNone, 0},
      {CE "Ma" "xy" CE "D", "aaxy aaxy7", 1, 5, 9},
  });
  // clang-format on
}

TEST_F(MatcherTest, CodesAndLists) {
  // clang-format off
  RunCases(this, {
      {CE "<101>", "xA", 1, 1, 1},
      {CE "<18>", "a\x10", 1, 1, 1},     // 8 counts as its face value
      {"a" CE "<200>", "aa\x80", 1, 1, 2},
      {CE "<177>", "a\x7f", 1, 1, 1},
      {CE "[a," CE "D]z", "xaz", 1, 1, 2},
      {CE "[a," CE "D]z", "x7z", 1, 1, 2},
      {CE "[ab]", "xb", 1, 1, 1},
      {CE "[,,a,,b,]", "xb", 1, 1, 1},
      {CE "[]", "abc", 1, kNone, 0},
      {CE "[x,y]", "zzz", 1, kNone, 0},
      {"q" CE "[" CE "Ma]b", "qaaab", 1, 0, 4},
      // As the first construct, a list covers one character even when a
      // run construct matched.
      {CE "[" CE "Ma]b", "aab", 1, 1, 2},
      {CE "[" CE "S]x", "  x", 1, 1, 2},
      // The rest of a list after the matching alternative is passed over
      // up to the next "]", so a list inside a list ends the outer one.
      {"q" CE "[a," CE "[b]c]", "qac]", 1, 0, 3},
      {"q" CE "[b," CE "[a]c]", "qa", 1, 0, 1},
      {CN CE "[a,b]", "abc", 1, 2, 2},
      // Where the list ends depends on the alternative that matched.
      {CE "[a," CN "]]xy", "a]xy", 1, 0, 3},
      {CE "[a," CN "]]xy", "bxy", 1, 0, 2},
      {"q" CE "[" CE "Ma]bc", "xqaaabc", 1, 1, 6},
      {"q" CE "[" CE "Ma]bc", "xqaaabc", -1, 1, 6},
  });
  // clang-format on
  SetUp();
  Outcome o = Find(CE "<>", std::string("ab\0", 3), 1, 0, 2, 1);
  EXPECT_TRUE(o.found);
  EXPECT_EQ(o.start, 2);
}

TEST_F(MatcherTest, RegisterCharacters) {
  auto set_register = [](QRegister& reg, const char* text) {
    EmptyRegister(reg);
    ASSERT_EQ(AppendRegisterText(reg, reinterpret_cast<const uint8_t*>(text),
                                 static_cast<int32_t>(std::strlen(text))),
              0);
  };
  struct RegisterCase {
    const char* pattern;
    const char* text;
    int32_t start;
  };
  // clang-format off
  const RegisterCase cases[] = {
      {CE "Gaz", "axbzyz", 4},   // register A holds "xy"
      {CE "GA", "aXx", 2},       // exact comparison: no folding
      {"a" CE "G1", "aqab", kNone},  // register 1 is empty
      {CE "G.b" "!", "b!3!", 2},  // local register .B holds "3"
      {CE "[" CE "Ga]", "ay", 1},
      {CN CE "Ga", "xyz", 2},
  };
  // clang-format on
  for (const auto& c : cases) {
    const int32_t z = static_cast<int32_t>(std::strlen(c.text));
    for (int32_t gap = 0; gap <= z; ++gap) {
      SetUp();
      set_register(g_registers.records[10], "xy");
      set_register(g_registers.locals[11], "3");
      Outcome o = Find(c.pattern, c.text, 1, 0, z - 1, gap);
      ASSERT_EQ(o.status, 0) << c.pattern;
      EXPECT_EQ(o.found ? o.start : kNone, c.start) << c.pattern << " gap " << gap;
    }
  }
}

// Faults are found only where decoding reaches the faulty construct.
TEST_F(MatcherTest, Faults) {
  struct FaultCase {
    const char* pattern;
    const char* text;
    int direction;
    bool found;
    const char* message;  // "" when the engine reports nothing
  };
  const char* const ice = "?ICE   Illegal ^E command in search argument\r\n";
  const char* const iss = "?ISS   Illegal search string\r\n";
  // clang-format off
  const FaultCase cases[] = {
      {"a" CE "Z", "bcd", 1, false, ""},
      {"a" CE "Z", "xab", 1, false, ice},
      {"a" CE "Z", "xa", 1, false, ""},  // forward: past the end, no later start can fit
      {CE, "abc", 1, false, ice},
      {"a" CE, "ab", -1, false, ice},
      {CE "M", "abc", 1, false, ice},
      {CE "G", "abc", 1, false, ice},
      {CE "G.", "abc", 1, false, ice},
      {CE "G?", "abc", 1, false, "?IQN   Illegal Q-register name \"?\"\r\n"},
      {CE "<", "abc", 1, false, ice},
      {CE "<12", "abc", 1, false, ice},
      {CE "<1x>", "abc", 1, false, ice},
      {CE "<400>", "abc", 1, false, ice},
      {CE "<200>", "abc\x80", 1, false, ice},  // 127 is the limit of a first construct
      {"a" CE "<400>", "ab", 1, false, ice},
      {CE "[", "abc", 1, false, ice},
      {CE "[a", "abc", 1, false, ice},  // "a" matches, but no "]" follows
      {CE "[x", "abc", 1, false, iss},  // first construct, forward: ISS
      {CE "[x", "abc", -1, false, ice},
      {"a" CE "[x", "abc", 1, false, ice},
      {CN, "abc", 1, false, iss},
      {"a" CN, "ab", 1, false, iss},
      {"a" CN, "xy", 1, false, ""},
      {CE "[x," CE "<400>]", "xxy", 1, true, ""},  // the bad alternative is never reached
      {CE "[x," CE "<400>]", "yxx", 1, false, ice},
      // A fault after a run of literals is met only where the run matched;
      // one before it wherever decoding reaches it.
      {CE "S" "ab" CE "Z", " ab ", 1, false, ice},
      {CE "S" "ab" CE "Z", " ac ", 1, false, ""},
      {CE "S" CE "Z" "ab", " xy", 1, false, ice},
      {"x" CE "S" CE "<400>" "ab", "x y", 1, false, ice},
  };
  // clang-format on
  for (const auto& c : cases) {
    SetUp();
    const int32_t z = static_cast<int32_t>(std::strlen(c.text));
    const Outcome o =
        c.direction > 0 ? Find(c.pattern, c.text, 1, 0, z - 1, 1) : Find(c.pattern, c.text, -1, z - 1, 0, 1);
    const bool faulty = *c.message != '\0';
    EXPECT_EQ(o.status, faulty ? -1 : 0) << c.pattern << " in " << c.text;
    if (!faulty) {
      EXPECT_EQ(o.found, c.found) << c.pattern << " in " << c.text;
    }
    EXPECT_EQ(TakeOutput(), c.message) << c.pattern << " in " << c.text;
  }
}

TEST_F(MatcherTest, CandidateRangeAndFirstConstructRuns) {
  struct RangeCase {
    const char* pattern;
    const char* text;
    int direction;
    int32_t first;
    int32_t limit;
    int32_t start;  // or kNone
    int32_t end;
  };
  // clang-format off
  const RangeCase cases[] = {
      {"a", "aaaa", 1, 1, 2, 1, 1},
      {"a", "aaaa", -1, 2, 1, 2, 2},
      {"ab", "abab", 1, 1, 1, kNone, 0},
      {"ab", "abab", 1, 0, 0, 0, 1},
      {"aab", "aaab", 1, 0, 0, kNone, 0},  // the match may run past the limit...
      {"aab", "aaab", 1, 0, 1, 1, 3},      // ...from a start within it
      {"a", "a", -1, -1, 0, kNone, 0},     // backward from before position 0
      {"a", "a", 1, 1, 0, kNone, 0},
      // A first run found forward stops at the candidate limit.
      {CE "Ma", "aaaa", 1, 0, 1, 0, 1},
      {CE "S" "x", "   x", 1, 0, 1, kNone, 0},
      {CE "Ma" "b", "aaab", 1, 0, 1, kNone, 0},
      // The starts inside a first run that did not lead to a match.
      {CE "S" "x", "a    x", 1, 0, 3, kNone, 0},
      {CE "S" "x", "a    x", 1, 0, 4, 1, 5},
      {CE "S" "x", "a  b  x", 1, 0, 6, 4, 6},
      {CE "S" "x", "a  b  x", 1, 2, 6, 4, 6},
      {CE "Ma" "b", "aaacaab", 1, 0, 6, 4, 6},
      {CE "M" CE "D" "b", "12c3b", 1, 0, 4, 3, 4},
      {CE "M" CE "D" "b", "12c3b", 1, 0, 2, kNone, 0},
      // Backward: the run found ends where it was found and grows back to
      // the limit.
      {CE "Ma", "aaaa", -1, 2, 0, 0, 2},
      {CE "Ma", "aaaa", -1, 2, 1, 1, 2},
      {CE "S", "a   b", -1, 2, 0, 1, 2},
      {CE "Ma" "b", "aaab", -1, 2, 0, 0, 3},
      {CE "Ma" "b", "baaab", -1, 3, 2, 2, 4},
      // Backward, a start whose match would run past the end fails alone.
      {"ab", "abxa", -1, 3, 0, 0, 1},
      {"x" CE "M" CE "D", "x12x", -1, 3, 0, 0, 2},
  };
  // clang-format on
  for (const auto& c : cases) {
    const int32_t z = static_cast<int32_t>(std::strlen(c.text));
    for (int32_t gap = 0; gap <= z; ++gap) {
      SetUp();
      const Outcome o = Find(c.pattern, c.text, c.direction, c.first, c.limit, gap);
      const std::string where = std::string(c.pattern) + " in " + c.text + " gap " + std::to_string(gap);
      ASSERT_EQ(o.status, 0) << where;
      EXPECT_EQ(o.found ? o.start : kNone, c.start) << where;
      if (o.found) {
        EXPECT_EQ(o.end, c.end) << where;
      }
    }
  }
}

TEST_F(MatcherTest, FailureLeavesLastStringLength) {
  SetText("abc", 1);
  SetLastString(7);
  SetPattern("zz");
  ASSERT_EQ(MatchSearchString(1, 0, 2), 0);
  EXPECT_FALSE(g_match.found);
  EXPECT_EQ(g_last_string.offset, -7);
  SetPattern("bc");
  ASSERT_EQ(MatchSearchString(1, 0, 2), 0);
  EXPECT_EQ(g_last_string.offset, -2);
}

// The literal scans work on long halves in blocks; a match at every offset
// near the block edges and across the gap must be found, in both
// directions and in both case modes.
TEST_F(MatcherTest, LiteralScanFindsEveryOffset) {
  const int32_t size = 300;
  for (int32_t at : {0, 1, 15, 16, 17, 63, 64, 65, 127, 128, 200, 299}) {
    std::string text(size, '.');
    text[at] = 'Q';
    for (int32_t gap : {0, 50, 64, 150, 300}) {
      for (const int16_t mode : {int16_t{0}, int16_t{1}}) {
        SetUp();
        g_flags.search_mode = mode;
        Outcome o = Find("q", text, 1, 0, size - 1, gap);
        EXPECT_EQ(o.found, mode == 0) << at << " " << gap;
        o = Find("Q", text, 1, 0, size - 1, gap);
        EXPECT_TRUE(o.found && o.start == at) << at << " " << gap;
        o = Find("Q", text, -1, size - 1, 0, gap);
        EXPECT_TRUE(o.found && o.start == at) << at << " " << gap;
        o = Find("q", text, -1, size - 1, 0, gap);
        EXPECT_EQ(o.found && o.start == at, mode == 0) << at << " " << gap;
        o = Find(CE "W", text, -1, size - 1, 0, gap);
        EXPECT_TRUE(o.found && o.start == at) << at << " " << gap;
      }
    }
  }
}

// Two literal characters first are scanned for together; the pair may lie
// on either side of the gap or straddle it, and the first character alone
// (here everywhere) must not be taken for a start.
TEST_F(MatcherTest, PairScanFindsEveryOffset) {
  const int32_t size = 200;
  for (int32_t at : {0, 1, 14, 15, 16, 31, 64, 100, 183, 184, 198}) {
    std::string text(size, 'Q');
    text[at + 1] = 'R';
    for (int32_t gap : {0, at, at + 1, at + 2, 100, 200}) {
      for (const int16_t mode : {int16_t{0}, int16_t{1}}) {
        SetUp();
        g_flags.search_mode = mode;
        const std::string where = std::to_string(at) + " gap " + std::to_string(gap);
        Outcome o = Find("QR", text, 1, 0, size - 1, gap);
        EXPECT_TRUE(o.found && o.start == at && o.end == at + 1) << where;
        o = Find("QR", text, -1, size - 1, 0, gap);
        EXPECT_TRUE(o.found && o.start == at) << where;
        o = Find("qrQ", text, 1, 0, size - 1, gap);
        EXPECT_EQ(o.found && o.start == at, mode == 0 && at + 2 < size) << where;
        o = Find("qR", text, -1, size - 1, 0, gap);
        EXPECT_EQ(o.found && o.start == at, mode == 0) << where;
        // Candidates stop at the limit, but the match may run past it.
        o = Find("QR", text, 1, 0, at, gap);
        EXPECT_TRUE(o.found && o.start == at) << where;
        o = Find("QR", text, 1, 0, at - 1, gap);
        EXPECT_FALSE(o.found) << where;
        o = Find("QR", text, -1, size - 1, at + 1, gap);
        EXPECT_FALSE(o.found) << where;
      }
    }
  }
}

// A run of literals after constructs of one character is looked for on its
// own: by two of its characters first, or by the automaton that reads every
// byte. The run may lie on either side of the gap or across it, at either
// end of the text; the start is found from it in both directions and in
// bounded searches, and folding applies to it.
TEST_F(MatcherTest, LiteralRunFindsEveryOffset) {
  const int32_t size = 200;
  const std::string pattern = CX "--------X";  // the run "--------X" one character in
  for (int32_t at : {0, 1, 14, 15, 16, 31, 32, 33, 64, 100, 150, 190}) {
    std::string text(size, '-');
    text[at + 9] = 'X';
    for (int32_t gap : {0, at, at + 1, at + 5, at + 9, at + 10, 100, 200}) {
      for (const int16_t mode : {int16_t{0}, int16_t{1}}) {
        for (bool linear : {false, true}) {
          SetUp();
          g_flags.search_mode = mode;
          UseLinearLiteralScanForTesting(linear);
          const std::string where =
              std::to_string(at) + " gap " + std::to_string(gap) + (linear ? " linear" : "");
          Outcome o = Find(pattern, text, 1, 0, size - 1, gap);
          EXPECT_TRUE(o.found && o.start == at && o.end == at + 9) << where;
          o = Find(pattern, text, -1, size - 1, 0, gap);
          EXPECT_TRUE(o.found && o.start == at && o.end == at + 9) << where;
          o = Find(CX "--------x", text, 1, 0, size - 1, gap);
          EXPECT_EQ(o.found && o.start == at, mode == 0) << where;
          o = Find(CE "X" "-------x", text, -1, size - 1, 0, gap);
          EXPECT_EQ(o.found && o.start == at + 1, mode == 0) << where;
          // Bounded: the candidates stop at the limit, the match runs past it.
          o = Find(pattern, text, 1, 0, at, gap);
          EXPECT_TRUE(o.found && o.start == at) << where;
          o = Find(pattern, text, 1, at, at, gap);
          EXPECT_TRUE(o.found && o.start == at) << where;
          o = Find(pattern, text, 1, 0, at - 1, gap);
          EXPECT_FALSE(o.found) << where;
          o = Find(pattern, text, -1, size - 1, at + 1, gap);
          EXPECT_FALSE(o.found) << where;
          o = Find(pattern, text, -1, at, at, gap);
          EXPECT_TRUE(o.found && o.start == at) << where;
          // A start whose run would not fit before the end is none.
          o = Find(pattern + "-", text, 1, 0, size - 1, gap);
          EXPECT_EQ(o.found, at + 10 < size) << where;
        }
      }
    }
  }
}

// Where the run's characters repeat all through the text, comparing it at
// every start that the two tested characters allow would cost its length
// per byte; the automaton takes over and finds the same match.
TEST_F(MatcherTest, RepetitiveTextFallsBackToTheAutomaton) {
  std::string text;
  for (int line = 0; line < 300; ++line) text += std::string(79, '-') + "\n";
  const int32_t at = static_cast<int32_t>(text.size()) - 8000;  // the start of a line
  text.replace(at, 101, std::string(100, '-') + "\n");
  const int32_t z = static_cast<int32_t>(text.size());
  const std::string run(100, '-');
  for (int32_t gap : {0, 1000, at + 50, z - 1, z}) {
    for (const std::string& pattern : {run, CS + run, run + CE "L"}) {
      const int32_t start = pattern[0] == CS[0] ? at - 1 : at;
      SetUp();
      Outcome o = Find(pattern, text, 1, 0, z - 1, gap);
      EXPECT_TRUE(o.found && o.start == start) << gap << " " << pattern.size();
      o = Find(pattern, text, -1, z - 1, 0, gap);
      EXPECT_TRUE(o.found && o.start == start) << gap << " " << pattern.size();
      o = Find(pattern, text, 1, start + 1, z - 1, gap);
      EXPECT_FALSE(o.found) << gap;
    }
  }
}

// The fast scans for the first construct must give exactly what decoding
// it at every candidate gives: the same match, the same fault, the same
// message. Random search strings of every construct kind (faulty ones
// included) on random texts, gaps, directions and candidate ranges.
TEST_F(MatcherTest, ScansAgreeWithDecodingEveryPosition) {
  std::mt19937 random(20261222);
  auto pick = [&random](const char* choices) { return choices[random() % std::strlen(choices)]; };
  std::function<std::string(int)> construct = [&](int depth) -> std::string {
    switch (random() % (depth > 2 ? 3 : 12)) {
      case 0:
      case 1:
      case 2: return std::string(1, pick("aabAB x,]1\t"));
      case 3: return std::string(1, pick(CX CS));
      case 4: return CN + construct(depth + 1);
      case 5: return std::string(CE) + pick("ABCDLRSVWXsa");
      case 6: return CE "M" + construct(depth + 1);
      case 7: {
        std::string code = CE "<";
        for (auto k = random() % 4; k > 0; --k) code += pick("0123456789");
        return code + ">";
      }
      case 8: {
        std::string list = CE "[";
        for (auto k = random() % 4; k > 0; --k) list += construct(depth + 1) + ",";
        return list + "]";
      }
      case 9: return std::string(CE "G") + pick("aab?");
      case 10: return std::string(1, pick(CE CN));  // faulty when last
      default: return std::string(1, pick("abx"));
    }
  };
  auto set_register = [](const char* text) {
    QRegister& reg = g_registers.records[10];
    EmptyRegister(reg);
    ASSERT_EQ(AppendRegisterText(reg, reinterpret_cast<const uint8_t*>(text),
                                 static_cast<int32_t>(std::strlen(text))),
              0);
  };
  for (int round = 0; round < 6000; ++round) {
    std::string pattern;
    for (auto k = 1 + random() % 5; k > 0; --k) pattern += construct(0);
    std::string text;
    for (auto k = random() % 40; k > 0; --k) text += pick("aabAB  \t\n1x,.]");
    const int32_t z = static_cast<int32_t>(text.size());
    const int32_t gap = z == 0 ? 0 : static_cast<int32_t>(random() % (z + 1));
    const int direction = random() % 2 ? 1 : -1;
    int32_t first = direction > 0 ? 0 : z - 1;
    int32_t limit = direction > 0 ? z - 1 : 0;
    if (z > 0 && random() % 2) {
      first = static_cast<int32_t>(random() % z);
      limit = static_cast<int32_t>(random() % z);
    }
    const int16_t mode = random() % 3 == 0 ? 1 : 0;
    // The fast scans, decoding at every position, and the automaton in
    // place of the two-character test.
    Outcome results[3];
    std::string messages[3];
    for (int way = 0; way < 3; ++way) {
      SetUp();
      set_register("b1 ");
      g_flags.search_mode = mode;
      UseGeneralScanForTesting(way == 1);
      UseLinearLiteralScanForTesting(way == 2);
      results[way] = Find(pattern, text, direction, first, limit, gap);
      messages[way] = TakeOutput();
    }
    const std::string where = "pattern \"" + pattern + "\" text \"" + text + "\" gap " + std::to_string(gap) +
                              " " + std::to_string(direction) + " " + std::to_string(first) + ".." +
                              std::to_string(limit);
    for (int way = 1; way < 3; ++way) {
      ASSERT_EQ(results[0].status, results[way].status) << where << " way " << way;
      ASSERT_EQ(messages[0], messages[way]) << where << " way " << way;
      ASSERT_EQ(results[0].found, results[way].found) << where << " way " << way;
      if (results[0].found) {
        ASSERT_EQ(results[0].start, results[way].start) << where << " way " << way;
        ASSERT_EQ(results[0].end, results[way].end) << where << " way " << way;
      }
    }
  }
}

}  // namespace
