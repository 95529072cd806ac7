#!/bin/sh
# The installed program holds none of the test hooks: none of the routines
# and records that the headers of src/ declare under KUV_TEST_HOOKS
# (platform/test_hooks.h, and the setters that must sit above it) may be
# linked into it. The names are read from those blocks, so a hook added
# there is checked without a list to keep. The questions the editor asks
# are inline constants in the program; an unoptimised build may still emit
# them as weak (W) symbols, which are the constants, not the hooks.
#   check_no_test_hooks.sh PROGRAM SOURCE_DIR
set -eu
program=$1
source_dir=$2
headers=$(grep -rl --include='*.h' '^#ifdef KUV_TEST_HOOKS' "$source_dir/src") ||
  { echo "no header of $source_dir/src declares a test hook" >&2; exit 1; }
# Each routine declared in a block (a name before "(") and each record
# ("extern TYPE NAME;").
names=$(for header in $headers; do
  awk '/^#ifdef KUV_TEST_HOOKS/ { on = 1; next } /^#(else|endif)/ { on = 0 } on' "$header"
done | sed 's://.*::' |
  grep -oE '(\b[A-Za-z_][A-Za-z0-9_]*\(|extern [A-Za-z_:]+ [A-Za-z_][A-Za-z0-9_]*;)' |
  sed -E 's/^extern [A-Za-z_:]+ //; s/[(;]$//' | sort -u | paste -sd '|')
[ -n "$names" ] || { echo "no test hook found in $headers" >&2; exit 1; }
symbols=$(nm -C "$program") || { echo "cannot list the symbols of $program" >&2; exit 1; }
found=$(printf '%s\n' "$symbols" | grep -E " [TtDdBbRr] ($names)\b" || true)
if [ -n "$found" ]; then
  echo "test hooks linked into $program:" >&2
  printf '%s\n' "$found" >&2
  exit 1
fi
