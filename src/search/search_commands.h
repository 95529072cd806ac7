// The search commands: S, N, _, E_, FB, FD, FK, and the replace commands
// FC, FN, FS, F_, FR; the anchored tests ::S and ::FS; and ^S and ^Y,
// which read what the last search (or insertion) left. All the searches
// share one core: set the search string, take the count, search the kind's
// candidate range (paging on where the kind does), then either give the
// result as a value (the colon, or ";" right after inside an iteration) or
// report SRH.
#pragma once

// How a search command looks for its string and what it does on a miss.
enum class SearchKind : unsigned char {
  kBufferSearch,                  // S, FD, FS: the text of the buffer
  kBoundedSearch,                 // FB, FC (::S, ::FS): m,n or n lines; the pointer stays on a miss
  kDeleteToSearch,                // FK: deletes from the pointer to the match
  kPagingOutputSearch,            // N, FN: writes each page out and reads the next
  kPagingDiscardSearch,           // _, F_: discards each page (guarded by YCA) and reads the next
  kPagingDiscardUnguardedSearch,  // E_: discards each page without the guard
};

int CmdSearch();                  // S
int CmdSearchPaging();            // N
int CmdSearchDiscard();           // _
int CmdSearchDiscardUnguarded();  // E_
int CmdBoundedSearch();           // FB
int CmdBoundedReplace();          // FC
int CmdSearchDelete();            // FD
int CmdSearchDeleteTo();          // FK
int CmdReplacePaging();           // FN
int CmdReplaceLast();             // FR
int CmdReplace();                 // FS
int CmdReplaceDiscard();          // F_
int CmdLastStringLength();        // ^S
int CmdLastStringBounds();        // ^Y
