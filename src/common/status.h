// The status every command handler and most routines return: 0 when they
// did their work, -1 after the failure has been reported (or, for the few
// routines that say so, when there is nothing to report). A leaf header:
// every folder may include it.
#pragma once

inline constexpr int kSuccess = 0;
inline constexpr int kFailure = -1;
