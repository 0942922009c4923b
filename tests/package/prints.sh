#!/usr/bin/env bash
# prints.sh EXPECTED COMMAND [ARG...]: fails unless COMMAND exits 0 and
# prints exactly the line EXPECTED on standard output.
set -uo pipefail
expected="$1"
shift
output=$("$@")
status=$?
if [ "$status" -ne 0 ] || [ "$output" != "$expected" ]; then
  echo "$*: status $status, printed '$output', expected '$expected'"
  exit 1
fi
