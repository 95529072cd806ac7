#include "search/search_commands.h"

#include <cstdint>
#include <string_view>

#include "files/pages.h"
#include "files/streams.h"
#include "interpreter/command_state.h"
#include "interpreter/errors.h"
#include "interpreter/expression.h"
#include "interpreter/flow.h"
#include "interpreter/text_argument.h"
#include "platform/console.h"
#include "search/matcher.h"
#include "search/search_string.h"
#include "system/flags.h"
#include "terminal/typeout.h"
#include "text/edit_buffer.h"

namespace {

constexpr uint8_t kEscape = 27;

// What a successful search does to the text.
enum class AfterMatch : uint8_t { kNothing, kDelete, kReplace };

// One search command as its handler describes it.
struct SearchCommand {
  SearchKind kind;
  AfterMatch after;
  std::string_view range_name;  // what POP names for an m,n pair out of range (FB, FC)
};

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
    default:
      return kSuccess;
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
    if (ResolveRange(s.range_name, m, n) != kSuccess) return kFailure;
    const int32_t from = g_buffer.range_from;
    const int32_t to = g_buffer.range_to;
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

// The last string just before the pointer (-g_last_string_length
// characters) becomes length characters from source. Only what the text
// grows by needs room, and it is made first: a replacement no longer than
// what it replaces always fits, even in a text at its largest, and a
// refused one leaves the text as it was.
int ReplaceLastString(const uint8_t* source, int32_t length) {
  if (MakeInsertRoom(static_cast<int64_t>(length) + g_last_string_length) != kSuccess) {
    return kFailure;
  }
  DeleteAtPointer(g_last_string_length);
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
    const bool display = g_flags.es != 0 && !InIteration() && g_cmd.macro_level < 0;
    if (s.kind == SearchKind::kDeleteToSearch) {
      DeleteToMatch();
    } else {
      MoveGap(g_match.end + 1 - BufferPointer());
    }
    if (display) DisplayLines(g_flags.es);
    if (s.after == AfterMatch::kDelete) DeleteAtPointer(g_last_string_length);
    if (s.after == AfterMatch::kReplace && ReplaceMatch(replacement) != kSuccess) return kFailure;
  } else {
    if (s.kind != SearchKind::kBoundedSearch && !(g_flags.ed & kEdKeepPointerOnFailure)) {
      MoveGap(-BufferPointer());
    }
    if (!tested) {
      ReportErrorWithText(Err::SRH, g_search_string.data,
                          g_search_string.data + g_search_string.length);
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
  const std::string_view name = after == AfterMatch::kReplace ? "m,nFC" : "m,nFB";
  return RunSearch({SearchKind::kBoundedSearch, after, name});
}

// The commands that take neither an m,n pair nor the double colon.
int PlainSearch(SearchKind kind, AfterMatch after, std::string_view pair_form,
                std::string_view double_colon_form) {
  if (HasModifier(kPairPresent)) return Rejected(pair_form);
  if (HasModifier(kDoubleColon)) return Rejected(double_colon_form);
  return RunSearch({kind, after, {}});
}

}  // namespace

int CmdSearch() {
  if (HasModifier(kPairPresent)) return Rejected("m,nS");
  if (HasModifier(kDoubleColon)) {
    if (!ExpressionEmpty()) return Rejected("n::S");
    return AnchoredSearch(AfterMatch::kNothing);
  }
  return RunSearch({SearchKind::kBufferSearch, AfterMatch::kNothing, {}});
}

int CmdReplace() {
  if (HasModifier(kPairPresent)) return Rejected("m,nFS");
  if (HasModifier(kDoubleColon)) {
    if (!ExpressionEmpty()) return Rejected("n::FS");
    return AnchoredSearch(AfterMatch::kReplace);
  }
  return RunSearch({SearchKind::kBufferSearch, AfterMatch::kReplace, {}});
}

int CmdSearchPaging() {
  return PlainSearch(SearchKind::kPagingOutputSearch, AfterMatch::kNothing, "m,nN", "::N");
}

int CmdSearchDiscard() {
  return PlainSearch(SearchKind::kPagingDiscardSearch, AfterMatch::kNothing, "m,n_", "::_");
}

int CmdSearchDiscardUnguarded() {
  return PlainSearch(SearchKind::kPagingDiscardUnguardedSearch, AfterMatch::kNothing, "m,nE_",
                     "::E_");
}

int CmdSearchDelete() {
  return PlainSearch(SearchKind::kBufferSearch, AfterMatch::kDelete, "m,nFD", "::FD");
}

int CmdSearchDeleteTo() {
  return PlainSearch(SearchKind::kDeleteToSearch, AfterMatch::kNothing, "m,nFK", "::FK");
}

int CmdReplacePaging() {
  return PlainSearch(SearchKind::kPagingOutputSearch, AfterMatch::kReplace, "m,nFN", "::FN");
}

int CmdReplaceDiscard() {
  return PlainSearch(SearchKind::kPagingDiscardSearch, AfterMatch::kReplace, "m,nF_", "::F_");
}

int CmdBoundedSearch() {
  if (HasModifier(kDoubleColon)) return Rejected("::FB");
  return RunSearch({SearchKind::kBoundedSearch, AfterMatch::kNothing, "m,nFB"});
}

int CmdBoundedReplace() {
  if (HasModifier(kDoubleColon)) return Rejected("::FC");
  return RunSearch({SearchKind::kBoundedSearch, AfterMatch::kReplace, "m,nFC"});
}

// FR: the last string before the pointer (what the last search matched or
// the last insertion put there) becomes the text argument. The argument is
// located and room made before anything is deleted, so a failure leaves
// the text as it was.
int CmdReplaceLast() {
  const int32_t pointer = BufferPointer();
  if (static_cast<int64_t>(pointer) + g_last_string_length < 0) return ReportError(Err::DTB);
  // The argument is an insertion's, always ended by ESC.
  g_cmd.modifiers &= kColon;
  g_cmd.expr_top = g_cmd.expr_base;
  if (FindTextArgument(kEscape) != kSuccess) return kFailure;
  const int32_t length = g_cmd.pointer - g_text_argument_start;
  if (ReplaceLastString(g_cmd.text + g_text_argument_start, length) != kSuccess) return kFailure;
  g_cmd.modifiers = 0;
  return kSuccess;
}

int CmdLastStringLength() { return PushOperand(g_last_string_length); }

int CmdLastStringBounds() {
  const int32_t pointer = BufferPointer();
  g_expr.m_argument = pointer + g_last_string_length;
  g_cmd.modifiers |= kPairPresent;
  return PushOperand(pointer);
}
