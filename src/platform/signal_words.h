// The words signal handlers store into, read by the rest of the editor
// and by the test hooks' bounds, which interrupt as a Ctrl-C would.
#pragma once

#include <csignal>

// Raised by the Ctrl-C handler, consumed by the execution loop, type-out, ^T
// and the command-string reader. Written with one store.
extern volatile std::sig_atomic_t g_interrupt_flag;

// Requests that a signal handler records and the next check carries out:
// an exit status + 1 (0 means none). The interrupt routine asks for status
// 0 when a Ctrl-C ends the program, SIGTERM and SIGHUP for status 1.
extern volatile std::sig_atomic_t g_exit_request;

// Set by the SIGTSTP handler: the stop for job control is carried out at
// the next check, where the terminal can be given back in order.
extern volatile std::sig_atomic_t g_stop_request;

// Set by the SIGWINCH handler when the terminal changed its size; the live
// view clears it when it has laid the screen out again.
extern volatile std::sig_atomic_t g_window_resized;
