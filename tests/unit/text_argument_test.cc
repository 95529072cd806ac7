// Built strings (carets, quoting, case control, ^E insertions, limits) and
// the skipping of commands.
#include <cstring>
#include <string>
#include <vector>

#include "execution/loop.h"
#include "execution/text_string.h"
#include "interpreter/command_state.h"
#include "interpreter/text_argument.h"
#include "kuv_test.h"
#include "search/search_string.h"
#include "system/flags.h"
#include "text/file_name.h"
#include "text/qregisters.h"

namespace {

class TextArgumentTest : public KuvTest {
 protected:
  // Builds the text that follows a command character, as a file command
  // would, into a destination of the given size. The command string is the
  // command character, the text, and two ESCs.
  int Build(std::string_view text, int32_t capacity = 999) {
    command_.assign(1, 'X');
    command_.insert(command_.end(), text.begin(), text.end());
    command_.push_back(27);
    command_.push_back(27);
    InstallCommandString(command_.data(), 0, static_cast<int32_t>(command_.size()) - 1);
    built_.assign(capacity + 1, '#');  // one guard byte after the destination
    int32_t stored = -1;
    const int status =
        BuildTextString(std::span(reinterpret_cast<uint8_t*>(built_.data()), capacity), &stored);
    EXPECT_EQ(built_[capacity], '#') << "wrote past the destination";
    built_.resize(status == 0 ? stored : 0);
    return status;
  }

  // Runs SkipCommand over the whole string as the skipping loops do and
  // returns the position of the last character of each command.
  int SkipAll(std::string_view text, std::vector<int32_t>* ends) {
    command_.assign(text.begin(), text.end());
    InstallCommandString(command_.data(), 0, static_cast<int32_t>(command_.size()) - 1);
    while (g_cmd.pointer <= g_cmd.end) {
      if (SkipCommand() != 0) return -1;
      ends->push_back(g_cmd.pointer);
      ++g_cmd.pointer;
    }
    return 0;
  }

  std::string built_;
};

struct BuiltCase {
  const char* text;
  std::string built;
};

TEST_F(TextArgumentTest, ControlConventions) {
  // clang-format off
  const BuiltCase good[] = {
      {"abc", "abc"},
      {"", ""},
      {"^A^a^[^_", "\x01\x01\x1b\x1f"},
      {"x^@y", std::string("x\0y", 3)},
      {"^vAB", "aB"},           // caret v is ^V, which lowers the next letter
      {"\x11^", "^"},           // ^Q quotes a caret
      {"\x16\x16" "ABC", "abc"},
      {"\x16" "a", "a"},
      {"\x17" "bC", "BC"},
      {"\x16\x17", "\x17"},
      {"\x17\x16", "\x16"},
      {"\x16^V" "AB", "ab"},     // the second ^V may be written with a caret
      {"\x17\x17" "ab\x11" "c", "ABc"},  // quoted letters keep their case
      {"\x05" "A\x05" "s", "\x05" "A\x05" "s"},
      {"^E[a]", "\x05[a]"},
  };
  // clang-format on
  for (const auto& c : good) {
    const std::string text = c.text;
    SetUp();
    ASSERT_EQ(Build(text), 0) << text << TakeOutput();
    EXPECT_EQ(built_, c.built) << text;
  }
}

TEST_F(TextArgumentTest, CaseModeAndLiteralCarets) {
  ASSERT_EQ(Run("\x17"), 0);  // ^W: upper case from now on
  ASSERT_EQ(Build("name.txt\x11x"), 0);
  EXPECT_EQ(built_, "NAME.TXTx");
  ASSERT_EQ(Run("\x16"), 0);
  ASSERT_EQ(Build("MiXeD"), 0);
  EXPECT_EQ(built_, "mixed");
  ASSERT_EQ(Run("0\x16"), 0);
  ASSERT_EQ(Build("MiXeD"), 0);
  EXPECT_EQ(built_, "MiXeD");
  EXPECT_EQ(Run("1\x17"), -1);
  EXPECT_EQ(TakeOutput(), "?ARG   Improper arguments\r\n");
  ASSERT_EQ(Run("1ED"), 0);
  ASSERT_EQ(Build("^A^"), 0);
  EXPECT_EQ(built_, "^A^");
}

TEST_F(TextArgumentTest, ControlEInsertsRegistersNamesAndSearchString) {
  ASSERT_EQ(Run("\x15" "Afile\x1b" "321UB\x15.Clocal\x1b"), 0);
  std::memcpy(g_file_name.data, "dir/f.c", 7);
  g_file_name.length = 7;
  std::memcpy(g_search_string.data, "needle", 6);
  g_search_string.length = 6;
  // clang-format off
  const BuiltCase cases[] = {
      {"<\x05QA>", "<file>"},
      {"<^EqA>", "<file>"},
      {"\x05Q.c", "local"},
      {"\x05QZ-", "-"},  // a register with no text adds nothing
      {"\x05Q*", "dir/f.c"},
      {"\x05Q_!", "needle!"},
      {"\x05UB", "A"},   // 321 & 255 = 65
      {"^EuB", "A"},
  };
  // clang-format on
  for (const auto& c : cases) {
    ASSERT_EQ(Build(c.text), 0) << c.text << TakeOutput();
    EXPECT_EQ(built_, c.built) << c.text;
  }
}

struct FailingBuild {
  const char* text;
  const char* message;
};

TEST_F(TextArgumentTest, MalformedStrings) {
  // clang-format off
  const FailingBuild cases[] = {
      {"ab^", "?ISS   Illegal search string\r\n"},
      {"a\x11", "?ISS   Illegal search string\r\n"},
      {"\x12", "?ISS   Illegal search string\r\n"},
      {"\x16", "?ISS   Illegal search string\r\n"},
      {"\x17^", "?ISS   Illegal search string\r\n"},
      {"x\x05", "?ICE   Illegal ^E command in search argument\r\n"},
      {"\x05Q", "?ISS   Illegal search string\r\n"},
      {"\x05u", "?ISS   Illegal search string\r\n"},
      {"\x05Q.", "?IQN   Illegal Q-register name \"<ESC>\"\r\n"},
      {"\x05Q!", "?IQN   Illegal Q-register name \"!\"\r\n"},
      {"a^1", "?IUC   Illegal character \"1\" following ^\r\n"},
      {"\x16^1", "?IUC   Illegal character \"1\" following ^\r\n"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SetUp();
    EXPECT_EQ(Build(c.text), -1) << c.text;
    EXPECT_EQ(TakeOutput(), c.message) << c.text;
  }
}

TEST_F(TextArgumentTest, DestinationLimits) {
  struct Limit {
    int32_t capacity;
    int32_t length;
    bool fits;
  };
  // File names (4095 here), search strings (999) and the tag list of O
  // (1000) differ only in the size of their destination.
  // clang-format off
  const Limit cases[] = {
      {kFileNameCapacity, kFileNameCapacity, true},
      {kFileNameCapacity, kFileNameCapacity + 1, false},
      {kSearchStringCapacity, 999, true},
      {kSearchStringCapacity, 1000, false},
      {1000, 1000, true},
      {0, 0, true},
      {0, 1, false},
  };
  // clang-format on
  for (const auto& c : cases) {
    SetUp();
    EXPECT_EQ(Build(std::string(c.length, 'n'), c.capacity), c.fits ? 0 : -1) << c.length;
    if (!c.fits) {
      EXPECT_EQ(TakeOutput(), "?STL   String too long\r\n");
    }
  }
  // The error stands on the first character that does not fit, plain or not.
  EXPECT_EQ(Build("abcdef", 4), -1);
  EXPECT_EQ(g_cmd.pointer, 5);
  EXPECT_EQ(Build("abc^Adef", 4), -1);
  EXPECT_EQ(g_cmd.pointer, 6);
  TakeOutput();
  // A ^E pair and a register insertion count in full.
  EXPECT_EQ(Build("abc\x05" "A", 4), -1);
  EXPECT_EQ(TakeOutput(), "?STL   String too long\r\n");
  ASSERT_EQ(Run("\x15" "A12345\x1b"), 0);
  EXPECT_EQ(Build("x\x05QA", 6), 0);
  EXPECT_EQ(Build("xy\x05QA", 6), -1);
  EXPECT_EQ(TakeOutput(), "?STL   String too long\r\n");
}

TEST_F(TextArgumentTest, AtSignDelimiterAndUnterminatedText) {
  command_ = {'X', '/', 'a', '\x1b', 'b', '/', '\x1b', '\x1b'};
  InstallCommandString(command_.data(), 0, 7);
  g_cmd.modifiers = kAtSign;
  uint8_t out[10];
  int32_t stored = 0;
  ASSERT_EQ(BuildTextString(out, &stored), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), stored), "a\x1b" "b");
  EXPECT_EQ(g_cmd.pointer, 5);

  // In a macro a text that runs off the end is UTM, at top level UTC.
  command_ = {'X', 'a', 'b'};
  for (int level : {-1, 0}) {
    InstallCommandString(command_.data(), 0, 2);
    g_cmd.macro_level = static_cast<int16_t>(level);
    EXPECT_EQ(BuildTextString(out, &stored), -1);
    EXPECT_EQ(TakeOutput(), level < 0 ? "?UTC   Unterminated command\r\n" : "?UTM   Unterminated macro\r\n");
  }
}

struct SkipCase {
  const char* text;
  std::vector<int32_t> ends;  // last character of each command passed over
};

TEST_F(TextArgumentTest, SkipPassesOverArguments) {
  // clang-format off
  const SkipCase cases[] = {
      {"Iabc\x1b", {4}},
      {"ifoo\x1b" "C", {4, 5}},
      {"@FS/a/b/Ix\x1b", {0, 7, 10}},  // the at-sign is used up by FS
      {"FSa\x1b" "b\x1b", {5}},
      {"@ I/x/", {0, 1, 5}},          // a space keeps the at-sign
      {"@CI/x/\x1b", {0, 1, 6}},      // C clears it
      {"ENfile\x1b", {6}},
      {"eqAfile\x1b", {7}},
      {"E%.bfile\x1b", {8}},
      {"E_x\x1b", {3}},
      {"EXY", {1, 2}},
      {"M.a", {2}},
      {"Ma%bG.c", {1, 3, 6}},
      {"\x15qabc\x1b", {5}},
      {"^Uqabc\x1b", {6}},
      {"@^Uq/x/", {0, 6}},
      {"^ixy\x1b", {4}},
      {"^[^J", {1, 3}},
      {"\x01hi\x01", {3}},
      {"!tag!", {4}},
      {"\"Lc\"g", {1, 2, 4}},
      {"\x1e\x1b" "12+3,", {1, 2, 3, 4, 5, 6}},
      {"F'F<F|FkX\x1b", {1, 3, 5, 9}},
      {"Fn\x1b\x1b", {3}},
  };
  // clang-format on
  for (const auto& c : cases) {
    SetUp();
    std::vector<int32_t> ends;
    ASSERT_EQ(SkipAll(c.text, &ends), 0) << c.text << TakeOutput();
    EXPECT_EQ(ends, c.ends) << c.text;
    EXPECT_EQ(g_cmd.modifiers & kAtSign, 0) << c.text;
  }
}

TEST_F(TextArgumentTest, SkipErrorsAndTrace) {
  // clang-format off
  const FailingBuild cases[] = {
      {"^1", "?IUC   Illegal character \"1\" following ^\r\n"},
      {"^@", "?IUC   Illegal character \"@\" following ^\r\n"},
      {"\"X", "?IQC   Illegal \" character\r\n"},
      {"E1", "?IEC   Illegal character \"1\" after E\r\n"},
      {"Ee", "?IEC   Illegal character \"e\" after E\r\n"},
      {"Fz", "?IFC   Illegal character \"z\" after F\r\n"},
      {"Iabc", "?UTC   Unterminated command\r\n"},
      {"Q", "?UTC   Unterminated command\r\n"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SetUp();
    std::vector<int32_t> ends;
    EXPECT_EQ(SkipAll(c.text, &ends), -1) << c.text;
    EXPECT_EQ(TakeOutput(), c.message) << c.text;
  }
  SetUp();
  g_flags.trace = 1;
  std::vector<int32_t> ends;
  ASSERT_EQ(SkipAll("Iabc\x1b" "M.a", &ends), 0);
  EXPECT_EQ(TakeOutput(), "");
  EXPECT_EQ(g_flags.trace, 1);
}

}  // namespace
