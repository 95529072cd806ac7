// How a search command sets the search string (text/search_text.h) from
// its text argument.
#pragma once

#include <cstdint>

#include "text/search_text.h"

// Where the replacement text of a replace command lies in the running
// command string: from start up to end (the closing ESC, excluded), as
// offsets into g_cmd.text.
struct ReplacementText {
  int32_t start;
  int32_t end;
};

// Entered with the command pointer on the command character. An empty
// argument (ESC right after the command) keeps the previous search string;
// otherwise the argument is built with the text-string conventions and
// replaces the search string only when it was built without error (STL,
// ISS, IUC, ICE and the register errors leave the old string). With
// replacement non-null the second text argument is located too (in the
// at-sign form the first argument's closing delimiter opens it) and left
// unconverted. The command pointer ends on the last delimiter.
[[nodiscard]] int BuildSearchString(ReplacementText* replacement);
// Passes over the same arguments without building anything: the search
// string stays as it is (::S and ::FS at the end of the text).
[[nodiscard]] int SkipSearchArguments(bool replacement);
