// A terminal emulator (libvterm) that the output of a pseudo-terminal
// session is fed into, so that tests look at the screen as a user would:
// the characters of each cell and their attributes.
#pragma once

#include <string>
#include <string_view>

struct VTerm;
struct VTermScreen;

class Screen {
 public:
  Screen(int rows, int columns);
  ~Screen();
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  // Takes bytes the program wrote.
  void Feed(std::string_view bytes);
  void Resize(int rows, int columns);

  // The characters of a row (from 0), UTF-8, with trailing blanks dropped.
  std::string Row(int row) const;
  // The characters of the cells from column first (from 0) on, count cells.
  std::string Cells(int row, int first, int count) const;
  bool Reverse(int row, int column) const;
  bool Bold(int row, int column) const;
  bool Underline(int row, int column) const;
  // The columns of row in reverse video, as a string of '#' and '.'.
  std::string ReverseMap(int row) const;
  int CursorRow() const;
  bool AlternateScreen() const { return alternate_; }
  // Every row, one per line, for a failure message.
  std::string Dump() const;

 private:
  VTerm* vt_;
  VTermScreen* screen_;
  int rows_;
  int columns_;
  bool alternate_ = false;
  friend int OnTerminalProperty(int property, void* value, void* user);
};
