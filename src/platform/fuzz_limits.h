// The fuzz limits are test hooks now; this name stays only until the file
// layer includes platform/test_hooks.h itself.
#pragma once

#include "platform/test_hooks.h"
