#!/bin/sh
# The installed program holds none of the test hooks (platform/test_hooks.h):
# none of the routines that turn one on may be linked into it. The questions
# the editor asks are inline constants there; an unoptimised build may still
# emit them as weak (W) symbols, which are the constants, not the hooks.
#   check_no_test_hooks.sh PROGRAM
set -eu
program=$1
symbols=$(nm -C "$program") || { echo "cannot list the symbols of $program" >&2; exit 1; }
found=$(printf '%s\n' "$symbols" |
  grep -E ' [TtDdBbRr] (ZFailAllocationAfter|ZSetClockSource|ResetTestHooks|AllocationFaultDue|FuzzNameAllowed|FuzzCountFileBytes|FuzzCountCommand|g_fuzz_limits|FsyncFaultDue|RenameFaultDue|LinkFaultDue|TruncateFaultDue|RenameFaultIsNext|g_file_faults|UseGeneralScanForTesting|UseLinearLiteralScanForTesting|g_scan_switches|g_test_sizes|UseBufferSizesForTesting)\b' || true)
if [ -n "$found" ]; then
  echo "test hooks linked into $program:" >&2
  printf '%s\n' "$found" >&2
  exit 1
fi
