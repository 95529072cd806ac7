/*
 * Defines the four words, all zero at start: nothing is pending.
 */
#include "platform/signal_words.h"

volatile std::sig_atomic_t g_interrupt_flag = 0;
volatile std::sig_atomic_t g_exit_request = 0;
volatile std::sig_atomic_t g_stop_request = 0;
volatile std::sig_atomic_t g_window_resized = 0;
