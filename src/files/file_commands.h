// The file commands: opening files on the primary and secondary streams,
// closing them, and moving whole files in and out of Q-registers.
#pragma once

// Builds the file name of the command's text argument into the file-name
// buffer (the buffer is changed only when the whole name was built).
[[nodiscard]] int BuildFileName();

// On the way out of the editor, after EC has closed the files: whether the
// buffer still holds changed text that no output took, in an interactive
// session (InteractiveSession). Says so in one "%" line when it does; the
// exit then saves the text as a hangup does. A batch job's buffer is
// often scratch: there it is false.
bool TellUnwrittenText();

int CmdReadFile();          // ER
int CmdSecondaryInput();    // EP
int CmdWriteFile();         // EW
int CmdSecondaryOutput();   // EA
int CmdEditBackup();        // EB
int CmdFinishOutput();      // EF
int CmdKillOutput();        // EK
int CmdClose();             // EC
int CmdExit();              // EX
int CmdWriteRegister();     // E%
int CmdReadRegister();      // EQ
