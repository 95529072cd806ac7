#!/bin/sh
# Renders the manual page with every warning enabled; any warning (or a
# missing groff) fails the check.
page=$1
if ! command -v groff >/dev/null 2>&1; then
  echo "groff is not installed (apt-get install groff)"
  exit 1
fi
warnings=$(groff -man -ww -z "$page" 2>&1)
status=$?
if [ $status -ne 0 ] || [ -n "$warnings" ]; then
  printf '%s\n' "$warnings"
  echo "groff -man -ww -z $page: status $status"
  exit 1
fi
