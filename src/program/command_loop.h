// The command loop: the program itself, as main runs it.
#pragma once

// Start-up, then prompt, read and execute command strings for ever.
[[noreturn]] void CommandLoop(int argc, char** argv);
