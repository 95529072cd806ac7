// The search commands, run as typed command strings.
#include <filesystem>
#include <string>
#include <vector>

#include "buffer_text.h"
#include "file_scratch.h"
#include "files/streams.h"
#include "interpreter/typeout.h"
#include "kuv_test.h"
#include "platform/console.h"
#include "platform/file_io.h"
#include "platform/test_hooks.h"
#include "search/search_string.h"
#include "support/visible_keys.h"
#include "text/display_lines.h"
#include "text/edit_buffer.h"

namespace {

#define ESC "\x1b"

class SearchCommandsTest : public KuvTest {};

std::string Srh(const std::string& what) { return "?SRH   Search failure \"" + what + "\"\r\n"; }
std::string Ill(const std::string& what) { return "?ILL   Illegal command \"" + what + "\"\r\n"; }
const char kIsa[] = "?ISA   Illegal search argument\r\n";
const char kIce[] = "?ICE   Illegal ^E command in search argument\r\n";

TEST_F(SearchCommandsTest, SearchCountsAndFailure) {
  // clang-format off
  RunCommandCases({
      {Keys("Iabcabc`JSb"), 0, "abcabc", 2, ""},
      {Keys("Iabcabc`JsB"), 0, "abcabc", 2, ""},
      {Keys("Iabcabc`JSb`S"), 0, "abcabc", 5, ""},  // an empty argument searches again
      {Keys("Iabcabc`J2Sb"), 0, "abcabc", 5, ""},
      {Keys("Iaaaa`J2Saa"), 0, "aaaa", 4, ""},
      {Keys("64EDIaaaa`J2Saa"), 0, "aaaa", 3, ""},  // overlapping matches count
      {Keys("Iabcabc`-Sb"), 0, "abcabc", 5, ""},
      {Keys("Iabcabc`-2Sb"), 0, "abcabc", 2, ""},
      {Keys("Iaaaa`-3Saa"), 0, "aaaa", 2, ""},  // backward matches overlap
      {Keys("Iabcdefg`5J-Sef"), 0, "abcdefg", 6, ""},  // starts before the pointer, ends after
      {Keys("Iabcdefg`5J-Sfg"), -1, "abcdefg", 0, Srh("fg")},
      {Keys("Iabc`Sz"), -1, "abc", 0, Srh("z")},
      {Keys("16EDIabc`Sz"), -1, "abc", 3, Srh("z")},
      {Keys("Iabc`J3Sb"), -1, "abc", 0, Srh("b")},
      {Keys("Iabc`Sb"), -1, "abc", 0, Srh("b")},  // the pointer is past it
      {Keys("Iabc`0Sa"), -1, "abc", 3, kIsa},
      {Keys("Iabc`J-1+1Sa"), -1, "abc", 0, kIsa},
      {Keys("Iabc`1+Sa"), -1, "abc", 3, "?IFE   ill-formed numeric expression\r\n"},
      {Keys("@I/a`b/J@S/`/"), 0, Keys("a`b"), 2, ""},
      {Keys("Iab`@S//"), -1, "ab", 0, Srh("")},  // the at-sign form can make it empty
      {Keys("Iabc`S`"), -1, "abc", 0, Srh("")},  // no string yet
      {Keys("Iab`JSa^EZ"), -1, "ab", 0, kIce},
      // Paging without files: the page cannot be written, or (discarded)
      // the next one cannot be read.
      {Keys("Iab`JNz"), -1, "ab", 0, "?NFO   No file for output\r\n"},
      {Keys("Iab`JE_z"), -1, "", 0, "?NFI   No file for input\r\n"},
  });
  // clang-format on
}

TEST_F(SearchCommandsTest, ValuesAndTestedSearches) {
  // clang-format off
  RunCommandCases({
      {Keys("Iabc`J:Sb`="), 0, "abc", 2, "-1\r\n"},
      {Keys("Iabc`J:Sz`="), 0, "abc", 0, "0\r\n"},
      // Inside an iteration a search followed by ";" gives ";" its value.
      {Keys("Iaxbxc`J0UA<Sx`;QA+1UA>QA="), 0, "axbxc", 0, "2\r\n"},
      // Without ";", a failure reports SRH and leaves the iteration.
      {Keys("Iaxbxc`J0UA<Sx`QA+1UA>QA="), 0, "axbxc", 0, Srh("x") + "2\r\n"},
      {Keys("Iabc`J<:Sb`:;>.="), 0, "abc", 2, "2\r\n"},
      {Keys("Iabc`JSb`^S="), 0, "abc", 2, "-1\r\n"},
      {Keys("Iabcabc`JSbc`^S="), 0, "abcabc", 3, "-2\r\n"},
      {Keys("Iabcabc`JS^EMc`^S="), 0, "abcabc", 3, "-1\r\n"},
      {Keys("Iabcabc`JSbc`^YK"), 0, "aabc", 1, ""},
      {Keys("Iabcabc`JSbc`~S="), 0, "abcabc", 3, "-2\r\n"},
      {Keys("Iabc`1^XJSA"), -1, "abc", 0, Srh("A")},
  });
  // clang-format on
}

TEST_F(SearchCommandsTest, RejectedForms) {
  struct Form {
    const char* commands;
    const char* shown;
  };
  // clang-format off
  const Form forms[] = {
      {"1,2Sa", "m,nS"},    {"1,2::Sa", "m,nS"},   {"2::Sa", "n::S"},     {"1,2Na", "m,nN"},
      {"::Na", "::N"},      {"1,2_a", "m,n_"},     {"::_a", "::_"},       {"1,2E_a", "m,nE_"},
      {"::E_a", "::E_"},    {"::FBa", "::FB"},     {"::FCa" ESC "b", "::FC"},
      {"1,2FDa", "m,nFD"},  {"::FDa", "::FD"},     {"1,2FKa", "m,nFK"},   {"::FKa", "::FK"},
      {"1,2FNa" ESC "b", "m,nFN"}, {"::FNa" ESC "b", "::FN"},
      {"1,2FSa" ESC "b", "m,nFS"}, {"1,2::FSa" ESC "b", "m,nFS"}, {"2::FSa" ESC "b", "n::FS"},
      {"1,2F_a" ESC "b", "m,nF_"}, {"::F_a" ESC "b", "::F_"},
  };
  // clang-format on
  for (const auto& f : forms) {
    SetUp();
    ASSERT_EQ(Run(std::string(":Sq" ESC "=Iabc" ESC) + f.commands), -1) << f.commands;
    EXPECT_EQ(TakeOutput(), "0\r\n" + Ill(f.shown)) << f.commands;
    // Nothing else was done: not even the search string was replaced.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(g_search_string.data), g_search_string.length), "q")
        << f.commands;
    EXPECT_EQ(BufferText(), "abc") << f.commands;
    EXPECT_EQ(BufferPointer(), 3) << f.commands;
  }
}

TEST_F(SearchCommandsTest, AnchoredSearches) {
  // clang-format off
  RunCommandCases({
      {"Iabc" ESC "J::Sab" ESC "=", 0, "abc", 2, "-1\r\n"},
      {"Iabc" ESC "J::Sbc" ESC "=", 0, "abc", 0, "0\r\n"},
      {"Iabc" ESC "1J::Sbc" ESC "=", 0, "abc", 3, "-1\r\n"},
      {"Iabc" ESC "::Sa" ESC "=", 0, "abc", 3, "0\r\n"},
      // At the end the argument is passed over: the string stays "b".
      {"Iabc" ESC "JSb" ESC "ZJ::Sa" ESC "JS" ESC ".=", 0, "abc", 2, "2\r\n"},
      {"Iabc" ESC "::FSa" ESC "b" ESC "=", 0, "abc", 3, "0\r\n"},
      {"Iabc" ESC "@::FS/a/b/=", 0, "abc", 3, "0\r\n"},
      {"Iabc" ESC "J::FSab" ESC "X" ESC "=", 0, "Xc", 1, "-1\r\n"},
      {"Iabc" ESC "J::FSbc" ESC "X" ESC "=", 0, "abc", 0, "0\r\n"},
  });
  // clang-format on
}

TEST_F(SearchCommandsTest, BoundedSearches) {
  // clang-format off
  RunCommandCases({
      {"Iabcdefgh" ESC "0,5FBe", 0, "abcdefgh", 5, ""},
      {"Iabcdefgh" ESC "0,5FBf", -1, "abcdefgh", 8, Srh("f")},  // 5 is no candidate
      {"Iabcdefgh" ESC "0,5FBdefg", 0, "abcdefgh", 7, ""},      // a match may run past n-1
      {"Iababab" ESC "5,1FBab", 0, "ababab", 6, ""},            // tried from 4 downwards
      {"Iababab" ESC "5,1FBba", 0, "ababab", 5, ""},
      {"Iababab" ESC "6,2FBba", 0, "ababab", 5, ""},
      {"Iababab" ESC "3,4FBab", -1, "ababab", 6, Srh("ab")},
      {"Iabcdef" ESC "3,3FBd", -1, "abcdef", 6, Srh("d")},
      {"Iabc" ESC "5,0FBa", -1, "abc", 3, kIsa},
      {"Iabc" ESC "0,9FBa", -1, "abc", 3,
       "?POP   Attempt to move pointer off page with \"m,nFB\"\r\n"},
      {"Iabc" ESC "3,3FBa", -1, "abc", 3,
       "?POP   Attempt to move pointer off page with \"m,nFB\"\r\n"},
      {"Iabc" ESC "0,9FCa" ESC "b", -1, "abc", 3,
       "?POP   Attempt to move pointer off page with \"m,nFC\"\r\n"},
      {"Iabc" ESC "-1,2FBa", -1, "abc", 3, "?NCA   Negative argument to ,\r\n"},
      {"Iab\ncd" ESC "JFBb", 0, "ab\ncd", 2, ""},
      {"Iab\ncd" ESC "JFBc", -1, "ab\ncd", 0, Srh("c")},  // the pointer stays
      {"Iab\ncd" ESC "JFB\n", 0, "ab\ncd", 3, ""},        // the line terminator is a candidate
      {"Iab\ncd\nef" ESC "J2FBd", 0, "ab\ncd\nef", 5, ""},
      {"Iab\ncd\nef" ESC "7J-FBc", 0, "ab\ncd\nef", 4, ""},
      {"Iab\ncd\nef" ESC "7J-FBb", -1, "ab\ncd\nef", 7, Srh("b")},
      {"Iab\ncd\nef" ESC "7J-2FBa", 0, "ab\ncd\nef", 1, ""},
      {"Iabcabc" ESC "0,6FCb" ESC "XY", 0, "aXYcabc", 3, ""},
      {"Iabcabc" ESC "6,1FCb" ESC "XY", 0, "abcaXYc", 6, ""},
      {"Iabc" ESC "J:FBz" ESC "=", 0, "abc", 0, "0\r\n"},
  });
  // clang-format on
}

TEST_F(SearchCommandsTest, DeletingAndReplacing) {
  // clang-format off
  RunCommandCases({
      {"Iabcabc" ESC "JFDb", 0, "acabc", 1, ""},
      {"Iabcabc" ESC "JFDbc" ESC "^S=", 0, "aabc", 1, "-2\r\n"},
      {"Iabcabc" ESC "JFDz", -1, "abcabc", 0, Srh("z")},
      {"Iabcdef" ESC "1JFKd", 0, "aef", 1, ""},
      {"Iabcdef" ESC "4J-FKb", 0, "aef", 1, ""},
      {"Iabcdef" ESC "2J-FKbcd", 0, "aef", 1, ""},  // the part after the pointer goes too
      {"Iabcdef" ESC "1JFKz", -1, "abcdef", 0, Srh("z")},
      {"Iabcabc" ESC "JFSb" ESC "XY", 0, "aXYcabc", 3, ""},
      {"Iabcabc" ESC "JFSb" ESC "XY" ESC "^S=", 0, "aXYcabc", 3, "-2\r\n"},
      {"Iaxaxax" ESC "J3FSx" ESC "Y", 0, "axaxaY", 6, ""},
      {"Iaxaxax" ESC "-2FSx" ESC "Y", 0, "axaYax", 4, ""},
      {"Iabc" ESC "JFSz" ESC "Y", -1, "abc", 0, Srh("z")},
      {"Iabc" ESC "J@FS/b/X/", 0, "aXc", 2, ""},
      {"Iabc" ESC "J@FS/b//", 0, "ac", 1, ""},
      {"Iabc" ESC "JFSb" ESC "^EQa^X" ESC, 0, "a^EQa^Xc", 7, ""},  // inserted as typed
      {"Iabab" ESC "JFSb" ESC ESC "FS" ESC "X", 0, "aaX", 3, ""},   // empty replacement, then again
      {"Iabc" ESC "JFS^EX" ESC "-" ESC, 0, "-bc", 1, ""},
      {"Iabc" ESC "J:FSz" ESC "Y" ESC "=", 0, "abc", 0, "0\r\n"},
      {"Iabcabc" ESC "JSbc" ESC "FRX", 0, "aXabc", 2, ""},
      {"Iabc" ESC "Idefgh" ESC "FRx", 0, "abcx", 4, ""},
      {"Iabc" ESC "JFRx", -1, "abc", 0, "?DTB   Delete too big\r\n"},
      {"Iabc" ESC "5@FR/x/", 0, "/x/", 3, ""},  // the argument ends at ESC; 5 is dropped
  });
  // clang-format on
}

// With ES set, a successful search at top level outside iterations shows
// the lines around the pointer (for FS, before the replacement).
TEST_F(SearchCommandsTest, DisplayAfterSearch) {
  auto display_of = [this](const std::string& setup) {
    SetUp();
    EXPECT_EQ(Run(setup), 0);
    TakeOutput();
    DisplayLines(-1);
    return TakeOutput();
  };
  const std::string after_s = display_of("Iab\ncd" ESC "3J");
  ASSERT_FALSE(after_s.empty());
  const std::string before_fs = display_of("Iab\ncd" ESC "2J");
  const std::string after_fk = display_of("Icd" ESC "J");
  struct DisplayCase {
    std::string commands;
    std::string output;
  };
  // clang-format off
  const DisplayCase cases[] = {
      {"-1ESIab\ncd" ESC "JS\n", after_s},
      {"-1ESIab\ncd" ESC "JFSb" ESC "X", before_fs},
      {"-1ESIab\ncd" ESC "JFK\n", after_fk},
      {"-1ESIab\ncd" ESC "J:S\n", after_s},
      {"-1ESIab\ncd" ESC "J1<S\n" ESC ">", ""},
      {"-1ESIab\ncd" ESC "J@^UA/S\n" ESC "/MA", ""},
      {"0ESIab\ncd" ESC "JS\n", ""},
  };
  // clang-format on
  for (const auto& c : cases) {
    SetUp();
    EXPECT_EQ(Run(c.commands), 0) << c.commands;
    EXPECT_EQ(TakeOutput(), c.output) << c.commands;
  }
}

// The search string is replaced only by an argument built without error.
TEST_F(SearchCommandsTest, SearchStringSurvivesFailedBuilds) {
  EXPECT_EQ(Run("Iabc" ESC "Sz"), -1);
  TakeOutput();
  EXPECT_EQ(Run("S"), -1);
  EXPECT_EQ(TakeOutput(), Srh("z"));
  EXPECT_EQ(Run("S" + std::string(1000, 'x')), -1);
  EXPECT_EQ(TakeOutput(), "?STL   String too long\r\n");
  EXPECT_EQ(Run("S"), -1);
  EXPECT_EQ(TakeOutput(), Srh("z"));
  EXPECT_EQ(Run("S" + std::string(999, 'x')), -1);
  TakeOutput();
  EXPECT_EQ(g_search_string.length, 999);
  EXPECT_EQ(Run("Sq^EQ_"), -1);  // ^EQ_ is the previous string
  EXPECT_EQ(TakeOutput(), "?STL   String too long\r\n");
  EXPECT_EQ(g_search_string.length, 999);
  EXPECT_EQ(Run("Sab^"), -1);
  EXPECT_EQ(TakeOutput(), "?ISS   Illegal search string\r\n");
  EXPECT_EQ(g_search_string.length, 999);
  EXPECT_EQ(Run(":Sy" ESC "Sab^Qq^EQ_"), -1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(g_search_string.data), g_search_string.length), "abqy");
  // A faulty construct is part of the string: searching again meets it again.
  SetUp();
  EXPECT_EQ(Run("Iab" ESC "JSa^EZ"), -1);
  EXPECT_EQ(TakeOutput(), kIce);
  EXPECT_EQ(Run("S"), -1);
  EXPECT_EQ(TakeOutput(), kIce);
}

// A replacement the buffer cannot take leaves the match where it was.
TEST_F(SearchCommandsTest, RefusedReplacementKeepsTheText) {
  const std::string longer(100, 'X');
  const std::string cases[] = {"JFSb" ESC + longer, "JSb" ESC "FR" + longer};
  for (const auto& commands : cases) {
    SetUp();
    ASSERT_EQ(UseBufferSizesForTesting({8, 8, 8, 2, INT32_MAX}), 0);
    ASSERT_EQ(Run("Iabcdefgh"), 0);
    ZFailAllocationAfter(1);
    EXPECT_EQ(Run(commands), -1) << commands;
    ZFailAllocationAfter(0);
    EXPECT_EQ(TakeOutput().substr(0, 4), "?MEM") << commands;
    EXPECT_EQ(BufferText(), "abcdefgh") << commands;
  }
}

// A text at its largest takes every replacement that is no longer than
// what it replaces; only one that grows the text is MEM, and then the match
// stays where it was.
TEST_F(SearchCommandsTest, ReplacingInAFullText) {
  struct Case {
    std::string commands;  // run on "abcdefghijkl", the most the buffer holds
    int status;
    std::string buffer;
  };
  // clang-format off
  const Case cases[] = {
      {"JFSdef" ESC "XYZ", 0, "abcXYZghijkl"},
      {"JFSdef" ESC "X", 0, "abcXghijkl"},
      {"JFSdef" ESC, 0, "abcghijkl"},
      {"JFNdef" ESC "XYZ", 0, "abcXYZghijkl"},
      {"JF_def" ESC "XY", 0, "abcXYghijkl"},
      {"J0,12FCdef" ESC "XYZ", 0, "abcXYZghijkl"},
      {"3J::FSdef" ESC "XYZ", 0, "abcXYZghijkl"},
      {"JSdef" ESC "FRXYZ", 0, "abcXYZghijkl"},
      {"JFSdef" ESC "WXYZ", -1, "abcdefghijkl"},
      {"JFNdef" ESC "WXYZ", -1, "abcdefghijkl"},
      {"JF_def" ESC "WXYZ", -1, "abcdefghijkl"},
      {"J0,12FCdef" ESC "WXYZ", -1, "abcdefghijkl"},
      {"JSdef" ESC "FRWXYZ", -1, "abcdefghijkl"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commands);
    SetUp();
    ASSERT_EQ(UseBufferSizesForTesting({8, 8, 8, 2, 12}), 0);
    ASSERT_EQ(Run("Iabcdefghijkl"), 0);
    EXPECT_EQ(Run(c.commands), c.status);
    EXPECT_EQ(TakeOutput(), c.status == 0 ? "" : "?MEM   Memory overflow\r\n");
    EXPECT_EQ(BufferText(), c.buffer);
  }
}

// The paging searches, on files in a scratch directory.
class PagingSearchTest : public FileTest {
 protected:
  struct Case {
    std::string input;     // the content of "in"
    std::string commands;  // run after the files are opened
    int status;
    std::string buffer;  // afterwards
    int32_t pointer;
    std::string output;  // what the terminal got
    std::string out;     // the content of "out" afterwards
  };
  void RunCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      KuvTest::SetUp();
      std::filesystem::remove(Path("out"));
      WriteFile("in", c.input);
      const int status = Run("ER" + Path("in") + ESC "EW" + Path("out") + ESC + c.commands);
      (void)CloseOutputStream(0);
      EXPECT_EQ(status, c.status) << c.commands;
      EXPECT_EQ(BufferText(), c.buffer) << c.commands;
      EXPECT_EQ(BufferPointer(), c.pointer) << c.commands;
      EXPECT_EQ(TakeOutput(), c.output) << c.commands;
      EXPECT_EQ(ReadFile("out"), c.out) << c.commands;
    }
  }
};

TEST_F(PagingSearchTest, PagingOutput) {
  // clang-format off
  RunCases({
      {"a1\fb2\fc3x\n", "YNx", 0, "c3x\n", 3, "", "a1\fb2\f"},
      {"a1\fb2\fc3x\n", "YN3", 0, "c3x\n", 2, "", "a1\fb2\f"},
      {"a1\fb2\fc3x\n", "Y2Nb", -1, "", 0, Srh("b"), "a1\fb2\fc3x\n"},
      {"xa\fxb\n", "Y2Nx", 0, "xb\n", 1, "", "xa\f"},  // the new page's first character counts
      {"a1\fb2\n", "Y:Nz" ESC "=", 0, "", 0, "0\r\n", "a1\fb2\n"},
      {"a1\fb2\n", "YFNb" ESC "X", 0, "X2\n", 1, "", "a1\f"},
      {"a1\fb2\n", "YZJ-Nz", -1, "a1", 2, "?NYI   Not yet implemented\r\n", ""},
      {"a1\fb2\n", "YEF" "Nz", -1, "a1", 0, "?NFO   No file for output\r\n", ""},
      {"a1\fb2\n", "Y1J-Na", 0, "a1", 1, "", ""},
  });
  // clang-format on
}

TEST_F(PagingSearchTest, PagingDiscard) {
  // clang-format off
  RunCases({
      {"a1\fb2\fc3\n", "Y_c", -1, "a1", 0, "?YCA   Y command aborted\r\n", ""},
      {"a1\fb2\fc3\n", "Y2ED_c", 0, "c3\n", 1, "", ""},
      {"a1\fb2\fc3\n", "YE_c", 0, "c3\n", 1, "", ""},
      {"a1\fb2\fc3\n", "YE_z", -1, "", 0, Srh("z"), ""},
      {"a1\fb2\fc3\n", "YHKF_b" ESC "X", 0, "X2", 1, "", ""},  // nothing unwritten to lose
      {"a1\fb2\fc3\n", "YE_b" ESC "-E_a", -1, "b2", 1, "?NYI   Not yet implemented\r\n", ""},
  });
  // clang-format on
}

// A Ctrl-C during a paging search stops it between two pages: the pages
// passed have gone as the kind sends them, the next page is in the buffer,
// and the execution loop reports XAB.
TEST_F(PagingSearchTest, ControlCStopsBetweenPages) {
  struct InterruptCase {
    std::string setup;    // run before the Ctrl-C
    std::string command;  // the search, run with the interrupt flag raised
    std::string out;      // the content of "out" afterwards
  };
  // clang-format off
  const InterruptCase cases[] = {
      {"", "Nz", "a1\f"},
      {"", "FNz" ESC "X", "a1\f"},
      {"2ED", "_z", ""},
      {"2ED", "F_z" ESC "X", ""},
      {"", "E_z", ""},
  };
  // clang-format on
  for (const auto& c : cases) {
    KuvTest::SetUp();
    std::filesystem::remove(Path("out"));
    WriteFile("in", "a1\fb2\fc3\n");
    ASSERT_EQ(Run("ER" + Path("in") + ESC "EW" + Path("out") + ESC "Y" + c.setup), 0);
    g_interrupt_flag = 1;
    EXPECT_EQ(Run(c.command + ESC "Ireached"), -1) << c.command;
    (void)CloseOutputStream(0);
    EXPECT_EQ(TakeOutput(), "?XAB   Execution aborted\r\n") << c.command;
    EXPECT_EQ(g_interrupt_flag, 0) << c.command;
    EXPECT_EQ(BufferText(), "b2") << c.command;
    EXPECT_EQ(BufferPointer(), 0) << c.command;
    EXPECT_EQ(ReadFile("out"), c.out) << c.command;
  }
}

}  // namespace
