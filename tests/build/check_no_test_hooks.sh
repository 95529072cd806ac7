#!/bin/sh
# The installed program holds none of the test hooks (platform/test_hooks.h):
# none of the routines that turn one on may be linked into it.
#   check_no_test_hooks.sh PROGRAM
set -eu
program=$1
symbols=$(nm -C "$program") || { echo "cannot list the symbols of $program" >&2; exit 1; }
found=$(printf '%s\n' "$symbols" |
  grep -E ' (ZFailAllocationAfter|ZSetClockSource|ResetTestHooks|AllocationFaultDue|FuzzNameAllowed|FuzzCountFileBytes|FuzzCountCommand|g_fuzz_limits)\b' || true)
if [ -n "$found" ]; then
  echo "test hooks linked into $program:" >&2
  printf '%s\n' "$found" >&2
  exit 1
fi
