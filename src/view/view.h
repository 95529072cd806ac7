// The live view: a window of the text around the pointer on the upper
// rows of the terminal, a status line under it, and the command area at
// the bottom, where the prompt, the echo and everything typed out scroll
// inside a scroll region. It runs on the terminal's alternate screen, so
// the shell's screen comes back when it ends. The 256 bit of ET asks for it.
#pragma once

// Starts the view (nothing when it shows already). Returns null when it
// shows, or, with nothing changed, the "%" line that tells why it cannot:
// keys and output are not on a terminal, or the terminal cannot position
// the cursor (TERM unset, "dumb" or of no known family).
[[nodiscard]] const char* StartView();
// Ends the view: the terminal's own screen comes back.
void StopView();
// Ends the view for good (the editor ends): the shell's screen comes back
// with the lines typed since the window was last drawn (the string that
// ended the editor, or the error that did) shown again on it.
void LeaveViewForGood();
// Brings the screen up to date: the window follows the pointer, and only
// the rows that changed are written. Nothing when the view is off.
void UpdateView();
