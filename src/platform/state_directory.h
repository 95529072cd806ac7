// The per-user directory where the editor keeps what it remembers between
// runs: $XDG_STATE_HOME/kuv, or ~/.local/state/kuv when XDG_STATE_HOME is
// unset, empty or relative. It is made on first use, mode 0700, and used
// only when it is a directory of this user's (no symbolic link) that
// nobody else may write, since what is kept there steers the editor.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

enum class StatePlace {
  kReady,    // the path is in the buffer
  kNoHome,   // neither XDG_STATE_HOME nor HOME names an absolute directory
  kUnsafe,   // the path is in the buffer: a link, no directory, another
             // user's, or writable by group or others
  kTooLong,  // the path would not fit the buffer
  kFailed,   // the path is in the buffer; errno tells why it could not be
             // made or looked at
};

// Puts the path of the state directory, or of its subdirectory (one name,
// checked and made the same way; empty for the directory itself), into
// path with a NUL after it and its length into *length, making what is
// missing. Missing directories above it ($XDG_STATE_HOME itself, ~/.local)
// are made mode 0700 too and not checked: they are the user's to arrange.
[[nodiscard]] StatePlace ZStateDirectory(std::string_view subdirectory, std::span<char> path, size_t* length);

// The name of the file under the "memory" subdirectory that remembers the
// last file edited in the current directory (its physical path, as
// getcwd gives it): the path with "%" written "%25", "/" written "%2F" and
// control bytes as "%" and two hex digits, so that every directory has a
// name of its own ("%2Fhome%2Fsam%2Fletters"). A name longer than a file
// name may be is 16 hex digits of a 64-bit hash of the path, "-" and the
// end of the escaped path; it cannot be taken for a short name, which
// always begins with "%2F". The file is made empty, mode 0600, when it is
// missing (*made tells), so that it stays this user's alone whatever the
// umask lets later writes give it. Outcomes as ZStateDirectory's; kFailed
// also when the current directory has no name or the file cannot be made
// (errno says why).
[[nodiscard]] StatePlace ZDirectoryMemoryFile(std::span<char> path, size_t* length, bool* made);

// The memory file's name for directory (an absolute path), without the
// state directory: what ZDirectoryMemoryFile appends. Writes a NUL after
// it; returns its length, or 0 when it does not fit.
size_t ZMemoryFileName(std::string_view directory, std::span<char> name);
