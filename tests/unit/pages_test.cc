// The page and file commands, run as typed command strings on files in a
// scratch directory.
#include <unistd.h>
#include <filesystem>
#include <string>
#include <vector>

#include "buffer_text.h"
#include "file_scratch.h"
#include "files/hangup.h"
#include "files/pages.h"
#include "files/streams.h"
#include "platform/file_io.h"
#include "platform/test_hooks.h"
#include "system/flags.h"
#include "terminal/command_input.h"
#include "text/edit_buffer.h"
#include "text/qregisters.h"

namespace {

const char kEsc[] = "\x1b";

class PagesTest : public FileTest {
 protected:
  void TearDown() override {
    ZFailAllocationAfter(0);
    FileTest::TearDown();
  }
  // A scratch file name followed by the ESC that ends it.
  std::string F(std::string_view name) const { return Path(name) + kEsc; }
  // Opens in for reading and out for writing.
  std::string Files() const { return "ER" + F("in") + "EW" + F("out"); }

  struct Case {
    std::string input;     // the content of "in"
    std::string commands;  // run after Files()
    int status;
    std::string buffer;  // afterwards
    std::string output;  // what the terminal got
    std::string out;     // the content of "out" afterwards ("<missing>": none)
  };
  void RunCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      KuvTest::SetUp();
      std::filesystem::remove(Path("out"));
      WriteFile("in", c.input);
      const int status = Run(Files() + c.commands);
      (void)CloseOutputStream(0);  // what was written so far is put in place
      EXPECT_EQ(status, c.status) << c.commands;
      EXPECT_EQ(BufferText(), c.buffer) << c.commands;
      EXPECT_EQ(TakeOutput(), c.output) << c.commands;
      EXPECT_EQ(ReadFile("out"), c.out) << c.commands;
    }
  }
};

const char kMissing[] = "<missing>";

TEST_F(PagesTest, EditBackupYankExit) {
  WriteFile("note.txt", "one\ntwo\fthree\n");
  EXPECT_EQ(Run("EB" + F("note.txt") + "Y"), 0);
  EXPECT_EQ(BufferText(), "one\ntwo");
  EXPECT_EQ(TakeOutput(), "");
  EXPECT_EQ(Run("^E=^N="), 0);
  EXPECT_EQ(TakeOutput(), "-1\r\n0\r\n");
  EXPECT_EQ(Run("0JIzero\n" + std::string(kEsc) + "EX"), kExited);
  EXPECT_EQ(exit_status_, 0);
  EXPECT_EQ(ReadFile("note.txt"), "zero\none\ntwo\fthree\n");
  EXPECT_EQ(ReadFile("note.txt.bak"), "one\ntwo\fthree\n");
  EXPECT_EQ(Listing(), "note.txt note.txt.bak");
}

// The first line end read from the primary input tells what Enter stores:
// CR LF when that line ends in them, also when the line is longer than a
// read; a file opened anew starts with a line feed again, and text read
// from the secondary input changes nothing.
TEST_F(PagesTest, TheFirstLineTellsWhatEnterStores) {
  struct EnterCase {
    std::string input;
    std::string commands;  // after ER of "in"
    EnterLineEnd expected;
  };
  const std::string long_line(100000, 'x');
  // clang-format off
  const EnterCase cases[] = {
      {"one\r\ntwo\n", "Y", EnterLineEnd::kCrLf},
      {"one\ntwo\r\n", "Y", EnterLineEnd::kLf},
      {"\r\n", "A", EnterLineEnd::kCrLf},
      {long_line + "\r\nend\r\n", "Y", EnterLineEnd::kCrLf},
      {long_line + "\r", "Y", EnterLineEnd::kLf},  // no line end read yet
      {"one\fx\r\n", "Y", EnterLineEnd::kLf},      // the first page has no line end
      {"one\fx\r\n", "Y Y", EnterLineEnd::kCrLf},
      {"one\r\n", "Y ER" + F("lf") + "", EnterLineEnd::kLf},
      {"one\r\n", "Y ER" + F("lf") + "Y", EnterLineEnd::kLf},
      {"one\n", "EP ER" + F("crlf") + "Y", EnterLineEnd::kLf},
      {"one\r\n", "Y EP ER" + F("lf") + "Y", EnterLineEnd::kCrLf},
  };
  // clang-format on
  WriteFile("lf", "lf\n");
  WriteFile("crlf", "crlf\r\n");
  for (const EnterCase& c : cases) {
    KuvTest::SetUp();
    WriteFile("in", c.input);
    ASSERT_EQ(Run("ER" + F("in") + c.commands), 0) << c.commands;
    EXPECT_EQ(g_enter_line_end, c.expected) << c.input.substr(0, 10) << " " << c.commands;
  }
}

TEST_F(PagesTest, ExitWithALeftoverNumberStillSavesTheFile) {
  WriteFile("note.txt", "one\n");
  EXPECT_EQ(Run("EB" + F("note.txt") + "YZJIadded\n" + std::string(kEsc) + "5EX"), kExited);
  EXPECT_EQ(exit_status_, 0);
  EXPECT_EQ(ReadFile("note.txt"), "one\nadded\n");
  EXPECT_EQ(ReadFile("note.txt.bak"), "one\n");
}

TEST_F(PagesTest, FormFeedFlagTravelsWithEachPage) {
  // clang-format off
  RunCases({
      {"p1\fp2\n", "YEC", 0, "", "", "p1\fp2\n"},
      {"p1\fp2\n", "Y0^EEC", 0, "", "", "p1p2\n"},
      {"p1\n", "Y-1^EEC", 0, "", "", "p1\n\f"},
      {"p1\fp2\n", "128EZY^E=EC", 0, "", "0\r\n", "p1\fp2\n"},
      {"a\f\fb", "YPP", 0, "b", "", "a\f\f"},  // an empty page between two form feeds
      {"\f", "Y^E=P^N=", 0, "", "-1\r\n-1\r\n", "\f"},
  });
  // clang-format on
}

TEST_F(PagesTest, PageForms) {
  // clang-format off
  RunCases({
      {"1\f2\f3\n", "YP", 0, "2", "", "1\f"},
      {"1\f2\f3\n", "Y:P=", 0, "2", "-1\r\n", "1\f"},
      {"1\f2\f3\n", "Y2P", 0, "3\n", "", "1\f2\f"},
      {"1\f2\f3\n", "Y5P^N=", 0, "3\n", "-1\r\n", "1\f2\f"},  // stops early at the end
      {"1\f2\f3\n", "Y5P:P=", 0, "", "0\r\n", "1\f2\f3\n"},
      {"1\f2", "Y0P", -1, "1", "?IPA   Negative or 0 argument to P\r\n", ""},
      {"abcdef", "YPW", 0, "abcdef", "", "abcdef\f"},
      {"abcdef", "Y2PW", 0, "abcdef", "", "abcdef\fabcdef\f"},
      {"abcdef", "Yhpw", 0, "abcdef", "", "abcdef"},
      {"abcdef", "Y0,ZPW", 0, "abcdef", "", "abcdef"},
      {"abcdef", "Y3J1,5PW", 0, "abcdef", "", "bcde"},  // across the gap
      {"abcdef", "Y5,1P", 0, "abcdef", "", "bcde"},
      {"abcdef", "Y3,3P", 0, "abcdef", "", ""},
      {"abcdef", "Y0,7P", -1, "abcdef", "?POP   Attempt to move pointer off page with \"m,nP\"\r\n", ""},
      {"abcdef", "Y0,7PW", -1, "abcdef",
       "?POP   Attempt to move pointer off page with \"m,nPW\"\r\n", ""},
      {"abcdef", "Y-1,2P", -1, "abcdef", "?NCA   Negative argument to ,\r\n", ""},
      {"abcdef", "Y-1PW", -1, "abcdef", "?IPA   Negative or 0 argument to P\r\n", ""},
  });
  // clang-format on
}

TEST_F(PagesTest, AppendForms) {
  // clang-format off
  RunCases({
      {"1\f2\n", "YA", 0, "12\n", "", ""},
      {"1\f2\n", "Y:A=:A=", 0, "12\n", "-1\r\n0\r\n", ""},
      {"a\nb\n", ":3A=^N=", 0, "a\nb\n", "0\r\n-1\r\n", ""},
      {"a\nb\nc\n", ":3A=^N=", 0, "a\nb\nc\n", "-1\r\n0\r\n", ""},
      {"a\nb\nc\nd\n", ":2A=", 0, "a\nb\n", "-1\r\n", ""},
      {"a\n", ":0A", -1, "", "?IPA   Negative or 0 argument to P\r\n", ""},
      {"abc", "Y2J-A=0A=1A=ZA=", 0, "abc", "98\r\n99\r\n-1\r\n-1\r\n", ""},
      {"abc", "Y-3A=-4A=", 0, "abc", "-1\r\n-1\r\n", ""},
  });
  // clang-format on
  // No input file.
  KuvTest::SetUp();
  EXPECT_EQ(Run("A"), -1);
  EXPECT_EQ(TakeOutput(), "?NFI   No file for input\r\n");
  EXPECT_EQ(Run("Iab" + std::string(kEsc) + "0J0A=ZA="), 0);  // nA needs no file
  EXPECT_EQ(TakeOutput(), "97\r\n-1\r\n");
}

TEST_F(PagesTest, YankForms) {
  // clang-format off
  RunCases({
      {"new", "Iold" + std::string(kEsc) + "Y", -1, "old", "?YCA   Y command aborted\r\n", ""},
      {"new", "Iold" + std::string(kEsc) + "2EDY", 0, "new", "", ""},
      {"new", "Iold" + std::string(kEsc) + "EY", 0, "new", "", ""},
      {"new", "5Y", -1, "", "?NYA   Numeric argument with Y\r\n", ""},
      {"new", ":Y=HK:Y=:EY=", 0, "", "-1\r\n0\r\n0\r\n", ""},
      {"1\f2", "YEY", 0, "2", "", ""},
  });
  // clang-format on
  // Without an output file Y discards; without an input it reports NFI
  // after clearing.
  KuvTest::SetUp();
  EXPECT_EQ(Run("Iold" + std::string(kEsc) + "Y"), -1);
  EXPECT_EQ(BufferText(), "");
  EXPECT_EQ(TakeOutput(), "?NFI   No file for input\r\n");
}

TEST_F(PagesTest, OpeningCommands) {
  WriteFile("a", "A\n");
  WriteFile("b", "B\n");
  struct Step {
    std::string commands;
    int status;
    std::string output;
  };
  // clang-format off
  const Step steps[] = {
      {"ER" + F("none"), -1,
       "?SYS   No such file or directory\r\n?UFI   unable to open file " + Path("none") +
           " for input\r\n"},
      {":ER" + F("none") + "=", 0, "0\r\n"},
      {":ER" + F("a") + "=", 0, "-1\r\n"},
      {"EP ER" + F("b") + "Y HT", 0, "B\n"},  // the secondary input
      {"ER" + std::string(kEsc) + "HKY HT", 0, "A\n"},  // back to the primary one
      {"EW" + F("a"), 0, "% Superseding existing file\r\n"},
      {"EW" + F("b"), -1, "?OFO   Output file already open\r\n"},
      {":EW" + F("b") + "=", 0, "?OFO   Output file already open\r\n0\r\n"},
      {"EA :EW" + F("b") + "=", 0, "-1\r\n"},  // no message with the colon
      {"EW" + std::string(kEsc) + "EK EA EK", 0, ""},
      {":EB" + F("none") + "=", 0, "0\r\n"},
      {"EB" + std::string(kEsc), -1,
       "?SYS   No such file or directory\r\n?UFI   unable to open file  for input\r\n"},
      {"EB" + F(""), -1, "?SYS   Is a directory\r\n?UFI   unable to open file " + Path("") +
                             " for input\r\n"},
      // A NUL inside a name would open only the part before it.
      {":ER" + Path("a") + std::string(1, '\0') + "x" + kEsc + "=", -1,
       "?SYS   Invalid argument\r\n?UFI   unable to open file " + Path("a") + "<NUL>x for input\r\n"},
      {"EW" + Path("n") + std::string(1, '\0') + kEsc, -1,
       "?SYS   Invalid argument\r\n?UFO   unable to open file " + Path("n") + "<NUL> for output\r\n"},
  };
  // clang-format on
  for (const Step& s : steps) {
    EXPECT_EQ(Run(s.commands), s.status) << s.commands;
    EXPECT_EQ(TakeOutput(), s.output) << s.commands;
  }
  EXPECT_EQ(ReadFile("a"), "A\n");
  EXPECT_EQ(ReadFile("b"), "B\n");
  EXPECT_EQ(Listing(), "a b");
}

// EB with an output open is refused before the input is touched, so the
// file being edited is not finished with another file's text.
TEST_F(PagesTest, EditBackupWithOutputOpen) {
  WriteFile("a", "A\n");
  EXPECT_EQ(Run("EW" + F("new") + ":EB" + F("a") + "="), 0);
  EXPECT_EQ(TakeOutput(), "?OFO   Output file already open\r\n0\r\n");
  EXPECT_FALSE(g_streams.input[0].open);
  EXPECT_EQ(Run("EB" + F("a")), -1);
  EXPECT_EQ(Run("EK"), 0);
  TakeOutput();

  WriteFile("one", "1\f1 rest\n");
  WriteFile("two", "2\f2 rest\n");
  EXPECT_EQ(Run("EB" + F("one") + "Y"), 0);
  EXPECT_EQ(Run("EB" + F("two")), -1);
  EXPECT_EQ(TakeOutput(), "?OFO   Output file already open\r\n");
  EXPECT_EQ(Run("EC"), 0);
  EXPECT_EQ(ReadFile("one"), "1\f1 rest\n");
  EXPECT_EQ(ReadFile("two"), "2\f2 rest\n");
}

TEST_F(PagesTest, FinishAndKill) {
  WriteFile("f", "old");
  EXPECT_EQ(Run("EW" + F("f") + "Inew" + kEsc + "HPW EK"), 0);
  EXPECT_EQ(ReadFile("f"), "old");
  EXPECT_EQ(Run("EW" + F("f") + "HPW EF EF"), 0);
  EXPECT_EQ(ReadFile("f"), "new");
  EXPECT_EQ(Listing(), "f");
  EXPECT_EQ(Run("HPW"), -1);
  EXPECT_EQ(TakeOutput(),
            "% Superseding existing file\r\n% Superseding existing file\r\n" "?NFO   No file for output\r\n");
}

TEST_F(PagesTest, CloseCopiesTheRestAndClosesAll) {
  const std::string text = "1\n\f2\n" + std::string(200000, 'x') + "\f3";
  // clang-format off
  RunCases({
      {text, "EC", 0, "", "", text},
      {text, "YIhead" + std::string(kEsc) + "EC", 0, "", "", "head" + text},
      {text, "EK Iab" + std::string(kEsc) + "EC", 0, "ab", "", kMissing},  // nothing to write to
      {text, "5EC", 0, "", "memory expand as per page 84\r\n", ""},
  });
  // clang-format on
  KuvTest::SetUp();
  WriteFile("in", "x");
  EXPECT_EQ(Run(Files() + "5EC"), 0);
  EXPECT_TRUE(g_streams.input[0].open && g_streams.output[0].open);  // 5EC changes nothing
  EXPECT_EQ(Run("EC"), 0);
  EXPECT_FALSE(g_streams.input[0].open || g_streams.output[0].open);
}

// EC copies the rest of the input through with small pages gathered, form
// feeds and all, into one write: the file must be exactly what reading and
// writing each page makes of it (the input itself), also past the gathered
// size, with empty pages, with form feeds as ordinary characters, and with
// pages cut where a tiny buffer runs out of memory.
TEST_F(PagesTest, CopyingThroughGathersSmallPagesWithoutChangingThem) {
  std::string many;  // 40000 pages of 30 characters: more than one gathering
  for (int i = 0; i < 40000; ++i) many += "page " + std::to_string(100000 + i) + " of many lines\n\f";
  const std::string big(1500000, 'b');
  struct CopyCase {
    const char* name;
    std::string input;
    std::string commands;  // before EC
    BufferSizes sizes;
  };
  const BufferSizes tiny = {8, 8, 16, 4, 50};
  // clang-format off
  const CopyCase cases[] = {
      {"empty", "", "", kNormalBufferSizes},
      {"form feeds only", "\f\f\f", "", kNormalBufferSizes},
      {"last page without form feed", "a\fb\fc", "", kNormalBufferSizes},
      {"last page with form feed", "a\fb\fc\f", "", kNormalBufferSizes},
      {"many small pages", many, "", kNormalBufferSizes},
      {"a large page among small ones", "x\fy\f" + big + "\fz\f\fw", "", kNormalBufferSizes},
      {"after the first page", many, "Y", kNormalBufferSizes},
      {"form feed as a character", "a\fb\f\fc", "128,0EZ", kNormalBufferSizes},
      {"memory runs out", "a\f" + std::string(120, 'm') + "\f\fshort\nlines\n\f" + many.substr(0, 3000),
       "", tiny},
  };
  // clang-format on
  for (const CopyCase& c : cases) {
    KuvTest::SetUp();
    ASSERT_EQ(UseBufferSizesForTesting(c.sizes), 0) << c.name;
    std::filesystem::remove(Path("out"));
    WriteFile("in", c.input);
    EXPECT_EQ(Run(Files() + c.commands + "EC"), 0) << c.name;
    EXPECT_EQ(TakeOutput(), "") << c.name;
    EXPECT_EQ(BufferText(), "") << c.name;
    EXPECT_TRUE(ReadFile("out") == c.input) << c.name << ": " << ReadFile("out").size() << " bytes";
  }
}

// A write of gathered pages that fails is reported once and loses nothing:
// EC goes back to where it began (the output as it was, the buffer as it
// was, the input read again from there), so written elsewhere the text is
// exactly the whole file.
TEST_F(PagesTest, FailedWriteOfGatheredPagesLosesNothing) {
  std::string many;
  // 2.4 MB: one gathering fits below the limit, the next does not.
  for (int i = 0; i < 80000; ++i) many += "page " + std::to_string(100000 + i) + " of many lines\n\f";
  constexpr size_t kLimit = 1500000;
  WriteFile("in", many);
  ASSERT_NO_FATAL_FAILURE(LimitFileSize(kLimit));
  EXPECT_EQ(Run(Files() + "EC"), -1);
  RestoreFileSize();
  EXPECT_EQ(TakeOutput(), "?SYS   File too large\r\n?UWL   unable to write line to output file\r\n");
  EXPECT_EQ(BufferText(), "");
  EXPECT_EQ(Run("EKEW" + F("rest") + "EC"), 0);
  EXPECT_TRUE(ReadFile("rest") == many) << ReadFile("rest").size() << " bytes";
}

TEST_F(PagesTest, ExitFailsWhenTheWriteFails) {
  WriteFile("in", std::string(5000, 'x'));
  EXPECT_EQ(Run(Files() + "Y"), 0);
  ASSERT_NO_FATAL_FAILURE(LimitFileSize(1000));
  const int status = Run("EX");
  RestoreFileSize();
  EXPECT_EQ(status, -1);
  EXPECT_FALSE(exit_status_.has_value());
  EXPECT_EQ(TakeOutput(), "?SYS   File too large\r\n?UWL   unable to write line to output file\r\n");
  EXPECT_EQ(BufferText().size(), 5000u);  // the page is still there
  EXPECT_FALSE(Exists("out"));
}

// A failed EC keeps the page in the buffer and leaves the output cut back
// and the input where they were, so the file keeps its text. EF, which
// writes nothing, is refused (the output lacks the failed text); EC, EX,
// P and PW write again and fail anew while the cause lasts. Once it is
// gone, EX writes the page and the rest and leaves.
TEST_F(PagesTest, AFailedCloseIsTriedAgain) {
  const std::string old = std::string(5000, 'x') + "\f" + std::string(5000, 'y');
  WriteFile("old.txt", old);
  EXPECT_EQ(Run("ER" + F("old.txt") + "EW" + F("old.txt") + "Y Iedit\n\x1b"), 0);
  TakeOutput();
  ASSERT_NO_FATAL_FAILURE(LimitFileSize(7000));
  EXPECT_EQ(Run("EC"), -1);
  const std::string failure = "?SYS   File too large\r\n?UWL   unable to write line to output file\r\n";
  EXPECT_EQ(TakeOutput(), failure);
  EXPECT_EQ(BufferText(), "edit\n" + std::string(5000, 'x'));
  EXPECT_EQ(Run("EF"), -1);
  EXPECT_EQ(
      TakeOutput(),
      "?SYS   Earlier failure: File too large; the text then lost is written again by P, EC or EX\r\n" "?UWL   unable to write line to output file\r\n");
  for (const char* command : {"EC", "EX"}) {
    EXPECT_EQ(Run(command), -1) << command;
    EXPECT_EQ(TakeOutput(), failure) << command;
    EXPECT_EQ(ReadFile("old.txt"), old) << command;
    EXPECT_EQ(BufferText(), "edit\n" + std::string(5000, 'x')) << command;
  }
  RestoreFileSize();
  EXPECT_FALSE(exit_status_.has_value());
  EXPECT_EQ(Run("EX"), kExited);
  EXPECT_EQ(ReadFile("old.txt"), "edit\n" + old);
  EXPECT_EQ(Listing(), "old.txt");
}

// A hangup after a failed write still saves the whole work beside the
// file: what was written before the failure, the page the failure left in
// the buffer, and the rest of the input. The file itself stays.
TEST_F(PagesTest, HangupAfterAFailedWriteSavesEverything) {
  const std::string page(3000, 'x');
  WriteFile("old.txt", page + "\f" + page + "\f" + "end\n");
  EXPECT_EQ(Run("EB" + F("old.txt") + "Y Iedit\n\x1b P Imore\n\x1b"), 0);
  ASSERT_NO_FATAL_FAILURE(LimitFileSize(4000));
  EXPECT_EQ(Run("P"), -1);
  RestoreFileSize();
  TakeOutput();
  SaveWorkAtHangup();
  EXPECT_EQ(TakeOutput(), "% Edits saved in " + Path("old.txt.hup") + "\r\n");
  EXPECT_EQ(ReadFile("old.txt.hup"), "edit\n" + page + "\fmore\n" + page + "\fend\n");
  EXPECT_EQ(ReadFile("old.txt"), page + "\f" + page + "\f" + "end\n");
  EXPECT_EQ(Listing(), "old.txt old.txt.hup");
}

TEST_F(PagesTest, WriteRegister) {
  WriteFile("old", "old");
  EXPECT_EQ(Run("\x15" "Ahello" + std::string(kEsc) + "E%A" + F("r") + "E%B" + F("empty") + ":E%A" +
                F("old") + "="),
            0);
  EXPECT_EQ(ReadFile("r"), "hello");
  EXPECT_EQ(ReadFile("empty"), "");
  EXPECT_EQ(ReadFile("old"), "hello");
  EXPECT_EQ(TakeOutput(), "-1\r\n");
  EXPECT_EQ(Run("E%A" + std::string(kEsc)), -1);
  EXPECT_EQ(TakeOutput(), "?UTC   Unterminated command\r\n");
  EXPECT_EQ(Run(":E%A" + F("missing/x") + "="), 0);
  EXPECT_EQ(TakeOutput(), "0\r\n");
  EXPECT_EQ(Run("E%!" + F("x")), -1);
  EXPECT_EQ(TakeOutput(), "?IQN   Illegal Q-register name \"!\"\r\n");
}

// A failing E% leaves neither a partial file nor an open stream behind.
TEST_F(PagesTest, WriteRegisterFailureCleansUp) {
  WriteFile("old", "old");
  EXPECT_EQ(Run("\x15" "A" + std::string(3000, 'y') + kEsc), 0);
  ASSERT_NO_FATAL_FAILURE(LimitFileSize(1000));
  const int first = Run("E%A" + F("old"));
  const int second = Run(":E%A" + F("new") + "=");
  RestoreFileSize();
  EXPECT_EQ(first, -1);
  EXPECT_EQ(second, 0);
  EXPECT_EQ(TakeOutput(), "% Superseding existing file\r\n?SYS   File too large\r\n"
                          "?UWL   unable to write line to output file\r\n"
                          "?SYS   File too large\r\n?UWL   unable to write line to output file\r\n"
                          "0\r\n");
  EXPECT_FALSE(g_streams.output[kRegisterStream].open);
  EXPECT_EQ(ReadFile("old"), "old");
  EXPECT_EQ(Listing(), "old");
}

TEST_F(PagesTest, ReadRegister) {
  WriteFile("ff", "a\fb\n\fc");
  WriteFile("empty", "");
  EXPECT_EQ(Run("Ikeep" + std::string(kEsc) + "2J-1^E EQA" + F("ff") + "EQB" + F("empty") + "5UB ^E= .= QB="),
            0);
  EXPECT_EQ(TakeOutput(), "-1\r\n2\r\n5\r\n");
  EXPECT_EQ(BufferText(), "keep");
  EXPECT_EQ(g_registers.records[10].length, 4);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(RegisterBytes(g_registers.records[10])), 4), "ab\nc");
  EXPECT_EQ(g_registers.records[11].text, nullptr);
  EXPECT_FALSE(g_streams.input[kRegisterStream].open);
  EXPECT_EQ(Run("EQA" + F("none")), -1);
  EXPECT_EQ(Run("EQA" + std::string(kEsc)), -1);
  EXPECT_EQ(TakeOutput(), "?SYS   No such file or directory\r\n?UFI   unable to open file " + Path("none") +
                              " for input\r\n?UTC   Unterminated command\r\n");
  // With 128 EZ the form feeds stay.
  EXPECT_EQ(Run("128EZ EQA" + F("ff")), 0);
  EXPECT_EQ(g_registers.records[10].length, 6);
}

TEST_F(PagesTest, ReadRegisterOutOfMemoryKeepsRegisterAndBuffer) {
  WriteFile("big", std::string(300000, 'b'));
  EXPECT_EQ(Run("\x15" "Aold" + std::string(kEsc) + "Ikeep" + kEsc), 0);
  ZFailAllocationAfter(2);  // the input buffer, then the first growth
  EXPECT_EQ(Run("EQA" + F("big")), -1);
  EXPECT_EQ(TakeOutput(), "?MEM   Memory overflow\r\n");
  EXPECT_EQ(BufferText(), "keep");
  EXPECT_EQ(g_registers.records[10].length, 3);
  EXPECT_FALSE(g_streams.input[kRegisterStream].open);
  // Memory for the register itself.
  ZFailAllocationAfter(0);
  WriteFile("small", "new");
  ZFailAllocationAfter(2);  // the input buffer, then the register's text
  EXPECT_EQ(Run("EQA" + F("small")), -1);
  EXPECT_EQ(TakeOutput(), "?MEM   Memory overflow\r\n");
  EXPECT_EQ(g_registers.records[10].length, 3);
  EXPECT_EQ(BufferText(), "keep");
}

// EQ reads through the edit buffer, so the text there and the file
// together may not pass the largest text (lowered here to 20): a file that
// fits exactly is read, one byte more is MEM with both left as they were.
TEST_F(PagesTest, ReadRegisterStopsAtTheLargestText) {
  ASSERT_EQ(UseBufferSizesForTesting({8, 8, 16, 4, 20}), 0);
  WriteFile("fits", std::string(16, 'f'));
  WriteFile("over", std::string(17, 'o'));
  EXPECT_EQ(Run("\x15" "Aold" + std::string(kEsc) + "Ikeep" + kEsc), 0);
  EXPECT_EQ(Run("EQA" + F("over")), -1);
  EXPECT_EQ(TakeOutput(), "?MEM   Memory overflow\r\n");
  EXPECT_EQ(g_registers.records[10].length, 3);
  EXPECT_EQ(BufferText(), "keep");
  EXPECT_EQ(Run("EQA" + F("fits")), 0);
  EXPECT_EQ(g_registers.records[10].length, 16);
  EXPECT_EQ(BufferText(), "keep");
}

// With small buffer sizes a page grows the buffer many times; when memory
// runs out the page is cut short without an error and A goes on.
TEST_F(PagesTest, ReadingGrowsTheBufferAndStopsWhenMemoryIsFull) {
  ASSERT_EQ(UseBufferSizesForTesting({8, 8, 16, 4, INT32_MAX}), 0);
  std::string text;
  for (int i = 0; i < 200; ++i) text += "line " + std::to_string(i) + "\n";
  WriteFile("in", text);
  EXPECT_EQ(Run("ER" + F("in") + "Y"), 0);
  EXPECT_EQ(BufferText(), text);
  ASSERT_EQ(UseBufferSizesForTesting({8, 8, 16, 4, INT32_MAX}), 0);
  EXPECT_EQ(Run("ER" + F("in")), 0);
  ZFailAllocationAfter(3);
  EXPECT_EQ(Run("Y"), 0);
  EXPECT_EQ(TakeOutput(), "");
  const size_t got = BufferText().size();
  EXPECT_GT(got, 0u);
  EXPECT_LT(got, text.size());
  EXPECT_EQ(Run("^N="), 0);
  EXPECT_EQ(TakeOutput(), "0\r\n");
  EXPECT_EQ(Run("A"), 0);
  EXPECT_EQ(BufferText(), text);
}

// A read that fails reports SYS then URL; what was read before stays, and
// EQ leaves its register and the buffer as they were. Reading this
// process's memory from address 0 fails with EIO (a read, nothing else).
TEST_F(PagesTest, ReadErrorReportsUrl) {
  if (access("/proc/self/mem", R_OK) != 0) GTEST_SKIP() << "no /proc";
  const std::string failed = "?SYS   Input/output error\r\n?URL   unable to read line from input file\r\n";
  EXPECT_EQ(Run("\x15" "Aold" + std::string(kEsc) + "Ikeep" + kEsc), 0);
  EXPECT_EQ(Run("ER/proc/self/mem" + std::string(kEsc) + "A"), -1);
  EXPECT_EQ(TakeOutput(), failed);
  EXPECT_EQ(BufferText(), "keep");
  EXPECT_EQ(Run("EQA/proc/self/mem" + std::string(kEsc)), -1);
  EXPECT_EQ(TakeOutput(), failed);
  EXPECT_EQ(BufferText(), "keep");
  EXPECT_EQ(g_registers.records[10].length, 3);
  EXPECT_FALSE(g_streams.input[kRegisterStream].open);
}

TEST_F(PagesTest, DiscardGuardForSearches) {
  EXPECT_EQ(CheckDiscardAllowed(), 0);
  EXPECT_EQ(Run("EW" + F("o") + "Ix" + kEsc), 0);
  EXPECT_EQ(CheckDiscardAllowed(), -1);
  EXPECT_EQ(TakeOutput(), "?YCA   Y command aborted\r\n");
  g_flags.ed = 2;
  EXPECT_EQ(CheckDiscardAllowed(), 0);
}

TEST_F(PagesTest, ExitCleanUpDeletesUnfinishedOutput) {
  WriteFile("f", "old");
  EXPECT_EQ(Run("EB" + F("f") + "Y HK Inew" + kEsc + "HPW"), 0);
  CloseStreamsForExit();
  EXPECT_EQ(ReadFile("f"), "old");
  EXPECT_EQ(Listing(), "f");
}

}  // namespace

namespace {

// Whether leaving now would lose text: the one answer the exits, the save
// at a hangup and the view's status line share.
TEST_F(PagesTest, UnsavedWorkIsTextChangedSinceItWasReadOrWritten) {
  struct UnsavedCase {
    const char* name;
    std::string commands;  // with "in" holding a line and "out" a scratch name
    bool unsaved;
  };
  // clang-format off
  const UnsavedCase cases[] = {
      {"Nothing", "", false},
      {"Typed", "Itext" + std::string(kEsc), true},
      {"TypedAndDeleted", "Itext" + std::string(kEsc) + "HK", false},  // an empty buffer holds nothing
      {"Read", "ER" + F("in") + "Y", false},
      {"ReadAndChanged", "ER" + F("in") + "YIx" + kEsc, true},
      // Written whole to an open output: that output holds it until it is in place.
      {"WrittenToAnOutput", "ER" + F("in") + "EW" + F("out") + "YIx" + kEsc + "HPW", true},
      {"WrittenAndPutInPlace", "ER" + F("in") + "EW" + F("out") + "YIx" + kEsc + "HPWEF", false},
      {"WrittenThenChangedAgain", "ER" + F("in") + "EW" + F("out") + "YIx" + kEsc + "HPWEFIy" + kEsc, true},
      // Part of the text written: the rest is still only in the buffer.
      {"PartWritten", "ER" + F("in") + "EW" + F("out") + "YIx" + kEsc + "0,1PWEF", true},
      // The output thrown away: the buffer holds the only copy again.
      {"WrittenThenKilled", "ER" + F("in") + "EW" + F("out") + "YIx" + kEsc + "HPWEK", true},
      {"PagedThroughUnchanged", "ER" + F("in") + "EW" + F("out") + "YP", false},
  };
  // clang-format on
  for (const UnsavedCase& c : cases) {
    KuvTest::SetUp();
    std::filesystem::remove(Path("out"));
    WriteFile("in", "a line\n");
    ASSERT_EQ(Run(c.commands), 0) << c.name << TakeOutput();
    EXPECT_EQ(HoldsUnsavedWork(), c.unsaved) << c.name;
    DeleteOutputStream(0);
  }
}

}  // namespace
