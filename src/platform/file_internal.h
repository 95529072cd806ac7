// What the parts of the file layer (file_names, file_replace, file_read,
// file_write) share; nothing outside src/platform includes this.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "platform/file_io.h"

namespace file_layer {

// The system's side of every stream, by stream number.
extern InputFile g_input_files[kInputStreams];
extern OutputFile g_output_files[kOutputStreams];

inline constexpr const char kBackupExtension[] = ".bak";
// The tails of the temporary file's name while its text is copied into the
// file itself, without and with a backup of the old text (see TaggedNameBeside).
inline constexpr const char kCopyInPlaceTail[] = "inplace";
inline constexpr const char kCopyInPlaceBackupTail[] = "inplace-bak";

// Copies text into a buffer of capacity bytes; false (and errno set) when
// it does not fit with its terminator.
bool CopyName(char* destination, size_t capacity, const char* a, const char* b = "", const char* c = "");
// Length of the directory part of a path, its last "/" included (0 when
// the name lies in the current directory).
size_t DirectoryLength(const char* path);
// Puts the directory part of path (or "./") into out.
bool DirectoryOf(const char* path, char* out, size_t capacity);
// The name a chain of symbolic links ends at (kPathCapacity bytes).
bool FollowLinks(const char* name, char* path);
// Length of the last component of a path.
size_t LastComponentLength(const char* path);
// Opens a file for reading, refusing a directory; -1 with errno EINTR when
// a Ctrl-C ended the wait for a FIFO's writer.
int OpenForReading(const char* path);
// The name beside path of a file the editor writes for it:
// DIR/.NAME.kuv-PID-tail.
bool TaggedNameBeside(const char* path, const char* tail, char* out);
// A fresh temporary file beside path, mode 0600; its name goes into out.
int CreateTemporaryBeside(const char* path, char* out);
// target with extension appended; where the last component would then be
// longer than a name may be (with reserve bytes more for a numbered
// successor), its start, "~" and eight hexadecimal digits of a hash of the
// whole name come before the extension (*shortened tells). False (errno
// set) when it does not fit in capacity bytes.
bool NameWithExtension(const char* target, const char* extension, size_t reserve, char* out, size_t capacity,
                       bool* shortened = nullptr);
// The name under which the old text of target is kept: its backup name,
// or NAME.bak for a file that is itself a backup.
bool KeptVersionName(const char* target, char* kept, size_t capacity);
// Gives the file at path the owner and group of owner (the group alone
// when the owner cannot be given); false (errno set) when not both could be.
bool GiveOwner(const char* path, const struct stat& owner);
// Gives the file at to the mode, ACL and extended attributes of the file
// at from, as far as it may have them; loss counts and names what could
// not be set.
void CopyFileAttributes(const char* from, const char* to, AttributeLoss* loss);
FileIdentity IdentityOf(const struct stat& st);
bool SameIdentity(const FileIdentity& a, const FileIdentity& b);
// read() that waits for a FIFO, pipe or device in ZWaitUntilReady; -1 with
// errno EINTR only when a Ctrl-C ended that wait.
ssize_t RetryRead(int fd, uint8_t* data, size_t n);

}  // namespace file_layer
