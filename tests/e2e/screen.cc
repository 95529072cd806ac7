/*
 * Runs bytes through a libvterm terminal and reads the resulting cells back as UTF-8 text and
 * attributes. Feed drives the parser, and the queries copy cells out of its screen layer, so they
 * show what has been fed so far. The alternate-screen state is not in the cells: libvterm reports
 * it through a callback, which stores it in the Screen given as user data. rows_ and columns_
 * bound the loops here, so they must follow the emulator's size.
 */
#include "screen.h"

#include <vterm.h>

// Plain parameter types let the header befriend this without including vterm.h. The value is a
// union, read as a boolean only for the property that carries one.
int OnTerminalProperty(int property, void* value, void* user) {
  auto* screen = static_cast<Screen*>(user);
  if (property == VTERM_PROP_ALTSCREEN) screen->alternate_ = static_cast<VTermValue*>(value)->boolean != 0;
  return 1;
}

namespace {

int SetTerminalProperty(VTermProp property, VTermValue* value, void* user) {
  return OnTerminalProperty(property, value, user);
}

VTermScreenCallbacks MakeCallbacks() {
  VTermScreenCallbacks callbacks{};
  callbacks.settermprop = SetTerminalProperty;
  return callbacks;
}
// libvterm keeps a pointer to this table, so it must outlive each Screen.
const VTermScreenCallbacks kCallbacks = MakeCallbacks();

// U+540D takes the three-byte branch: 0xE0|5, 0x80|0x10, 0x80|0x0D give E5 90 8D.
void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

VTermScreenCell CellAt(VTermScreen* screen, int row, int column) {
  // Zeroed, so that a position off the screen reads as a blank without attributes.
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen, VTermPos{row, column}, &cell);
  return cell;
}

}  // namespace

Screen::Screen(int rows, int columns) : rows_(rows), columns_(columns) {
  vt_ = vterm_new(rows, columns);
  vterm_set_utf8(vt_, 1);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_set_callbacks(screen_, &kCallbacks, this);
  // Without this there is no second buffer, and a switch to the alternate screen is not made.
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);
}

// screen_ belongs to vt_ and is freed with it.
Screen::~Screen() { vterm_free(vt_); }

void Screen::Feed(std::string_view bytes) {
  // The pseudo-terminal turned each LF into CR LF already.
  vterm_input_write(vt_, bytes.data(), bytes.size());
  vterm_screen_flush_damage(screen_);
}

void Screen::Resize(int rows, int columns) {
  rows_ = rows;
  columns_ = columns;
  vterm_set_size(vt_, rows, columns);
}

std::string Screen::Cells(int row, int first, int count) const {
  std::string out;
  // count is in columns, not characters: four columns hold two wide characters.
  for (int column = first; column < first + count && column < columns_; ++column) {
    const VTermScreenCell cell = CellAt(screen_, row, column);
    if (cell.chars[0] == static_cast<uint32_t>(-1)) continue;  // a wide character's second half
    if (cell.chars[0] == 0) {
      // A blank, unless it is the second half of a wide character.
      if (column == 0 || CellAt(screen_, row, column - 1).width != 2) out += ' ';
      continue;
    }
    // A cell can hold a base character and its combining marks; a zero ends a list shorter than
    // the array.
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) AppendUtf8(out, cell.chars[i]);
  }
  return out;
}

std::string Screen::Row(int row) const {
  std::string out = Cells(row, 0, columns_);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

bool Screen::Reverse(int row, int column) const { return CellAt(screen_, row, column).attrs.reverse != 0; }
bool Screen::Bold(int row, int column) const { return CellAt(screen_, row, column).attrs.bold != 0; }
bool Screen::Underline(int row, int column) const {
  return CellAt(screen_, row, column).attrs.underline != 0;
}

// One reverse cell in column 2 gives "..#", and a row without one gives "".
std::string Screen::ReverseMap(int row) const {
  std::string out;
  for (int column = 0; column < columns_; ++column) out += Reverse(row, column) ? '#' : '.';
  while (!out.empty() && out.back() == '.') out.pop_back();
  return out;
}

int Screen::CursorRow() const {
  VTermPos position{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &position);
  return position.row;
}

std::string Screen::Dump() const {
  std::string out;
  // The leading bar lets a search such as "|after" match only at the start of a row, if the text
  // has no bars.
  for (int row = 0; row < rows_; ++row) out += "|" + Row(row) + "\n";
  return out;
}
