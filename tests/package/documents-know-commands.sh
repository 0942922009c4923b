#!/usr/bin/env bash
# documents-know-commands.sh VARNOK_CLI MANPAGE COMPLETION: fails unless the
# manual page and the bash completion name every command and every option
# that `varnok-cli [COMMAND...] --help` lists, groups of commands included,
# so neither falls behind when a command or an option is added.
set -uo pipefail
cli="$1"
page="$2"
completion="$3"

# shellcheck source=/dev/null
source "$completion" || exit 1
# The page's text without roff's escapes: \- is -, \fB and the like go.
text=$(sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' -e 's/\\(aq/'"'"'/g' "$page")

status=0
missing() {  # missing WHERE WHAT
  echo "$1 does not name $2"
  status=1
}

# The lines of one section of a help text ("Subcommands", "Options"), as
# CLI11 prints it: a header line, then indented entries.
section() {  # section HEADER HELP
  awk -v header="$1" '
    tolower($0) ~ "^" tolower(header) ":" { inside = 1; next }
    inside && /^[^ ]/ { inside = 0 }
    inside && /^  [^ ]/ { print }
  ' <<<"$2"
}

check_command() {  # check_command COMMAND...  (none for the top level)
  local help name key words option options
  help=$("$cli" "$@" --help) || { missing "$cli $* --help" "a working help"; return; }
  name="$*"
  key=${name:-varnok-cli}
  words=${_varnok_cli_words[$key]-}
  if [ -n "$name" ]; then
    grep -Fq -- "$name" <<<"$text" || missing "the manual page" "the command '$name'"
    [ -n "${_varnok_cli_words[$key]+set}" ] || missing "the completion" "the command '$name'"
  fi
  # Options: every -x and --long-name at the start of an entry.
  options=$(section Options "$help" | sed -E 's/^ +//; s/[ ].*//; s/,/ /g' | tr ' ' '\n' |
    grep -E '^--?[A-Za-z0-9]' | sed -E 's/=.*//')
  for option in $options; do
    [[ $option == --version && -n $name ]] && continue  # CLI11 repeats the top level's
    grep -Eq -- "(^|[^-A-Za-z0-9])$option([^-A-Za-z0-9]|$)" <<<"$text" ||
      missing "the manual page" "$option of '${name:-varnok-cli}'"
    grep -Eq -- "(^|[[:space:]])$option(=[a-z]*)?([[:space:]]|$)" \
      <<<"$words ${_varnok_cli_words[varnok-cli]}" ||
      missing "the completion" "$option of '${name:-varnok-cli}'"
  done
  local sub
  for sub in $(section Subcommands "$help" | awk '{print $1}'); do
    check_command "$@" "$sub"
  done
}

check_command
exit "$status"
