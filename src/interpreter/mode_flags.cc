/*
 * Holds the one shared set of mode flags and puts every field back to its starting value.
 */
#include "interpreter/mode_flags.h"

ModeFlags g_flags;

void ResetModeFlags() {
  g_flags.ed = 0;
  g_flags.eh = 0;
  g_flags.es = 0;
  g_flags.et = 0;
  g_flags.eu = kEuNoFlagging;
  g_flags.ev = 0;
  g_flags.ez = 0;
  g_flags.search_mode = 0;
  g_flags.form_feed = 0;
  g_flags.case_mode = 1;
  g_flags.radix = 10;
  g_flags.trace = 0;
}
