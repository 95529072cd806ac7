#include "terminal/help.h"

#include <array>
#include <cstddef>
#include <string_view>

#include "platform/console.h"
#include "terminal/command_reference.h"

namespace {

// What the help types fits an 80-column screen.
constexpr size_t kWidth = 79;
constexpr size_t kContinuationIndent = 4;

// The tables whose rows are entries, by the heading of their first column;
// the index is the table whose second column is "Section".
constexpr std::string_view kEntryHeadings[] = {"Command", "Construct", "Flag", "Key"};
constexpr std::string_view kKeyHeading = "Key";
constexpr std::string_view kIndexHeading = "Section";

// ---- Reading the reference ----

// Steps through a text a line at a time (the line feed not included).
struct LineCursor {
  std::string_view text;
  size_t position = 0;

  bool Next(std::string_view& line) {
    if (position >= text.size()) return false;
    size_t end = text.find('\n', position);
    if (end == std::string_view::npos) end = text.size();
    line = text.substr(position, end - position);
    position = end + 1;
    return true;
  }
};

std::string_view Trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

bool IsTableLine(std::string_view line) { return !line.empty() && line.front() == '|'; }

// The cells of a table row; "\|" is a bar inside a cell. The build refuses
// a reference with a row of more cells (tools/embed_reference.cc).
constexpr size_t kMaxCells = 8;
struct Row {
  std::array<std::string_view, kMaxCells> cells;
  size_t count = 0;
};

Row SplitRow(std::string_view line) {
  Row row;
  size_t start = 1;  // after the leading bar
  for (size_t i = 1; i < line.size(); ++i) {
    if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '|') {
      ++i;
    } else if (line[i] == '|') {
      if (row.count < kMaxCells) row.cells[row.count++] = Trim(line.substr(start, i - start));
      start = i + 1;
    }
  }
  return row;
}

// One table of the reference: its section, its heading row and its rows.
struct Table {
  std::string_view section;  // the "## " heading it stands under
  Row headings;
  std::string_view rows;  // the lines of its rows, each ending with a line feed
};

// Calls visit(table) for every table of the reference, in order.
template <typename Visit>
void ForEachTable(std::string_view reference, Visit visit) {
  LineCursor cursor{reference};
  std::string_view section;
  std::string_view line;
  bool in_fence = false;
  while (cursor.Next(line)) {
    if (line.starts_with("```")) in_fence = !in_fence;
    if (in_fence) continue;
    if (line.starts_with("## ")) section = line.substr(3);
    if (!IsTableLine(line)) continue;
    Table table{section, SplitRow(line), {}};
    std::string_view separator;
    if (!cursor.Next(separator) || !separator.starts_with("|-")) continue;
    const size_t first = cursor.position;
    std::string_view row;
    for (LineCursor ahead = cursor; ahead.Next(row) && IsTableLine(row);) cursor = ahead;
    const size_t last = cursor.position < reference.size() ? cursor.position : reference.size();
    table.rows = reference.substr(first, last > first ? last - first : 0);
    visit(table);
  }
}

// ---- Names ----

// A command or construct written out for comparing: letters in upper case,
// a control character as a caret and its letter, ESC as "$".
constexpr size_t kNameBytes = 64;
struct Name {
  std::array<char, kNameBytes> text{};
  size_t length = 0;
  bool too_long = false;  // did not fit: matches nothing

  std::string_view view() const { return std::string_view(text.data(), length); }
  void Add(char c) {
    if (length == kNameBytes) {
      too_long = true;
      return;
    }
    text[length++] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
  }
};

// ":" and "@" before a command only choose its form, and a minus is its
// argument: "::S" is S, "-FU" is FU.
std::string_view WithoutModifiers(std::string_view s) {
  while (s.size() > 1 && (s.front() == ':' || s.front() == '@' || s.front() == '-')) {
    s.remove_prefix(1);
  }
  return s;
}

// The counts a table writes before a command: "n", "m,n" or "-n".
bool IsCount(std::string_view s) {
  if (s.starts_with("-")) s.remove_prefix(1);
  return s.empty() || s == "n" || s == "m,n";
}

// The command a text starts with, as the interpreter reads it: a caret and
// a character, "^E" and a character (a match construct), E or F and a
// character, or one character.
std::string_view CommandAtStart(std::string_view s) {
  if (s.size() >= 3 && s[0] == '^' && s[1] == 'E') return s.substr(0, 3);
  if (s.size() >= 2 && (s[0] == '^' || s[0] == 'E' || s[0] == 'F')) return s.substr(0, 2);
  return s.substr(0, 1);
}

// The help topic, as typed after HELP.
struct Topic {
  Name name;
  size_t modifiers = 0;     // the ":" and "@" it starts with
  bool is_command = false;  // the rest is one command, nothing more

  // The topic without its modifiers.
  std::string_view exact() const { return name.view().substr(modifiers); }
};

Topic ReadTopic(const uint8_t* start, const uint8_t* end) {
  while (start < end && (*start == ' ' || *start == '\t')) ++start;
  while (end > start && (end[-1] == ' ' || end[-1] == '\t')) --end;
  Topic topic;
  for (const uint8_t* p = start; p < end; ++p) {
    if (*p == 27) {
      topic.name.Add('$');
    } else if (*p < 32) {
      topic.name.Add('^');
      topic.name.Add(static_cast<char>(*p + 64));
    } else {
      topic.name.Add(static_cast<char>(*p));
    }
  }
  const std::string_view exact = WithoutModifiers(topic.name.view());
  topic.modifiers = topic.name.length - exact.size();
  topic.is_command = exact.size() == CommandAtStart(exact).size();
  return topic;
}

// A code span of a cell, "\|" read as a bar, in upper case.
Name SpanName(std::string_view span) {
  Name name;
  for (size_t i = 0; i < span.size(); ++i) {
    if (span[i] == '\\' && i + 1 < span.size() && span[i + 1] == '|') continue;
    name.Add(span[i]);
  }
  return name;
}

// Whether the first cell of a row names the topic. The commands of a cell
// are its code spans that stand at the start of a word, or after a count
// ("n", "m,n", "-n"); other spans are parts of arguments ("`^U`q`text$`"). A row
// of a Key table must name the topic exactly; elsewhere a span that begins
// with the topic's command will do ("`@FS/old/new/`" names FS), and
// "`0`–`9`" names every digit.
bool CellNamesTopic(std::string_view cell, const Topic& topic, bool exact_only) {
  static constexpr std::string_view kRangeDash = "\xe2\x80\x93`";  // "–" and the next span
  const std::string_view exact = topic.exact();
  if (topic.name.too_long || exact.empty()) return false;
  size_t word_start = 0;
  char range_first = 0;  // the span before "–", when it was one character
  for (size_t i = 0; i < cell.size(); ++i) {
    if (cell[i] == ' ') {
      word_start = i + 1;
      continue;
    }
    if (cell[i] != '`') continue;
    const size_t close = cell.find('`', i + 1);
    if (close == std::string_view::npos) return false;
    const std::string_view before = cell.substr(word_start, i - word_start);
    const Name span = SpanName(cell.substr(i + 1, close - i - 1));
    const std::string_view text = WithoutModifiers(span.view());
    const bool counted = IsCount(before);
    if (!span.too_long && counted) {
      if (text == exact) return true;
      if (!exact_only && topic.is_command && CommandAtStart(text) == exact) {
        return true;
      }
    }
    if (range_first != 0 && !exact_only && text.size() == 1 && exact.size() == 1 && exact[0] >= range_first &&
        exact[0] <= text[0]) {
      return true;
    }
    range_first = 0;
    if (counted && text.size() == 1 && cell.substr(close + 1).starts_with(kRangeDash)) {
      range_first = text[0];
    }
    i = close;
  }
  return false;
}

// ---- Typing ----

// Collects words into lines of at most kWidth columns, each written with
// one ZDspBf and ended with "\r\n"; a line that goes on is indented.
struct LineWriter {
  static constexpr size_t kBytes = kWidth * 4 + 2;  // a column takes up to 4 bytes of UTF-8
  std::array<char, kBytes> line{};
  size_t bytes = 0;
  size_t columns = 0;
  bool has_word = false;

  // Ends the line being collected, if any, and starts one at the indent.
  void Start(size_t indent) {
    EndLine();
    Pad(indent);
  }
  void EndLine() {
    if (has_word) {
      ZDspBf(reinterpret_cast<const uint8_t*>(line.data()), bytes);
      ZDspLineEnd();
    }
    bytes = columns = 0;
    has_word = false;
  }
  void Pad(size_t n) {
    for (size_t k = 0; k < n; ++k) line[bytes++] = ' ';
    columns = n;
  }
  static bool StartsCharacter(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }
  void Continue() {
    EndLine();
    Pad(kContinuationIndent);
  }
  // A word (no spaces in it), after a space unless it begins the line.
  void Word(std::string_view word) {
    if (word.empty()) return;
    size_t width = 0;
    for (char c : word) width += StartsCharacter(c);
    if (has_word && columns + 1 + width > kWidth) Continue();
    if (has_word) {
      line[bytes++] = ' ';
      ++columns;
    }
    for (char c : word) {
      // A word longer than a line goes on on the next; bytes that start no
      // character (a topic need not be UTF-8) are bounded by the block.
      if ((StartsCharacter(c) && columns >= kWidth) || bytes + 2 >= kBytes) Continue();
      line[bytes++] = c;
      columns += StartsCharacter(c);
      has_word = true;
    }
  }
};

// Types text of the reference as plain words: code spans lose their
// backticks, links keep their text, bold marks go. suffix is joined to the
// last word (a colon after a heading).
void TypeMarkdown(LineWriter& out, std::string_view text, std::string_view suffix = {}) {
  std::array<char, LineWriter::kBytes> word{};
  size_t length = 0;
  auto flush = [&] {
    out.Word(std::string_view(word.data(), length));
    length = 0;
  };
  auto put = [&](char c) {
    if (c == ' ') {
      flush();
      return;
    }
    if (length == word.size()) flush();  // a word that long goes in pieces
    word[length++] = c;
  };
  bool in_code = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '`') {
      in_code = !in_code;
    } else if (c == '\\' && i + 1 < text.size() && text[i + 1] == '|') {
      // the bar that follows is the character
    } else if (!in_code && c == '*' && i + 1 < text.size() && text[i + 1] == '*') {
      ++i;
    } else if (const size_t middle = in_code || c != '[' ? std::string_view::npos : text.find("](", i);
               middle != std::string_view::npos && text.find(')', middle) != std::string_view::npos) {
      // "[text](#target)": the text alone.
      for (char k : text.substr(i + 1, middle - i - 1)) {
        if (k != '`') put(k);
      }
      i = text.find(')', middle);
    } else {
      put(c);
    }
  }
  for (char c : suffix) put(c);
  flush();
}

// An entry: the section and the row's first cell, then every other cell
// that holds something, under the heading of its column.
void TypeEntry(LineWriter& out, const Table& table, const Row& row) {
  out.Start(0);
  TypeMarkdown(out, table.section, ":");
  TypeMarkdown(out, row.cells[0]);
  for (size_t c = 1; c < row.count && c < table.headings.count; ++c) {
    if (row.cells[c].empty()) continue;
    out.Start(2);
    TypeMarkdown(out, table.headings.cells[c], ":");
    TypeMarkdown(out, row.cells[c]);
  }
  out.EndLine();
}

bool IsEntryTable(const Table& table) {
  if (table.headings.count < 2 || table.headings.cells[1] == kIndexHeading) return false;
  for (std::string_view heading : kEntryHeadings) {
    if (table.headings.cells[0] == heading) return true;
  }
  return false;
}

bool IsIndexTable(const Table& table) {
  return table.headings.count >= 2 && table.headings.cells[1] == kIndexHeading;
}

// Types every row of the tables that pass the test and name the topic;
// the number of rows typed.
template <typename TableTest>
int TypeEntries(std::string_view reference, LineWriter& out, const Topic& topic, TableTest wanted) {
  int typed = 0;
  ForEachTable(reference, [&](const Table& table) {
    if (!wanted(table)) return;
    const bool exact_only = table.headings.cells[0] == kKeyHeading;
    LineCursor rows{table.rows};
    std::string_view line;
    while (rows.Next(line)) {
      const Row row = SplitRow(line);
      if (row.count == 0 || !CellNamesTopic(row.cells[0], topic, exact_only)) continue;
      TypeEntry(out, table, row);
      ++typed;
    }
  });
  return typed;
}

// The page of the section "Quick reference": its fenced block as it stands.
void TypeQuickReference(std::string_view reference) {
  LineCursor cursor{reference};
  std::string_view line;
  bool in_section = false;
  bool in_block = false;
  while (cursor.Next(line)) {
    if (line.starts_with("## ")) in_section = line == "## Quick reference";
    if (!in_section) continue;
    if (line.starts_with("```")) {
      if (in_block) return;
      in_block = true;
      continue;
    }
    if (!in_block) continue;
    ZDspBf(reinterpret_cast<const uint8_t*>(line.data()), line.size());
    ZDspLineEnd();
  }
}

void TypeIndex(std::string_view reference, LineWriter& out) {
  ForEachTable(reference, [&](const Table& table) {
    if (!IsIndexTable(table)) return;
    LineCursor rows{table.rows};
    std::string_view line;
    while (rows.Next(line)) {
      const Row row = SplitRow(line);
      if (row.count < 2) continue;
      out.Start(0);
      TypeMarkdown(out, row.cells[0], ":");
      TypeMarkdown(out, row.cells[1]);
      out.EndLine();
    }
  });
  out.Start(0);
  TypeMarkdown(out, "HELP and one of these types its entry.");
  out.EndLine();
}

// One line for a topic without an entry; a long topic is shown in part,
// marked as such.
void TypeUnknown(LineWriter& out, const Topic& topic) {
  constexpr size_t kShownColumns = 24;
  const std::string_view typed = topic.name.view();
  std::array<char, kNameBytes + 8> quoted{};
  size_t n = 0;
  size_t columns = 0;
  quoted[n++] = '"';
  size_t i = 0;
  for (; i < typed.size(); ++i) {
    const bool starts_character = LineWriter::StartsCharacter(typed[i]);
    if (starts_character && columns == kShownColumns) break;
    columns += starts_character;
    quoted[n++] = typed[i];
  }
  if (i < typed.size() || topic.name.too_long) {
    for (char c : std::string_view("...")) quoted[n++] = c;
  }
  quoted[n++] = '"';
  quoted[n++] = ':';
  out.Start(0);
  TypeMarkdown(out, "No help on");
  out.Word(std::string_view(quoted.data(), n));
  TypeMarkdown(out, "HELP INDEX lists the commands");
  out.EndLine();
}

}  // namespace

int TypeHelp(std::string_view reference, const uint8_t* start, const uint8_t* end) {
  ZDspLineEnd();
  const Topic topic = ReadTopic(start, end);
  LineWriter out;
  if (topic.name.length == 0) {
    TypeQuickReference(reference);
  } else if (topic.name.view() == "INDEX") {
    TypeIndex(reference, out);
  } else if (TypeEntries(reference, out, topic, IsEntryTable) == 0 &&
             TypeEntries(reference, out, topic, IsIndexTable) == 0) {
    TypeUnknown(out, topic);
  }
  return 0;
}

int ZHelp(const uint8_t* start, const uint8_t* end) {
  return TypeHelp(std::string_view(kCommandReference, kCommandReferenceSize), start, end);
}
