#include "view/view.h"

#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "common/char_class.h"
#include "common/characters.h"
#include "common/flag_bits.h"
#include "common/utf8.h"
#include "files/streams.h"
#include "interpreter/errors.h"
#include "interpreter/mode_flags.h"
#include "interpreter/typeout.h"
#include "platform/console.h"
#include "platform/file_io.h"
#include "platform/signal_words.h"
#include "terminal/command_input.h"
#include "text/edit_buffer.h"

namespace {

// Rows of the command area when EV does not ask for another number.
constexpr int kDefaultCommandRows = 5;

// What a cell of the window shows it in.
enum class Look : uint8_t {
  kPlain,
  kPointer,  // the character after the pointer: reverse video
  kMarker,   // a cut line, the end of the page: bold
  kInvalid,  // a byte that is no part of a valid UTF-8 sequence: underlined
};

// One screen cell: the bytes that draw it (a UTF-8 character with any
// combining marks after it) and its look. A wide character's second cell
// has no bytes: the terminal fills it.
struct Cell {
  char bytes[16];
  uint8_t length;
  Look look;
};

// Whether the view shows is g_view_showing (interpreter/typeout.h), which
// the lower layers read too.
struct ViewState {
  int rows = 0;  // the terminal's size
  int columns = 0;
  int command_rows = 0;     // the command area: the bottom rows, a scroll region
  int window_rows = 0;      // the text window: rows 1..window_rows; the status line follows
  int32_t top = 0;          // position of the first line in the window
  int32_t left = 0;         // the first text column shown (lines wider than the screen)
  int32_t pointer_row = 0;  // the window row the pointer's line had at the last update
  // What each window row and then the status line shows now, as the bytes
  // that drew it; an empty entry is unknown and drawn at the next update.
  std::vector<std::string> frame;
  // A known line start and its line number (1 for the first line), so that
  // the pointer's line number costs only the lines between.
  int32_t anchor_position = 0;
  int32_t anchor_line = 1;
  // What the command area showed since the window was last drawn, without
  // escape sequences, at most kTailSize bytes: shown again when the editor
  // ends, so that its last words stay on the shell's screen.
  std::string tail;
  bool in_escape = false;   // the tap is inside an escape sequence
  bool escape_csi = false;  // ... one that began with ESC [
};
ViewState g_view;

constexpr size_t kTailSize = 4096;

// Cuts the kept text back to at most kTailSize bytes, in whole lines
// where a line end allows it.
void CutTail(std::string& tail) {
  if (tail.size() <= kTailSize) return;
  const size_t cut = tail.find('\n', tail.size() - kTailSize);
  tail.erase(0, cut == std::string::npos ? tail.size() - kTailSize : cut + 1);
}

// The output tap: keeps the text typed into the command area.
void KeepTail(const uint8_t* bytes, size_t length) {
  if (!g_view_showing) return;
  // Of a long type-out only its end can be kept: the rest is not looked at.
  if (length > kTailSize) {
    bytes += length - kTailSize;
    length = kTailSize;
    g_view.tail.clear();
    g_view.in_escape = false;
  }
  for (size_t i = 0; i < length; ++i) {
    const uint8_t c = bytes[i];
    if (g_view.in_escape) {
      if (!g_view.escape_csi && c == '[') {
        g_view.escape_csi = true;
      } else if (!g_view.escape_csi || (c >= 0x40 && c <= 0x7E)) {
        g_view.in_escape = false;  // a CSI sequence ends at its final byte
      }
      continue;
    }
    if (c == kEscape) {
      g_view.in_escape = true;
      g_view.escape_csi = false;
    } else if (c >= 32 || c == '\r' || c == '\n' || c == '\t' || c == '\b') {
      g_view.tail += static_cast<char>(c);
    }
  }
  // Cut back only once it holds twice what is kept, so that keeping costs
  // a constant per byte.
  if (g_view.tail.size() > 2 * kTailSize) CutTail(g_view.tail);
}

void PutNumber(std::string& out, int64_t n) {
  char digits[24];
  std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(n));
  out += digits;
}

// Moves the cursor to row, column (from 1).
void MoveTo(std::string& out, int row, int column) {
  out += "\x1b[";
  PutNumber(out, row);
  out += ';';
  PutNumber(out, column);
  out += 'H';
}

void SetScrollRegion(std::string& out, int first, int last) {
  out += "\x1b[";
  PutNumber(out, first);
  out += ';';
  PutNumber(out, last);
  out += 'r';
}

void Send(const std::string& out) {
  if (!out.empty()) ZDspBf(reinterpret_cast<const uint8_t*>(out.data()), out.size());
}

// ---- Characters as the window draws them ----

enum class GlyphKind : uint8_t {
  kText,
  kTab,
  kHidden,  // the CR of a CR LF: nothing shows
  kLineEnd,
  kPageBreak,  // a form feed or vertical tab, which ends its line
};

// One character of the text at a position, as the window shows it.
struct Glyph {
  GlyphKind kind;
  Look look;
  int32_t bytes;   // text characters it stands for
  int width;       // columns (a tab's depend on where it starts)
  char shown[16];  // what is sent for it
  uint8_t shown_length;
};

// The character at q (q < Z) at text column column. A tab reaches the next
// multiple of 8; control characters are "^" and the letter, as type-out
// shows them; a CR just before a LF is the line end, as a file with CR LF
// lines ends them; a byte that is no part of a valid UTF-8 sequence (or
// would be a C1 control the terminal might obey) is "<XX>".
Glyph GlyphAt(int32_t q, int64_t column) {
  Glyph g{GlyphKind::kText, Look::kPlain, 1, 1, {}, 1};
  const uint8_t c = CharacterAt(q);
  const int32_t z = TextLength();
  if (c == kLineFeed) {
    g.kind = GlyphKind::kLineEnd;
    g.width = 0;
    g.shown_length = 0;
  } else if (c == kCarriageReturn && q + 1 < z && CharacterAt(q + 1) == kLineFeed) {
    g.kind = GlyphKind::kHidden;
    g.width = 0;
    g.shown_length = 0;
  } else if (c == kTab) {
    g.kind = GlyphKind::kTab;
    g.width = 8 - static_cast<int>(column % 8);
    g.shown_length = static_cast<uint8_t>(g.width);
    std::memset(g.shown, ' ', static_cast<size_t>(g.width));
  } else if (c < 32 || c == 127) {
    if (c == kVerticalTab || c == kFormFeed) g.kind = GlyphKind::kPageBreak;
    g.width = 2;
    g.shown_length = 2;
    g.shown[0] = '^';
    g.shown[1] = static_cast<char>(c == 127 ? '?' : c + 64);
  } else if (c < 128) {
    g.shown[0] = static_cast<char>(c);
  } else {
    uint8_t bytes[4] = {c, 0, 0, 0};
    const int32_t have = z - q < 4 ? z - q : 4;
    for (int32_t i = 1; i < have; ++i) bytes[i] = CharacterAt(q + i);
    uint32_t code_point = 0;
    const int length =
        DecodeUtf8Sequence(std::span<const uint8_t>(bytes, static_cast<size_t>(have)), code_point);
    if (length > 0 && code_point >= 0xA0) {
      g.bytes = length;
      g.width = Utf8Columns(code_point);
      g.shown_length = static_cast<uint8_t>(length);
      std::memcpy(g.shown, bytes, static_cast<size_t>(length));
    } else {
      const InvalidByteText shown = InvalidByteShown(c);
      g.look = Look::kInvalid;
      g.width = 4;
      g.shown_length = 4;
      std::memcpy(g.shown, shown.text, sizeof shown.text);
    }
  }
  return g;
}

// The text column at which position `to` lies on the line starting at from.
int64_t ColumnOf(int32_t from, int32_t to) {
  int64_t column = 0;
  for (int32_t q = from; q < to;) {
    const Glyph g = GlyphAt(q, column);
    column += g.width;
    q += g.bytes;
  }
  return column;
}

// ---- The window's rows ----

struct RowCells {
  std::vector<Cell> cells;  // as many as the screen has columns
  int used = 0;             // cells written from the left
};

void PutCell(RowCells& row, int at, const char* bytes, int length, Look look) {
  Cell& cell = row.cells[static_cast<size_t>(at)];
  const int n = length < static_cast<int>(sizeof cell.bytes) ? length : static_cast<int>(sizeof cell.bytes);
  std::memcpy(cell.bytes, bytes, static_cast<size_t>(n));
  cell.length = static_cast<uint8_t>(n);
  cell.look = look;
  if (at + 1 > row.used) row.used = at + 1;
}

// The bytes that draw the cells from the row's first column, ending with
// an erase of the rest of the row unless the cells fill it (an erase in
// the last column would take the character there).
std::string SerializeRow(const RowCells& row) {
  std::string out;
  Look look = Look::kPlain;
  for (int i = 0; i < row.used; ++i) {
    const Cell& cell = row.cells[static_cast<size_t>(i)];
    if (cell.length == 0) continue;  // the second half of a wide character
    if (cell.look != look) {
      look = cell.look;
      switch (look) {
        case Look::kPlain: out += "\x1b[m"; break;
        case Look::kPointer: out += "\x1b[0;7m"; break;
        case Look::kMarker: out += "\x1b[0;1m"; break;
        case Look::kInvalid: out += "\x1b[0;4m"; break;
      }
    }
    out.append(cell.bytes, cell.length);
  }
  if (look != Look::kPlain) out += "\x1b[m";
  if (row.used < static_cast<int>(row.cells.size())) out += "\x1b[K";
  return out;
}

void ClearCells(RowCells& row, int columns) {
  row.cells.assign(static_cast<size_t>(columns), Cell{{' '}, 1, Look::kPlain});
  row.used = 0;
}

// Draws the line that starts at `start` into row; returns the position of
// the next line's start (Z when it is the last).
int32_t DrawLine(RowCells& row, int32_t start) {
  const int columns = static_cast<int>(row.cells.size());
  const int32_t z = TextLength();
  const int32_t pointer = BufferPointer();
  const int64_t left = g_view.left;
  int64_t column = 0;
  bool hidden_left = false;
  int32_t q = start;
  for (;;) {
    if (q >= z) {
      if (pointer == z && column >= left && column < left + columns) {
        PutCell(row, static_cast<int>(column - left), " ", 1, Look::kPointer);
      }
      break;
    }
    Glyph g = GlyphAt(q, column);
    const bool at_pointer = q == pointer;
    if (g.kind == GlyphKind::kLineEnd || g.kind == GlyphKind::kHidden) {
      // The line end, or the CR of a CR LF: nothing shows but the pointer.
      if (at_pointer && column >= left && column < left + columns) {
        PutCell(row, static_cast<int>(column - left), " ", 1, Look::kPointer);
      }
      q += g.bytes;
      if (g.kind == GlyphKind::kLineEnd) break;
      continue;
    }
    if (column >= left + columns) {
      // More of the line lies beyond the right edge.
      if (columns >= 2 && row.cells[static_cast<size_t>(columns - 1)].length == 0) {
        PutCell(row, columns - 2, " ", 1, Look::kPlain);  // a wide character loses its half
      }
      PutCell(row, columns - 1, ">", 1, Look::kMarker);
      // The rest of the line is passed over to find the next one's start.
      q = start + LineOffsetFrom(start, 1);
      break;
    }
    Look look = at_pointer ? Look::kPointer : (g.kind == GlyphKind::kPageBreak ? Look::kMarker : g.look);
    if (g.width == 0) {
      // A combining mark joins the cell before it.
      const int at = static_cast<int>(column - left) - 1;
      if (at >= 0 && at < columns) {
        Cell& cell = row.cells[static_cast<size_t>(at)];
        if (cell.length + g.shown_length <= static_cast<int>(sizeof cell.bytes)) {
          std::memcpy(cell.bytes + cell.length, g.shown, g.shown_length);
          cell.length = static_cast<uint8_t>(cell.length + g.shown_length);
        }
        if (at_pointer) cell.look = Look::kPointer;
      }
    } else if (column < left) {
      hidden_left = true;
      // A character cut by the left edge shows as blanks for its part.
      for (int64_t c = left; c < column + g.width && c < left + columns; ++c) {
        PutCell(row, static_cast<int>(c - left), " ", 1, look);
      }
    } else if (column + g.width > left + columns) {
      // Cut by the right edge: the marker says there is more.
      column += g.width;
      continue;
    } else {
      const int at = static_cast<int>(column - left);
      const bool split = g.kind != GlyphKind::kText || g.look == Look::kInvalid;
      if (split) {
        // A tab's blanks, "^L", "<C3>": one cell for each character shown.
        for (int i = 0; i < g.width; ++i) PutCell(row, at + i, g.shown + i, 1, look);
        if (at_pointer && g.kind == GlyphKind::kTab) {
          for (int i = 1; i < g.width; ++i) row.cells[static_cast<size_t>(at + i)].look = Look::kPlain;
        }
      } else {
        PutCell(row, at, g.shown, g.shown_length, look);
        if (g.width == 2 && at + 1 < columns) {
          Cell& second = row.cells[static_cast<size_t>(at + 1)];
          second.length = 0;
          second.look = Look::kPlain;
          if (at + 2 > row.used) row.used = at + 2;
        }
      }
    }
    column += g.width;
    q += g.bytes;
    if (g.kind == GlyphKind::kPageBreak) break;  // a form feed or VT ends the line
  }
  if (hidden_left) {
    if (columns >= 2 && row.cells[1].length == 0) PutCell(row, 1, " ", 1, Look::kPlain);
    PutCell(row, 0, "<", 1, Look::kMarker);
  }
  return q;
}

// The row under the text's last line: where the page ends, and whether a
// form feed ended it (the next page follows it in the file).
void DrawEnd(RowCells& row, bool pointer_here) {
  int at = 0;
  if (pointer_here) PutCell(row, at++, " ", 1, Look::kPointer);
  const char* text = g_flags.form_feed != 0 ? "[end of page]" : "[end]";
  for (const char* p = text; *p != 0 && at < static_cast<int>(row.cells.size()); ++p) {
    PutCell(row, at++, p, 1, Look::kMarker);
  }
}

// ---- Following the pointer ----

// The window rows from the line starting at from down to the line starting
// at to (from <= to), counted up to limit; limit + 1 when farther.
int32_t RowsBetween(int32_t from, int32_t to, int32_t limit) {
  int32_t rows = 0;
  while (from < to) {
    if (rows > limit) return limit + 1;
    from += LineOffsetFrom(from, 1);  // at least one character on, since from < Z
    ++rows;
  }
  return from == to ? rows : limit + 1;
}

int32_t LineStartOf(int32_t p) { return p + LineOffsetFrom(p, 0); }

// The start of the line n lines before the one starting at p.
int32_t LinesBack(int32_t p, int32_t n) { return p + LineOffsetFrom(p, -n); }

// Puts the window's top so that the pointer's line is in it, with some
// lines of context kept; a far jump puts it in the middle. Returns the
// rows the old top moved down (negative: up), or a number beyond the
// window when the window is new.
int32_t FollowPointer(int32_t pointer_line) {
  const int32_t w = g_view.window_rows;
  const int32_t context = w >= 10 ? 3 : w / 4;
  const int32_t old_top = g_view.top;
  const int32_t far = w + w / 2;
  int32_t moved = w + 1;
  if (pointer_line >= old_top) {
    const int32_t rows = RowsBetween(old_top, pointer_line, far);
    if (rows <= w - 1 - context) {
      moved = 0;
    } else if (rows <= far) {
      g_view.top = LinesBack(pointer_line, w - 1 - context);
      moved = rows - (w - 1 - context);
    } else {
      g_view.top = LinesBack(pointer_line, w / 2);
    }
  } else {
    const int32_t rows = RowsBetween(pointer_line, old_top, far);
    if (rows <= far) {
      g_view.top = LinesBack(pointer_line, context);
      moved = -RowsBetween(g_view.top, old_top, far);
    } else {
      g_view.top = LinesBack(pointer_line, w / 2);
    }
  }
  return moved;
}

// The pointer's line number, counted from the nearest of the text's start,
// its end (the buffer keeps the number of line ends while the view shows)
// and the anchor, a line start whose number is known; the anchor then
// moves to the pointer's line.
int32_t PointerLineNumber(int32_t pointer_line) {
  const int32_t z = TextLength();
  const int64_t from_anchor = pointer_line >= g_view.anchor_position ? pointer_line - g_view.anchor_position
                                                                     : g_view.anchor_position - pointer_line;
  int64_t line;
  if (pointer_line <= from_anchor && pointer_line <= z - pointer_line) {
    line = 1 + CountLineTerminators(0, pointer_line);
  } else if (z - pointer_line < from_anchor) {
    line = g_buffer.line_terminators + 1 - CountLineTerminators(pointer_line, z);
  } else if (pointer_line >= g_view.anchor_position) {
    line = g_view.anchor_line + CountLineTerminators(g_view.anchor_position, pointer_line);
  } else {
    line = g_view.anchor_line - CountLineTerminators(pointer_line, g_view.anchor_position);
  }
  g_view.anchor_position = pointer_line;
  g_view.anchor_line = static_cast<int32_t>(line);
  return g_view.anchor_line;
}

// Chooses the first text column so that the pointer's column is on the
// screen and not under a marker.
void FollowSideways(int32_t pointer_line) {
  const int64_t column = ColumnOf(pointer_line, BufferPointer());
  const int64_t width = g_view.columns;
  if (column >= g_view.left + 1 && column < g_view.left + width - 1) return;
  if (g_view.left == 0 && column < width - 1) return;
  int64_t left = column - width / 2;
  if (left < 0 || column < width - 1) left = 0;
  g_view.left = static_cast<int32_t>(left);
}

// ---- The status line ----

const char* LastComponent(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

// The name of the file shown: what is read and, when it differs, what is
// written ("out <- in").
void PutFileNames(std::string& out) {
  const int in = g_streams.current_input;
  const int outs = g_streams.current_output;
  const char* input = g_streams.input[in].open ? LastComponent(ZInputFile(in).path) : "";
  const char* output = "";
  if (g_streams.output[outs].open) {
    const OutputFile& file = ZOutputFile(outs);
    output = LastComponent(file.target_name[0] != 0 ? file.target_name : file.temporary_name);
  }
  if (*input == 0 && *output == 0) {
    out += "(no file)";
  } else if (*input == 0 || *output == 0 || std::strcmp(input, output) == 0) {
    out += *input != 0 ? input : output;
  } else {
    out += output;
    out += " <- ";
    out += input;
  }
}

// The file's name and what is most urgent first (the text changed since
// it was read or written, the last string's error), then where the pointer
// is; what does not fit the row is cut at its end.
std::string StatusText(int32_t line) {
  std::string text = " ";
  PutFileNames(text);
  if (g_buffer.text_changed) text += " (changed)";
  if (g_error_state.last_code >= 0) {
    text += "  ?";
    text += ErrorText(static_cast<Err>(g_error_state.last_code)).substr(0, 3);
  }
  const InputStreamFlags& input = g_streams.input[g_streams.current_input];
  if (input.open || input.page > 0) {
    text += "  page ";
    PutNumber(text, input.page);
  }
  text += "  line ";
  PutNumber(text, line);
  text += "  .=";
  PutNumber(text, BufferPointer());
  text += "  Z=";
  PutNumber(text, TextLength());
  return text;
}

// The status line in reverse video across the whole row, a character as
// wide as the window draws it. Control bytes and bytes of no valid UTF-8
// sequence in a name are shown as "?", so that nothing in it can steer
// the terminal or make the row longer than the screen.
std::string StatusRow(int32_t line) {
  const std::string text = StatusText(line);
  const auto bytes = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  std::string out = "\x1b[0;7m";
  int used = 0;
  for (size_t i = 0; i < bytes.size();) {
    const uint8_t c = bytes[i];
    uint32_t code_point = c;
    int length = c < 0x80 ? 1 : DecodeUtf8Sequence(bytes.subspan(i), code_point);
    // A C1 control (U+0080..U+009F) is a control too.
    const bool shown_as_is = c < 0x80 ? c >= 32 && c != 127 : length > 0 && code_point >= 0xA0;
    if (length == 0) length = 1;
    const int width = shown_as_is ? Utf8Columns(code_point) : 1;
    if (used + width > g_view.columns) break;
    if (shown_as_is) {
      out.append(text, i, static_cast<size_t>(length));
    } else {
      out += '?';
    }
    used += width;
    i += static_cast<size_t>(length);
  }
  for (; used < g_view.columns; ++used) out += ' ';
  out += "\x1b[m";
  return out;
}

// ---- Laying out and drawing ----

// The rows of the command area on a screen of `rows` rows: what EV asks
// for, as far as the window keeps at least one row and the command area
// at least one.
int CommandRows(int rows) {
  const auto ev = static_cast<uint16_t>(g_flags.ev);
  const int asked = g_flags.ev == -1 ? 0 : ev >> 8;
  int command = asked > 0 ? asked : kDefaultCommandRows;
  if (command > rows - 2) command = rows - 2;
  return command < 1 ? 1 : command;
}

// Takes the terminal's size and divides it.
void LayOut() {
  ScreenSize size{24, 80};
  if (!ZTerminalSize(&size)) size = {24, 80};
  g_view.rows = size.rows;
  g_view.columns = size.columns;
  g_view.command_rows = CommandRows(g_view.rows);
  g_view.window_rows = g_view.rows - 1 - g_view.command_rows;
  if (g_view.window_rows < 0) g_view.window_rows = 0;
  g_view.frame.assign(static_cast<size_t>(g_view.window_rows) + 1, std::string());
}

int FirstCommandRow() { return g_view.rows - g_view.command_rows + 1; }

// Clears the screen, sets the command area's scroll region and leaves the
// cursor on its last row; the next update draws every row.
void DrawFrameWhole(std::string& out) {
  LayOut();
  out += "\x1b[m\x1b[H\x1b[2J";
  SetScrollRegion(out, FirstCommandRow(), g_view.rows);
  MoveTo(out, g_view.rows, 1);
}

// Scrolls the window rows by n (up when positive) with the terminal's own
// scroll, and the frame with them.
void ScrollWindow(std::string& out, int32_t n) {
  const int w = g_view.window_rows;
  SetScrollRegion(out, 1, w);
  if (n > 0) {
    MoveTo(out, w, 1);
    for (int32_t i = 0; i < n; ++i) out += '\n';
    g_view.frame.erase(g_view.frame.begin(), g_view.frame.begin() + n);
    g_view.frame.insert(g_view.frame.begin() + (w - n), static_cast<size_t>(n), std::string("\x1b[K"));
  } else {
    MoveTo(out, 1, 1);
    for (int32_t i = 0; i < -n; ++i) out += "\x1bM";
    g_view.frame.erase(g_view.frame.begin() + (w + n), g_view.frame.begin() + w);
    g_view.frame.insert(g_view.frame.begin(), static_cast<size_t>(-n), std::string("\x1b[K"));
  }
  SetScrollRegion(out, FirstCommandRow(), g_view.rows);
}

void Draw() {
  std::string out;
  if (static_cast<int>(g_view.frame.size()) != g_view.window_rows + 1 ||
      CommandRows(g_view.rows) != g_view.command_rows) {
    DrawFrameWhole(out);
  }
  const int32_t z = TextLength();
  // Text changed before the window's top: the top is found again from the
  // pointer, which keeps its row.
  const int32_t pointer_line = LineStartOf(BufferPointer());
  if (g_buffer.changed_from < g_view.top || g_view.top > z) {
    g_view.top = LinesBack(pointer_line, g_view.pointer_row);
  } else {
    g_view.top = LineStartOf(g_view.top);
  }
  if (g_buffer.changed_from < g_view.anchor_position || g_view.anchor_position > z) {
    g_view.anchor_position = 0;
    g_view.anchor_line = 1;
  }
  g_buffer.changed_from = kUnchanged;
  const int32_t moved = g_view.window_rows > 0 ? FollowPointer(pointer_line) : 0;
  FollowSideways(pointer_line);
  const size_t nothing_drawn = out.size();
  const int w = g_view.window_rows;
  if (moved != 0 && moved > -w && moved < w) ScrollWindow(out, moved);
  RowCells row;
  int32_t start = g_view.top;
  bool end_drawn = false;
  for (int r = 0; r < w; ++r) {
    ClearCells(row, g_view.columns);
    if (start == pointer_line) g_view.pointer_row = r;
    if (start < z) {
      start = DrawLine(row, start);
    } else if (!end_drawn) {
      // After a last line without a terminator the pointer at Z is drawn
      // on that line; after one with it, on the empty line at Z, which is
      // the end row.
      const bool open = z == 0 || IsLineTerminator(CharacterAt(z - 1));
      DrawEnd(row, open && BufferPointer() == z);
      end_drawn = true;
    }
    std::string bytes = SerializeRow(row);
    if (bytes != g_view.frame[static_cast<size_t>(r)]) {
      MoveTo(out, r + 1, 1);
      out += bytes;
      g_view.frame[static_cast<size_t>(r)] = std::move(bytes);
    }
  }
  if (g_view.rows >= 2) {
    std::string status = StatusRow(PointerLineNumber(pointer_line));
    if (status != g_view.frame[static_cast<size_t>(w)]) {
      MoveTo(out, w + 1, 1);
      out += status;
      g_view.frame[static_cast<size_t>(w)] = std::move(status);
    }
  }
  // The cursor goes back to the command area's last row, where the prompt
  // starts. (Saving and restoring it instead would clobber, on terminals
  // with one saved cursor for both screens, the shell's cursor that the
  // alternate screen keeps.)
  if (out.size() != nothing_drawn) MoveTo(out, g_view.rows, 1);
  Send(out);
  g_view.tail.clear();  // the command area's text from here on
  g_view.in_escape = false;
}

// The terminal's alternate screen, and back to its own screen with the
// scroll region and the attributes reset.
constexpr char kEnterScreen[] = "\x1b[?1049h";
constexpr char kLeaveScreen[] = "\x1b[m\x1b[r\x1b[?1049l";

// Gives the terminal its own screen back.
void LeaveScreen() {
  if (!g_view_showing) return;
  g_view_showing = false;
  // Without the view a stop has nothing to undo; the string being typed
  // is shown again after it, as start-up installed it.
  ZSetSuspendRoutines(nullptr, ShowInputAgain);
  ZSetOutputTap(nullptr);
  CountLinesFromNowOn(false);
  Send(kLeaveScreen);
}

// Lays the screen out again (the terminal's size read anew) and draws
// it whole.
void DrawWhole() {
  g_window_resized = 0;
  g_view.frame.clear();
  Draw();
}

// A resize while a key is awaited: the screen is laid out again and drawn
// whole, and the line being typed is shown again at the bottom.
void Resized() {
  if (!g_view_showing) return;
  DrawWhole();
  ShowInputAgain();
  ZFlushOutput();
}

// Job control: before a stop the shell's screen comes back, after it the
// view is drawn whole again, with the string being typed at its bottom.
void BeforeStop() {
  if (!g_view_showing) return;
  Send(kLeaveScreen);
}

void AfterResume() {
  if (!g_view_showing) return;
  Send(kEnterScreen);
  DrawWhole();
  ShowInputAgain();
}

}  // namespace

const char* StartView() {
  if (g_view_showing) return nullptr;
  if (!g_console.input_is_terminal || !g_console.output_is_terminal) {
    return "%The view needs keys and output on a terminal";
  }
  ScreenSize size{};
  if (!ZTerminalPositionsCursor() || !ZTerminalSize(&size)) {
    return "%The view needs a terminal that can position the cursor";
  }
  g_view = ViewState{};
  g_view_showing = true;
  g_update_view = UpdateView;
  // The console calls the leave routine when the process ends or EG
  // replaces it.
  ZSetScreenRoutines(LeaveViewForGood, Resized);
  ZSetOutputTap(KeepTail);
  ZSetSuspendRoutines(BeforeStop, AfterResume);
  CountLinesFromNowOn(true);
  g_window_resized = 0;
  std::string out = kEnterScreen;
  DrawFrameWhole(out);
  Send(out);
  return nullptr;
}

void StopView() { LeaveScreen(); }

void LeaveViewForGood() {
  if (!g_view_showing) return;
  std::string tail = std::move(g_view.tail);
  CutTail(tail);
  LeaveScreen();
  // The shell's screen, and under its last line what the command area
  // showed last.
  if (tail.empty()) return;
  ZDspBf("\r");
  Send(tail);
}

void UpdateView() {
  if (!g_view_showing) return;
  if (g_window_resized) {
    DrawWhole();
  } else {
    Draw();
  }
}
