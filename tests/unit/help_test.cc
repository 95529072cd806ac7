// HELP: the quick reference, the entries of the command reference found by
// its own tables, the index, and the answer to an unknown topic.
#include "terminal/help.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/char_class.h"
#include "interpreter/errors.h"
#include "kuv_test.h"
#include "program/dispatch.h"
#include "search/matcher.h"
#include "search/search_string.h"
#include "text/edit_buffer.h"

#ifndef KUV_SOURCE_DIR
#error "KUV_SOURCE_DIR must name the source tree"
#endif

namespace {

class HelpTest : public KuvTest {
 protected:
  // What HELP followed by the topic types, from the embedded reference.
  std::string Help(std::string_view topic) {
    TakeOutput();
    const auto* bytes = reinterpret_cast<const uint8_t*>(topic.data());
    EXPECT_EQ(ZHelp(bytes, bytes + topic.size()), 0);
    return TakeOutput();
  }
  std::string HelpFrom(std::string_view reference, std::string_view topic) {
    TakeOutput();
    const auto* bytes = reinterpret_cast<const uint8_t*>(topic.data());
    EXPECT_EQ(TypeHelp(reference, bytes, bytes + topic.size()), 0);
    return TakeOutput();
  }
};

std::vector<std::string> Lines(const std::string& shown) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = shown.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(shown.substr(start, end - start));
  }
  EXPECT_EQ(start, shown.size()) << "a line without its \\r\\n";
  return lines;
}

size_t Columns(const std::string& line) {
  size_t columns = 0;
  for (unsigned char c : line) columns += (c & 0xC0) != 0x80;
  return columns;
}

bool IsUnknown(const std::string& shown) { return shown.find("No help on") != std::string::npos; }

TEST_F(HelpTest, AloneTypesTheQuickReferenceOfTheDocument) {
  // The block under "## Quick reference" of doc/commands.md, line for line.
  std::ifstream in(std::string(KUV_SOURCE_DIR) + "/doc/commands.md");
  std::string expected = "\r\n";
  bool section = false, block = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("## ", 0) == 0) section = line == "## Quick reference";
    if (!section) continue;
    if (line.rfind("```", 0) == 0) {
      if (block) break;
      block = true;
    } else if (block) {
      expected += line + "\r\n";
    }
  }
  const std::string shown = Help("");
  EXPECT_EQ(shown, expected);
  EXPECT_EQ(Help("  \t "), expected);
  // One screen: with the request and the next prompt it fits 24 rows.
  const std::vector<std::string> lines = Lines(shown);
  EXPECT_GE(lines.size(), 10u);
  EXPECT_LE(lines.size(), 22u);
  for (const std::string& line : lines) EXPECT_LE(Columns(line), 79u) << line;
}

TEST_F(HelpTest, EntryIsTheRowsOfTheReference) {
  EXPECT_EQ(Help(" fs "),
            "\r\n"
            "Searching: nFSold$new$, @FS/old/new/\r\n"
            "  Does: find old and replace the match by new (with n > 1, only the n-th match)\r\n"
            "  Colon form: -1 or 0\r\n"
            "  Errors: SRH\r\n"
            "Searching: ::FSold$new$\r\n"
            "  Does: replace old by new only if it matches right at the pointer\r\n"
            "  Colon form: -1 or 0\r\n");
  // A match construct, with Ctrl-E typed as itself or as a caret and E.
  const std::string construct = "\r\nMatch constructs: ^EA\r\n  Matches: one letter\r\n";
  EXPECT_EQ(Help("^EA"), construct);
  EXPECT_EQ(Help("\x05" "a"), construct);
  // Modifiers name the command they modify; a digit, the range of digits.
  EXPECT_EQ(Help("::S"), Help("S"));
  EXPECT_NE(Help("7").find("Numbers and expressions: 0\xe2\x80\x93" "9\r\n"), std::string::npos);
  // Only the command a span starts with counts: ^S is not S, EB is not E.
  EXPECT_EQ(Help("S").find("^S"), std::string::npos);
  EXPECT_TRUE(IsUnknown(Help("E")));
  // A long text wraps at 79 columns, the lines that go on indented.
  const std::vector<std::string> lines = Lines(Help("ET"));
  ASSERT_GT(lines.size(), 4u);
  EXPECT_EQ(lines[1], "Flags: ET");
  EXPECT_EQ(lines[2], "  Start: 6150");
  for (size_t i = 4; i < lines.size(); ++i) EXPECT_EQ(lines[i].substr(0, 4), "    ");
}

// What a user may copy from the reference (and so from HELP) types as it
// reads: a minus is "-", never the minus sign, and a command, in a code
// span or block, holds nothing but ASCII.
TEST_F(HelpTest, WhatCanBeCopiedIsPlainAscii) {
  std::ifstream in(std::string(KUV_SOURCE_DIR) + "/doc/commands.md");
  bool block = false;
  int lines = 0;
  for (std::string line; std::getline(in, line); ++lines) {
    EXPECT_EQ(line.find("\xe2\x88\x92"), std::string::npos) << line;
    if (line.rfind("```", 0) == 0) {
      block = !block;
      continue;
    }
    bool code = block;
    for (const char c : line) {
      if (!block && c == '`') code = !code;
      if (code) {
        EXPECT_EQ(static_cast<unsigned char>(c) & 0x80, 0) << line;
      }
    }
  }
  EXPECT_GT(lines, 100);
  EXPECT_EQ(Help("").find("\xe2\x88\x92"), std::string::npos);
}

// Every command the program runs has help: a row of the tables or, for the
// characters the tables do not list (ESC, NUL ...), its line of the index.
TEST_F(HelpTest, EveryCommandHasHelp) {
  std::vector<std::string> names = {"ESC", "NUL", "LF", "CR", "space", "$"};
  for (int c = 33; c < 127; ++c) {
    if (c >= 'a' && c <= 'z') continue;
    if (c == 'E' || c == 'F' || c == '^' || c == '$') continue;
    if (IsCommand(kMainCommands[c])) names.emplace_back(1, static_cast<char>(c));
  }
  for (int c = 1; c < 32; ++c) {
    if (c != 10 && c != 13 && c != 27 && IsCommand(kMainCommands[c])) {
      names.push_back(std::string("^") + static_cast<char>(c + 64));
    }
  }
  for (int c = 0; c < 256; ++c) {
    if (IsCommand(kECommands[c])) names.push_back(std::string("E") + static_cast<char>(c));
    if (IsCommand(kFCommands[c])) names.push_back(std::string("F") + static_cast<char>(c));
  }
  for (const std::string& name : names) {
    const std::string shown = Help(name);
    EXPECT_FALSE(IsUnknown(shown)) << name;
    for (const std::string& line : Lines(shown)) EXPECT_LE(Columns(line), 79u) << name;
  }
}

TEST_F(HelpTest, IndexAndUnknownTopics) {
  const std::vector<std::string> index = Lines(Help("index"));
  ASSERT_GT(index.size(), 10u);
  EXPECT_EQ(index[1], "NUL LF CR space: Command strings (do nothing)");
  EXPECT_EQ(index.back(), "HELP and one of these types its entry.");
  // An unknown topic: one line that says how to find the commands.
  EXPECT_EQ(Help("xy"), "\r\nNo help on \"XY\": HELP INDEX lists the commands\r\n");
  // A long one is shown in part, and marked so.
  EXPECT_EQ(Lines(Help(std::string(70, '\x80'))).size(), 2u);  // bytes that are no characters
  const std::vector<std::string> lines = Lines(Help(std::string(500, 'q')));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "No help on \"" + std::string(24, 'Q') + "...\": HELP INDEX lists the commands");
}

// Entries are found by the reference's own tables: a row added to any table
// of commands is help at once.
TEST_F(HelpTest, NewRowsAreFoundByTheirTables) {
  const std::string reference =
      "## Undo\n"
      "\n"
      "| Command | Does | Errors |\n"
      "|---|---|---|\n"
      "| n`FU` | undo the last n changes ([see](#undo)) | NYI \\| MEM |\n"
      "| \xe2\x88\x92n`FU`, `-FU` | redo | |\n"
      "| `FV` | | |\n"
      "\n"
      "| c | True when n is |\n"
      "|---|---|\n"
      "| `FU` | not a command table |\n";
  EXPECT_EQ(
      HelpFrom(reference, "fu"),
      "\r\nUndo: nFU\r\n  Does: undo the last n changes (see)\r\n  Errors: NYI | MEM\r\n" "Undo: \xe2\x88\x92nFU, -FU\r\n  Does: redo\r\n");
  EXPECT_EQ(HelpFrom(reference, "-fu"), HelpFrom(reference, "FU"));
  EXPECT_EQ(HelpFrom(reference, "FV"), "\r\nUndo: FV\r\n");
  EXPECT_TRUE(IsUnknown(HelpFrom(reference, "FW")));
}

// The ^E constructs of a search string: the matcher is asked which
// characters after ^E it takes (each tried with every operand a construct
// may have), and both the ICE explanation, which lists the valid ones, and
// HELP must name exactly those.
TEST_F(HelpTest, EveryControlEConstructIsNamedInTheIceExplanationAndHasHelp) {
  const std::string operands[] = {"", "A", "x", "101>", "a]"};
  std::set<char> taken;
  for (int c = 1; c < 256; ++c) {
    if (IsLower(static_cast<uint8_t>(c))) continue;  // the upper-case letter's construct
    for (const std::string& operand : operands) {
      SetUp();
      ASSERT_EQ(InsertText(reinterpret_cast<const uint8_t*>("abc"), 3), kSuccess);
      const std::string pattern = std::string("\x05") + static_cast<char>(c) + operand;
      std::memcpy(g_search_string.data, pattern.data(), pattern.size());
      g_search_string.length = static_cast<int32_t>(pattern.size());
      const int status = MatchSearchString(1, 0, 2);
      const std::string shown = TakeOutput();
      if (status == kSuccess) {
        taken.insert(static_cast<char>(c));
        break;
      }
      // Refused: a broken construct, or an operand that is no complete list.
      ASSERT_TRUE(shown.starts_with("?ICE") || shown.starts_with("?ISS")) << shown;
    }
  }
  ASSERT_FALSE(taken.empty());

  std::string explanation;
  for (int i = 0; i < ErrorExplanationLineCount(Err::ICE); ++i) {
    explanation += std::string(ErrorExplanationLine(Err::ICE, i)) + " ";
  }
  std::set<char> named;
  for (size_t at = 0; (at = explanation.find("^E", at)) != std::string::npos; at += 2) {
    if (explanation[at + 2] != ' ') named.insert(explanation[at + 2]);
  }
  EXPECT_EQ(named, taken) << explanation;

  for (char c : taken) {
    EXPECT_FALSE(IsUnknown(Help(std::string("^E") + c))) << "^E" << c;
  }
}

}  // namespace
