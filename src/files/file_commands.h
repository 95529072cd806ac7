// The file commands: opening files on the primary and secondary streams,
// closing them, and moving whole files in and out of Q-registers.
#pragma once

#include <cstdint>

// Builds the file name of the command's text argument into the file-name
// buffer (the buffer is changed only when the whole name was built).
[[nodiscard]] int BuildFileName();

// Before the editor is left on purpose (two Ctrl-C, three Ctrl-Z, ^C^C,
// EX, EG) in an interactive session (InteractiveSession): work that would
// be lost (HoldsUnsavedWork) is saved as a hangup saves it, each file
// named in a "%" line. With tell_unwritten (EX and EG, after EC closed the
// files) changed text left in the buffer is first told as not written.
// kNotSaved, with one "%" line, when the text could not be saved: the
// editor must not end then. A batch job's buffer is often scratch: for it
// nothing is done.
enum class QuitSave : int8_t { kNothingToSave, kSaved, kNotSaved };
QuitSave SaveWorkBeforeQuitting(bool tell_unwritten);

int CmdReadFile();         // ER
int CmdSecondaryInput();   // EP
int CmdWriteFile();        // EW
int CmdSecondaryOutput();  // EA
int CmdEditBackup();       // EB
int CmdFinishOutput();     // EF
int CmdKillOutput();       // EK
int CmdClose();            // EC
int CmdExit();             // EX
int CmdWriteRegister();    // E%
int CmdReadRegister();     // EQ
