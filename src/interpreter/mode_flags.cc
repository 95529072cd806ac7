#include "interpreter/mode_flags.h"

ModeFlags g_flags{};

void ResetModeFlags() { g_flags = ModeFlags{}; }
