#!/usr/bin/env bash
# complete.sh COMPLETION_FILE LINE [EXPECTED...]: loads bash-completion and
# the completion of varnok-cli, completes LINE (the cursor at its end) as
# bash does on Tab, and fails unless the candidates are exactly EXPECTED
# (in any order). Runs in a folder holding rig.json, notes.txt,
# fw.srec, old.srec3 and the folder shows/.
set -o pipefail
completion="$1"
line="$2"
shift 2

loader=/usr/share/bash-completion/bash_completion
if [ ! -f "$loader" ]; then
  echo "complete.sh: $loader is missing (package bash-completion)" >&2
  exit 1
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
touch rig.json notes.txt fw.srec old.srec3
mkdir shows

# shellcheck source=/dev/null
source "$loader"
# shellcheck source=/dev/null
source "$completion"

read -ra COMP_WORDS <<<"$line"
[[ $line == *" " ]] && COMP_WORDS+=("")
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
COMP_LINE="$line"
COMP_POINT=${#line}
COMPREPLY=()
_varnok_cli varnok-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"

got=$(printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort)
want=$(printf '%s\n' "$@" | sed '/^$/d' | sort)
if [ "$got" != "$want" ]; then
  echo "completing '$line'"
  echo "expected: $(echo $want)"
  echo "got:      $(echo $got)"
  exit 1
fi
