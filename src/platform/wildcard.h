// Looking files up by a wildcard pattern, one name at a time. "*" matches
// any run of characters and "?" any one character; letters match in either
// case. Only regular files are delivered, in sorted order, each as the
// pattern's directory part (as written) followed by the name as it is on
// disk; a name beginning with "." only when the pattern's name part does.
#pragma once

#include <cstdint>

enum class WildcardResult { kFound, kNone, kFailed };

// Takes the pattern from the file-name buffer; the list is built at the
// first ZNextWildcard after this.
void ZSetWildcard();
// Puts the next matching name into the file-name buffer (kFound). kNone when
// no pattern is set or the names are used up; kFailed when the list could
// not get its memory (nothing is delivered until a new pattern is set).
[[nodiscard]] WildcardResult ZNextWildcard();
// Forgets the pattern and frees the list (start-up state).
void ZResetWildcard();

// True when name matches pattern ("*", "?", letters in either case). A
// pattern ending in ".*" also matches a name without a ".".
bool WildcardMatches(const char* pattern, const char* name);
