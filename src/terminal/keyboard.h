// The ^T command: read a key into an expression, or show a character.
#pragma once

int CmdTerminalCharacter();
