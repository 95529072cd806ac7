// Looking files up by a wildcard pattern, one name at a time. "*" matches
// any run of characters and "?" any one character; letters match in either
// case. Only regular files are delivered, in sorted order, each as the
// pattern's directory part (as written) followed by the name as it is on
// disk; a name beginning with "." only when the pattern's name part does.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

enum class WildcardResult { kFound, kNone, kFailed };

// Sets the pattern (a path); the list is built at the first ZNextWildcard
// after this.
void ZSetWildcard(std::string_view pattern);
// Puts the next matching name, followed by a NUL, into destination and its
// length into *length (kFound). kNone when no pattern is set or the names
// are used up; kFailed when the list could not get its memory (nothing is
// delivered until a new pattern is set). The list leaves out every path
// that destination could not hold: such a file could not be opened by the
// name delivered. Each call of one pattern passes the same destination.
[[nodiscard]] WildcardResult ZNextWildcard(std::span<uint8_t> destination, int32_t* length);
// Forgets the pattern and frees the list (start-up state).
void ZResetWildcard();

// True when name matches pattern ("*", "?", letters in either case). A
// pattern ending in ".*" also matches a name without a ".".
bool WildcardMatches(const char* pattern, const char* name);
