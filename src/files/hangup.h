// Keeping the user's work when the editor is ended by a hangup (a closed
// terminal, a dropped connection) or by SIGTERM.
#pragma once

// Called by the clean-up of such an exit, before the streams are closed.
// Each open output to a regular file that holds changed text, or that is
// about to get the changed buffer, is finished as EX would finish it (the
// current one gets the buffer and the rest of the input) and put beside its
// file as "NAME.hup", never over the file. A changed buffer that no output
// took goes to "kuv.hup" in the current directory (or the home directory).
// Each file saved is named in a "%" line. A failing write ends that attempt:
// the file it was for is never touched, and text already written stays in
// the temporary file, which is named too. A changed buffer that could be
// written nowhere is told in a "%" line of its own.
void SaveWorkAtHangup();
// The same save; false when changed text of the buffer could not be saved
// anywhere (it is still in the buffer, and the system's error is reported).
[[nodiscard]] bool SaveWork();
