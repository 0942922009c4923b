#!/usr/bin/env bash
# manpage.sh PAGE: fails when man reports any warning formatting PAGE, at
# the widths of a terminal and of lintian's check.
set -uo pipefail
page="$1"
status=0
for width in 80 120; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=$width man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
  if [ -n "$warnings" ]; then
    echo "$page at width $width:"
    echo "$warnings"
    status=1
  fi
done
exit "$status"
