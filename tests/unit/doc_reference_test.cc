// The command reference (doc/commands.md) against the program: its table of
// error codes must hold every message exactly as the editor shows it, and its
// index must name every command the dispatch tables run.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "interpreter/errors.h"
#include "program/dispatch.h"

#ifndef KUV_SOURCE_DIR
#error "KUV_SOURCE_DIR must name the source tree"
#endif

namespace {

std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The table rows ("| ... |") of the section that starts with the heading.
std::vector<std::string> SectionRows(const std::vector<std::string>& lines, const std::string& heading) {
  std::vector<std::string> rows;
  bool inside = false;
  for (const std::string& line : lines) {
    if (line.rfind("## ", 0) == 0) inside = line == heading;
    if (inside && line.rfind("| ", 0) == 0) rows.push_back(line);
  }
  return rows;
}

// The cells of a table row; "\|" is a bar inside a cell.
std::vector<std::string> Cells(const std::string& row) {
  std::vector<std::string> cells;
  std::string cell;
  for (size_t i = 1; i < row.size(); ++i) {
    if (row[i] == '\\' && i + 1 < row.size() && row[i + 1] == '|') {
      cell += '|';
      ++i;
    } else if (row[i] == '|') {
      cells.push_back(cell);
      cell.clear();
    } else {
      cell += row[i];
    }
  }
  for (std::string& c : cells) {
    while (!c.empty() && c.front() == ' ') c.erase(c.begin());
    while (!c.empty() && c.back() == ' ') c.pop_back();
  }
  return cells;
}

// The text between the first pair of backticks of a cell, spaces kept.
std::string CodeSpan(const std::string& cell) {
  const size_t open = cell.find('`');
  const size_t close = open == std::string::npos ? open : cell.find('`', open + 1);
  if (close == std::string::npos) return "";
  return cell.substr(open + 1, close - open - 1);
}

const std::string kReference = std::string(KUV_SOURCE_DIR) + "/doc/commands.md";

TEST(DocReference, ErrorTableHoldsEveryMessageExactly) {
  const std::vector<std::string> rows = SectionRows(ReadLines(kReference), "## Error codes");
  std::vector<std::vector<std::string>> entries;
  for (const std::string& row : rows) {
    const std::vector<std::string> cells = Cells(row);
    if (cells.size() >= 2 && cells[0].size() == 3) {  // skips the heading row "Code"
      entries.push_back(cells);
    }
  }
  ASSERT_EQ(entries.size(), static_cast<size_t>(kErrorCount)) << kReference;
  for (int i = 0; i < kErrorCount; ++i) {
    const std::string stored(ErrorText(static_cast<Err>(i)));
    EXPECT_EQ(entries[i][0], stored.substr(0, 3)) << "row " << i;
    EXPECT_EQ(CodeSpan(entries[i][1]), stored.substr(6)) << stored;
  }
}

// How the index writes a command: "C", "^A", "ESC", "EB", "FS" ...
std::string MainName(int c) {
  switch (c) {
    case 0: return "NUL";
    case 10: return "LF";
    case 13: return "CR";
    case 27: return "ESC";
    case 32: return "space";
    default: break;
  }
  if (c < 32) return std::string("^") + static_cast<char>(c + 64);
  return std::string(1, static_cast<char>(c));
}

// Every command named in the index; "`0`–`9`" names the whole range.
std::set<std::string> IndexedCommands() {
  std::set<std::string> names;
  for (const std::string& row : SectionRows(ReadLines(kReference), "## Index of commands")) {
    const std::string cell = Cells(row).front();
    std::string previous;
    size_t at = 0;
    for (;;) {
      const size_t open = cell.find('`', at);
      if (open == std::string::npos) break;
      const size_t close = cell.find('`', open + 1);
      if (close == std::string::npos) break;
      const std::string name = cell.substr(open + 1, close - open - 1);
      const bool range = !previous.empty() && cell.compare(at, open - at, "–") == 0;
      if (range && previous.size() == 1 && name.size() == 1) {
        for (char c = previous[0]; c <= name[0]; ++c) names.insert(std::string(1, c));
      }
      names.insert(name);
      previous = name;
      at = close + 1;
    }
  }
  return names;
}

TEST(DocReference, IndexNamesEveryCommandOfTheTables) {
  const std::set<std::string> indexed = IndexedCommands();
  ASSERT_FALSE(indexed.empty()) << kReference;
  std::ostringstream missing;
  for (int c = 0; c < 128; ++c) {
    if (c >= 'a' && c <= 'z') continue;  // the same commands as A to Z
    if (!IsCommand(kMainCommands[c])) continue;
    if (c == 'E' || c == 'F' || c == '^') continue;  // prefixes, indexed by their commands
    if (!indexed.contains(MainName(c))) missing << " " << MainName(c);
  }
  for (int c = 0; c < 256; ++c) {
    const std::string e_name = std::string("E") + static_cast<char>(c);
    if (IsCommand(kECommands[c]) && !indexed.contains(e_name)) missing << " " << e_name;
    const std::string f_name = std::string("F") + static_cast<char>(c);
    if (IsCommand(kFCommands[c]) && !indexed.contains(f_name)) missing << " " << f_name;
  }
  EXPECT_EQ(missing.str(), "") << "commands missing from the index of " << kReference;
}

// The other way round: the index names no command that the program lacks.
TEST(DocReference, IndexNamesOnlyCommandsOfTheTables) {
  std::set<std::string> known;
  for (int c = 0; c < 128; ++c) {
    if (IsCommand(kMainCommands[c])) known.insert(MainName(c));
  }
  for (int c = 0; c < 256; ++c) {
    if (IsCommand(kECommands[c])) known.insert(std::string("E") + static_cast<char>(c));
    if (IsCommand(kFCommands[c])) known.insert(std::string("F") + static_cast<char>(c));
  }
  std::ostringstream unknown;
  for (const std::string& name : IndexedCommands()) {
    if (!known.contains(name)) unknown << " " << name;
  }
  EXPECT_EQ(unknown.str(), "") << "the index of " << kReference << " names commands the program lacks";
}

}  // namespace
