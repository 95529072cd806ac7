// Pages: a file is edited one page at a time. A page is the text between
// two form feeds of the input file; the form feed that ends it is not kept
// in the edit buffer, but the form feed flag remembers it and writing the
// page puts it back. These are the page operations the file commands and
// the paging searches share, and the commands that read and write pages.
#pragma once

#include <cstdint>

// Appends one line of the current input to the end of the text (the
// pointer does not move). NFI with no input file, URL after a read error.
// *memory_full is set, with nothing read or reported, when the buffer
// cannot grow. With whole_page the line is part of a page being read: a
// buffer that must grow then asks the heap for room for the rest of the
// file at once, since the page may hold all of it (how the buffer grows,
// and what is read, stay the same).
[[nodiscard]] int ReadLineIntoBuffer(bool* memory_full, bool whole_page = false);
// Appends lines until the page ends: at a form feed (not stored), at the
// end of the file, or when memory runs out (what was read stays and the
// next read goes on from there).
[[nodiscard]] int ReadPage();
// Writes the characters at positions from..to-1 to an output stream in one
// write (the two sides of the gap as two pieces), followed by one form
// feed when form_feed is set. NFO with no file open on the stream, UWL
// after a failed write. 0 <= from <= to <= Z.
[[nodiscard]] int WriteBufferRange(bool form_feed, int32_t from, int32_t to, int stream);
// Writes the whole text to an output stream (with a form feed when the
// form feed flag is set) and clears the buffer.
[[nodiscard]] int WriteWholePage(int stream);
// WriteWholePage on the current output, then reads the next page.
[[nodiscard]] int WritePageAndReadNext();
// Copies the rest of the current input through the buffer to the output
// stream, page by page, as reading and writing each page would (EC, EX).
// Pages that end at a form feed are gathered with their form feeds, as
// text, up to 1 MB, and written together. On a failure the buffer holds
// what was gathered and not written. With keep, the first keep characters
// of the text stay in the buffer: each page is read after them, written and
// cut off again (MEM when the buffer cannot grow to read beside them); on
// a failure the buffer holds them and what was read and not written.
[[nodiscard]] int CopyRestOfInput(int stream, int32_t keep = 0);
// The guard of Y, _ and F_: YCA (and -1) when discarding the text would
// lose text not yet written: an output file is open, the buffer holds text
// and the 2 bit of ED is clear. 0 when the text may go.
[[nodiscard]] int CheckDiscardAllowed();
// True when the current input stream's end-of-file flag is set.
bool CurrentInputAtEnd();

int CmdAppend();      // A
int CmdPage();        // P, PW
int CmdYank();        // Y
int CmdYankAlways();  // EY
