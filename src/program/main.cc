/*
 * Hands the process arguments to the command loop, which never returns.
 */
#include "program/command_loop.h"

int main(int argc, char** argv) { CommandLoop(argc, argv); }
