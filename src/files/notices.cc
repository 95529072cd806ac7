/*
 * Turns findings about files into single "%" lines on the console. The callers hand over a finding
 * without testing it first: apart from the plain line for kept output, each teller returns
 * silently when there is nothing to say. Otherwise it lays out fixed text and names as string
 * views, with empty views for absent parts, and TypeNotice types them in order.
 */
#include "files/notices.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/system_error.h"

void TypeNotice(std::initializer_list<std::string_view> pieces) {
  ZDspBf("% ");
  // Each piece goes out by pointer and length, since a string view need not end in a NUL.
  for (const std::string_view piece : pieces)
    ZDspBf(reinterpret_cast<const uint8_t*>(piece.data()), piece.size());
  ZDspLineEnd();
}

void TellLeftovers(const Leftovers& found) {
  if (found.count == 0) return;
  static_assert(kNamedLeftovers == 4, "the line below names four");
  const int named = std::min(found.count, kNamedLeftovers);
  // Slots from named on give empty views, so names past the count are not read: with a count of 2,
  // only names 0 and 1 are.
  const auto name = [&](int i) { return i < named ? std::string_view(found.names[i]) : std::string_view(); };
  const auto space = [&](int i) { return i < named ? std::string_view(" ") : std::string_view(); };
  char more[32] = "";
  // A count of 6 types four names and " and 2 more"; up to four, this stays empty.
  if (found.count > named) std::snprintf(more, sizeof more, " and %d more", found.count - named);
  TypeNotice({"Left by an editor that ended, beside ", found.beside, ":", space(0), name(0), space(1),
              name(1), space(2), name(2), space(3), name(3), more});
}

void TellShortenedBackup(const OutputFile& file) {
  if (!file.backup_shortened) return;
  TypeNotice({file.target_name, ".bak would be too long a name; the backup will be ", file.backup_name});
}

void TellTargetChange(const TargetChange& change) {
  switch (change.kind) {
    case ForeignChange::kNone: return;
    case ForeignChange::kDeleted:
      TypeNotice({change.file, " was deleted since it was read; it is written again"});
      return;
    case ForeignChange::kChanged:
      TypeNotice({change.file, " was changed since it was read; that version is kept as ", change.kept});
      return;
  }
}

void TellLostAttributes(const AttributeLoss& lost) {
  if (lost.count == 0) return;
  // The libraries name the attribute, or the ACL, or only "extended attributes".
  const bool named =
      std::strcmp(lost.first, "ACL") != 0 && std::strcmp(lost.first, "extended attributes") != 0;
  char more[32] = "";
  if (lost.count > 1) std::snprintf(more, sizeof more, " and %d more", lost.count - 1);
  // The error text is made from errno, which later calls may have changed, so the stored error is
  // put back first.
  errno = lost.error;
  const std::string why = ZLastSystemErrorText();
  TypeNotice({lost.file, named ? " was saved without its attribute " : " was saved without its ", lost.first,
              more, why.empty() ? "" : " (", why, why.empty() ? "" : ")"});
}

void TellOutputKeptIn(const char* name) { TypeNotice({"Output kept in ", name}); }

void TellWorkBeside(const char* path) {
  if (path[0] == '\0') return;
  InterruptedCopy copy;
  if (ZFindInterruptedCopy(path, &copy)) {
    const bool backup = copy.backup[0] != '\0';
    TypeNotice({path,
                " may be damaged: an editor ended while copying new text into it; the whole new text is in ",
                copy.temporary, backup ? ", the old text in " : "; no backup of the old text was kept",
                copy.backup});
  }
  // Looked for even after the notice above: one path can get both lines.
  SavedEdits saved;
  if (ZFindSavedEdits(path, &saved)) {
    TypeNotice(
        {"Edits saved at a hangup are in ", saved.earliest, saved.last[0] != '\0' ? " to " : "", saved.last});
  }
}
