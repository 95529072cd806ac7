#include "search/search_string.h"

#include <cstring>
#include <span>

#include "common/characters.h"
#include "execution/text_string.h"
#include "interpreter/command_state.h"
#include "interpreter/errors.h"
#include "interpreter/text_argument.h"

namespace {

// Locates (and with build, converts) the search argument and, with
// replacement, the replacement after it.
int ReadSearchArguments(bool build, ReplacementText* replacement) {
  if (g_cmd.pointer < g_cmd.end && g_cmd.text[g_cmd.pointer + 1] == kEscape) {
    if (AdvanceCommandPointer() != kSuccess) return kFailure;
  } else if (!build) {
    TextArgument search;
    if (FindTextArgument(kEscape, &search) != kSuccess) return kFailure;
  } else {
    // Built aside, so that a failure (or ^EQ_ inside the argument) still
    // finds the previous string.
    uint8_t scratch[kSearchStringCapacity];
    int32_t stored = 0;
    if (BuildTextString(std::span<uint8_t>(scratch, sizeof scratch), &stored) != kSuccess) {
      return kFailure;
    }
    std::memcpy(g_search_string.data, scratch, static_cast<size_t>(stored));
    g_search_string.length = stored;
  }
  if (replacement == nullptr) return kSuccess;
  if (g_cmd.modifiers & kAtSign) --g_cmd.pointer;
  TextArgument text;
  if (FindTextArgument(kEscape, &text) != kSuccess) return kFailure;
  *replacement = ReplacementText{text.start, text.end};
  return kSuccess;
}

}  // namespace

int BuildSearchString(ReplacementText* replacement) { return ReadSearchArguments(true, replacement); }

int SkipSearchArguments(bool replacement) {
  ReplacementText ignored;
  return ReadSearchArguments(false, replacement ? &ignored : nullptr);
}
