/*
 * Defines the one shared last-string record, which starts out as none.
 */
#include "text/last_string.h"

LastString g_last_string{};
