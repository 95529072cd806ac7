#include "search/search_commands.h"

#include <cstdint>
#include <string_view>

#include "common/characters.h"
#include "execution/flow.h"
#include "files/pages.h"
#include "files/streams.h"
#include "interpreter/command_state.h"
#include "interpreter/errors.h"
#include "interpreter/expression.h"
#include "interpreter/mode_flags.h"
#include "interpreter/text_argument.h"
#include "interpreter/typeout.h"
#include "platform/console.h"
#include "search/matcher.h"
#include "search/search_string.h"
#include "text/display_lines.h"
#include "text/edit_buffer.h"
#include "text/edit_commands.h"
#include "text/last_string.h"

namespace {

// What a successful search does to the text.
enum class AfterMatch : uint8_t { kNothing, kDelete, kReplace };

// What a search command makes of an m,n pair and of the double colon.
enum class PairUse : uint8_t {
  kRejected,  // ILL
  kRange,     // the range searched (FB, FC)
};
enum class DoubleColonUse : uint8_t {
  kRejected,  // ILL
  kAnchored,  // the test whether the string matches at the pointer (::S, ::FS)
};

// One search command: what it searches, what it does with a match, and
// its forms, named as ILL shows a rejected one (and POP a range out of the
// text).
struct SearchCommand {
  SearchKind kind;
  AfterMatch after;
  PairUse pair;
  std::string_view pair_form;
  DoubleColonUse double_colon;
  std::string_view double_colon_form;  // anchored: the form with an argument ("n::S"), rejected
};

// The search commands, one row each; their handlers are at the end.
// clang-format off
constexpr SearchCommand kS = {SearchKind::kBufferSearch, AfterMatch::kNothing,
                              PairUse::kRejected, "m,nS", DoubleColonUse::kAnchored, "n::S"};
constexpr SearchCommand kN = {SearchKind::kPagingOutputSearch, AfterMatch::kNothing,
                              PairUse::kRejected, "m,nN", DoubleColonUse::kRejected, "::N"};
constexpr SearchCommand k_ = {SearchKind::kPagingDiscardSearch, AfterMatch::kNothing,
                              PairUse::kRejected, "m,n_", DoubleColonUse::kRejected, "::_"};
constexpr SearchCommand kE_ = {SearchKind::kPagingDiscardUnguardedSearch, AfterMatch::kNothing,
                               PairUse::kRejected, "m,nE_", DoubleColonUse::kRejected, "::E_"};
constexpr SearchCommand kFB = {SearchKind::kBoundedSearch, AfterMatch::kNothing,
                               PairUse::kRange, "m,nFB", DoubleColonUse::kRejected, "::FB"};
constexpr SearchCommand kFC = {SearchKind::kBoundedSearch, AfterMatch::kReplace,
                               PairUse::kRange, "m,nFC", DoubleColonUse::kRejected, "::FC"};
constexpr SearchCommand kFD = {SearchKind::kBufferSearch, AfterMatch::kDelete,
                               PairUse::kRejected, "m,nFD", DoubleColonUse::kRejected, "::FD"};
constexpr SearchCommand kFK = {SearchKind::kDeleteToSearch, AfterMatch::kNothing,
                               PairUse::kRejected, "m,nFK", DoubleColonUse::kRejected, "::FK"};
constexpr SearchCommand kFN = {SearchKind::kPagingOutputSearch, AfterMatch::kReplace,
                               PairUse::kRejected, "m,nFN", DoubleColonUse::kRejected, "::FN"};
constexpr SearchCommand kFS = {SearchKind::kBufferSearch, AfterMatch::kReplace,
                               PairUse::kRejected, "m,nFS", DoubleColonUse::kAnchored, "n::FS"};
constexpr SearchCommand kF_ = {SearchKind::kPagingDiscardSearch, AfterMatch::kReplace,
                               PairUse::kRejected, "m,nF_", DoubleColonUse::kRejected, "::F_"};
// clang-format on

bool HasModifier(uint8_t bit) { return (g_cmd.modifiers & bit) != 0; }

int Rejected(std::string_view form) { return ReportErrorWithString(Err::ILL, form); }

bool IsPaging(SearchKind kind) {
  return kind == SearchKind::kPagingOutputSearch || kind == SearchKind::kPagingDiscardSearch ||
         kind == SearchKind::kPagingDiscardUnguardedSearch;
}

// The count: 1 without an argument, -1 for a lone minus; ISA for 0.
int TakeCount(int32_t* count) {
  *count = 1;
  if (ExpressionEmpty()) return kSuccess;
  ApplyLoneMinus();
  if (TakeNumber() != kSuccess) return kFailure;
  *count = g_expr.taken;
  if (*count == 0) return ReportError(Err::ISA);
  return kSuccess;
}

// The text of the page is used up without a (further) match: the kind
// brings in the next page, or says there is none (*more false).
int NextPage(SearchKind kind, bool* more) {
  *more = false;
  switch (kind) {
    case SearchKind::kPagingOutputSearch:
      if (CurrentInputAtEnd()) return WriteWholePage(g_streams.current_output);
      if (WritePageAndReadNext() != kSuccess) return kFailure;
      *more = true;
      return kSuccess;
    case SearchKind::kPagingDiscardSearch:
      if (CheckDiscardAllowed() != kSuccess) return kFailure;
      [[fallthrough]];
    case SearchKind::kPagingDiscardUnguardedSearch:
      ClearEditBuffer();
      if (CurrentInputAtEnd()) return kSuccess;
      if (ReadPage() != kSuccess) return kFailure;
      *more = true;
      return kSuccess;
    default: return kSuccess;
  }
}

// Finds the count-th match from the pointer (backward for a negative
// count), paging on where the kind does. g_match holds the last match.
int UnboundedSearch(SearchKind kind, int32_t count, bool* found) {
  *found = false;
  if (count < 0) {
    // Each match is looked for from just before the start of the last one,
    // so backward matches may overlap.
    int32_t candidate = BufferPointer() - 1;
    for (;;) {
      if (MatchSearchString(-1, candidate, 0) != kSuccess) return kFailure;
      if (!g_match.found) {
        // Pages are never searched backward.
        return IsPaging(kind) ? ReportError(Err::NYI) : kSuccess;
      }
      if (++count == 0) break;
      candidate = g_match.start - 1;
    }
  } else {
    int32_t candidate = BufferPointer();
    for (;;) {
      if (MatchSearchString(1, candidate, TextLength() - 1) != kSuccess) return kFailure;
      if (g_match.found) {
        if (--count == 0) break;
        candidate = (g_flags.ed & kEdOverlappingMatches) ? g_match.start + 1 : g_match.end + 1;
        continue;
      }
      bool more = false;
      if (NextPage(kind, &more) != kSuccess) return kFailure;
      if (!more) return kSuccess;
      // A Ctrl-C stops a long paging search between two pages, the new
      // page in the buffer and the flag left for the execution loop to
      // report XAB.
      ZPollKeyboard();
      if (g_interrupt_flag != 0) return kFailure;
      candidate = 0;
    }
  }
  *found = true;
  return kSuccess;
}

// FB, FC: between m and n, or over n lines from the pointer. A match may
// run past the candidate range up to the end of the text.
int BoundedSearch(const SearchCommand& s, int32_t count, bool* found) {
  *found = false;
  const int32_t pointer = BufferPointer();
  int direction;
  int32_t first;
  int32_t limit;
  if (HasModifier(kPairPresent)) {
    const int32_t m = g_expr.m_argument;
    const int32_t n = count;
    direction = m < n ? 1 : -1;
    TextRange range;
    if (ResolveRange(s.pair_form, m, n, range) != kSuccess) return kFailure;
    const int32_t from = range.from;
    const int32_t to = range.to;
    if (from == to) return kSuccess;  // no candidate at all
    first = direction > 0 ? from : to - 1;
    limit = direction > 0 ? to - 1 : from;
  } else if (count > 0) {
    direction = 1;
    first = pointer;
    limit = pointer + LineOffset(count) - 1;
  } else {
    direction = -1;
    first = pointer - 1;
    limit = pointer + LineOffset(count);
  }
  if (MatchSearchString(direction, first, limit) != kSuccess) return kFailure;
  *found = g_match.found;
  return kSuccess;
}

// FK: the text between the pointer and the match goes, the match with it.
void DeleteToMatch() {
  const int32_t pointer = BufferPointer();
  if (g_match.start >= pointer) {
    DeleteAtPointer(g_match.end + 1 - pointer);
    return;
  }
  DeleteAtPointer(g_match.start - pointer);
  // Any part of the match after the old pointer goes as well.
  if (g_match.end + 1 > pointer) DeleteAtPointer(g_match.end + 1 - pointer);
}

// The last string just before the pointer (-g_last_string.offset
// characters) becomes length characters from source. Only what the text
// grows by needs room, and it is made first: a replacement no longer than
// what it replaces always fits, even in a text at its largest, and a
// refused one leaves the text as it was.
int ReplaceLastString(const uint8_t* source, int32_t length) {
  if (MakeInsertRoom(static_cast<int64_t>(length) + g_last_string.offset) != kSuccess) {
    return kFailure;
  }
  DeleteAtPointer(g_last_string.offset);
  return InsertText(source, length);
}

// The match just before the pointer becomes the replacement, as typed.
int ReplaceMatch(const ReplacementText& replacement) {
  return ReplaceLastString(g_cmd.text + replacement.start, replacement.end - replacement.start);
}

// The core every search command shares, the handler's rejected forms
// already checked.
int RunSearch(const SearchCommand& s) {
  ReplacementText replacement = {0, 0};
  if (BuildSearchString(s.after == AfterMatch::kReplace ? &replacement : nullptr) != kSuccess) {
    return kFailure;
  }
  int32_t count = 1;
  if (TakeCount(&count) != kSuccess) return kFailure;

  bool found = false;
  const int status = s.kind == SearchKind::kBoundedSearch ? BoundedSearch(s, count, &found)
                                                          : UnboundedSearch(s.kind, count, &found);
  if (status != kSuccess) return kFailure;

  const bool tested = HasModifier(kColon) || (InIteration() && NextCommandIsIterationExit());
  if (found) {
    const bool display = g_flags.es != 0 && !g_view_showing && !InIteration() && g_cmd.macro_level < 0;
    if (s.kind == SearchKind::kDeleteToSearch) {
      DeleteToMatch();
    } else {
      MovePointerBy(g_match.end + 1 - BufferPointer());
    }
    if (display) DisplayLines(g_flags.es);
    if (s.after == AfterMatch::kDelete) DeleteAtPointer(g_last_string.offset);
    if (s.after == AfterMatch::kReplace && ReplaceMatch(replacement) != kSuccess) return kFailure;
  } else {
    if (s.kind != SearchKind::kBoundedSearch && !(g_flags.ed & kEdKeepPointerOnFailure)) {
      MovePointerBy(-BufferPointer());
    }
    if (!tested) {
      ReportErrorWithText(Err::SRH, g_search_string.data, g_search_string.data + g_search_string.length);
      if (!InIteration()) return kFailure;
      // As ";" does: execution goes on after the iteration.
      ConsumeArguments();
      return SkipToIterationEnd();
    }
  }
  g_cmd.modifiers = 0;
  return tested ? PushOperand(found ? -1 : 0) : kSuccess;
}

// ::S and ::FS: does the search string match right at the pointer? At the
// end of the text the arguments are passed over (the search string is
// kept) and the answer is 0; elsewhere the command runs as :FB or :FC with
// the single candidate start at the pointer.
int AnchoredSearch(AfterMatch after) {
  const int32_t pointer = BufferPointer();
  if (pointer == TextLength()) {
    if (SkipSearchArguments(after == AfterMatch::kReplace) != kSuccess) return kFailure;
    g_cmd.modifiers = 0;
    return PushOperand(0);
  }
  g_cmd.modifiers = static_cast<uint8_t>((g_cmd.modifiers & ~kDoubleColon) | kColon | kPairPresent);
  g_expr.m_argument = pointer;
  if (PushOperand(pointer + 1) != kSuccess) return kFailure;
  return RunSearch(after == AfterMatch::kReplace ? kFC : kFB);
}

// A search command's handler: the forms it rejects, then the search.
int RunSearchCommand(const SearchCommand& s) {
  if (HasModifier(kPairPresent) && s.pair == PairUse::kRejected) return Rejected(s.pair_form);
  if (HasModifier(kDoubleColon)) {
    if (s.double_colon == DoubleColonUse::kRejected || !ExpressionEmpty()) {
      return Rejected(s.double_colon_form);
    }
    return AnchoredSearch(s.after);
  }
  return RunSearch(s);
}

}  // namespace

int CmdSearch() { return RunSearchCommand(kS); }
int CmdSearchPaging() { return RunSearchCommand(kN); }
int CmdSearchDiscard() { return RunSearchCommand(k_); }
int CmdSearchDiscardUnguarded() { return RunSearchCommand(kE_); }
int CmdBoundedSearch() { return RunSearchCommand(kFB); }
int CmdBoundedReplace() { return RunSearchCommand(kFC); }
int CmdSearchDelete() { return RunSearchCommand(kFD); }
int CmdSearchDeleteTo() { return RunSearchCommand(kFK); }
int CmdReplacePaging() { return RunSearchCommand(kFN); }
int CmdReplace() { return RunSearchCommand(kFS); }
int CmdReplaceDiscard() { return RunSearchCommand(kF_); }

// FR: the last string before the pointer (what the last search matched or
// the last insertion put there) becomes the text argument. The argument is
// located and room made before anything is deleted, so a failure leaves
// the text as it was.
int CmdReplaceLast() {
  const int32_t pointer = BufferPointer();
  if (static_cast<int64_t>(pointer) + g_last_string.offset < 0) return ReportError(Err::DTB);
  // The argument is an insertion's, always ended by ESC.
  g_cmd.modifiers &= kColon;
  g_cmd.expr_top = g_cmd.expr_base;
  TextArgument text;
  if (FindTextArgument(kEscape, &text) != kSuccess) return kFailure;
  if (ReplaceLastString(g_cmd.text + text.start, text.Length()) != kSuccess) return kFailure;
  g_cmd.modifiers = 0;
  return kSuccess;
}

int CmdLastStringLength() { return PushOperand(g_last_string.offset); }

int CmdLastStringBounds() {
  const int32_t pointer = BufferPointer();
  g_expr.m_argument = pointer + g_last_string.offset;
  g_cmd.modifiers |= kPairPresent;
  return PushOperand(pointer);
}
