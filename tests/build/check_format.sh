#!/bin/sh
# The C++ files of the tree are as .clang-format lays them out. It needs
# clang-format 19 (18 and later know every option of .clang-format; the
# layout of one version is the same on every machine): a missing one fails
# the check, as a missing groff fails the manual page's.
#
#   check_format.sh SOURCE_DIR
#
# Lists each file that is not formatted, with what the formatter would
# change; `clang-format-19 -i FILE` formats it.
root=$1
formatter=clang-format-19
if ! command -v "$formatter" >/dev/null 2>&1; then
  echo "$formatter is not installed (apt-get install clang-format-19)"
  exit 1
fi
cd "$root" || exit 1
files=$(find src tests bench fuzz tools \( -name '*.cc' -o -name '*.h' \) -type f | sort)
unformatted=0
for file in $files; do
  if ! "$formatter" --dry-run --Werror "$file" >/dev/null 2>&1; then
    echo "not formatted: $file"
    "$formatter" "$file" | diff -u "$file" - | head -20
    unformatted=1
  fi
done
if [ $unformatted -ne 0 ]; then
  echo "format these files with: $formatter -i FILE"
  exit 1
fi
