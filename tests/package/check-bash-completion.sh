#!/usr/bin/env bash
# Checks velmora's bash completion against the program's own --help, so that neither can
# change without the other:
#   - the commands offered first are exactly the commands --help lists;
#   - after each command, every option of that command's part of --help and every option of
#     every command is offered, and only options --help names;
#   - every option --help names is offered after some command;
#   - --driver offers the two reader drivers by name, file options offer files.
#   check-bash-completion.sh VELMORA_PROGRAM COMPLETION_FILE
set -euo pipefail

[ $# -eq 2 ] || { echo "usage: $0 VELMORA_PROGRAM COMPLETION_FILE" >&2; exit 2; }
program=$(realpath "$1")
completion=$(realpath "$2")
failures=0
fail() { echo "check-bash-completion: $*" >&2; failures=$((failures + 1)); }

help=$(LC_ALL=C "$program" --help)
# The options a text names, one a line.
options_in() { grep -oE -- '--[a-z0-9][a-z0-9-]*' <<<"$1" | sort -u || true; }

# --help: "Commands:" lists each command at two spaces, its options and notes below it;
# "Options of every command:" lists those at two spaces.
commands=()
declare -A command_options=()
every_options=()
section= command=
while IFS= read -r line; do
  case $line in
    "Commands:") section=commands; continue ;;
    "Options of every command:") section=every; continue ;;
    [![:space:]]*) section= ;;
  esac
  if [ "$section" = commands ]; then
    if [[ $line =~ ^\ \ ([a-z][a-z0-9-]*)(\ \ |$) ]]; then
      command=${BASH_REMATCH[1]}
      commands+=("$command")
    fi
    [ -n "$command" ] && command_options[$command]+=" $(options_in "$line" | tr '\n' ' ')"
  elif [ "$section" = every ] && [[ $line =~ ^\ \ (--[a-z0-9][a-z0-9-]*) ]]; then
    every_options+=("${BASH_REMATCH[1]}")
  fi
done <<<"$help"
mapfile -t help_options < <(options_in "$help")
[ ${#commands[@]} -gt 0 ] || { echo "check-bash-completion: no commands found in --help" >&2; exit 1; }
[ ${#every_options[@]} -gt 0 ] || { echo "check-bash-completion: no options of every command in --help" >&2; exit 1; }

# What the completion offers for the words of a command line, the last one being completed.
offered() {
  bash --norc --noprofile -c '
    source "$1"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _velmora velmora "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf "%s\n" "${COMPREPLY[@]}"' check "$completion" "$@" | sed '/^$/d' | sort -u
}
# Whether the list (lines) holds the word.
holds() { grep -qxF -- "$2" <<<"$1"; }

first=$(offered velmora "")
[ "$first" = "$(printf '%s\n' "${commands[@]}" | sort -u)" ] ||
  fail "velmora <TAB> offers [$(echo $first)], --help lists the commands [${commands[*]}]"
[ "$(offered velmora --debug "")" = "$first" ] || fail "after an option, velmora <TAB> does not offer the commands"

declare -A offered_anywhere=()
for command in "${commands[@]}"; do
  options=$(offered velmora "$command" --)
  for option in $(printf '%s\n' ${command_options[$command]} "${every_options[@]}" | sort -u); do
    holds "$options" "$option" || fail "velmora $command --<TAB> does not offer $option"
  done
  for option in $options; do
    offered_anywhere[$option]=1
    holds "$(printf '%s\n' "${help_options[@]}")" "$option" ||
      fail "velmora $command --<TAB> offers $option, which --help does not name"
  done
done
for option in "${help_options[@]}"; do
  [ -n "${offered_anywhere[$option]:-}" ] || fail "$option (in --help) is offered after no command"
done

# The values of options: the reader drivers by name; files; nothing for a free text; and the
# command is found past an option's value, also in the form --option=value.
drivers=$(offered velmora info --driver "")
for driver in qorsim velmora_pcsc; do
  holds "$drivers" "$driver" || fail "velmora info --driver <TAB> does not offer $driver"
done
holds "$(offered velmora info --driver = "")" qorsim || fail "velmora info --driver=<TAB> does not offer qorsim"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
touch "$scratch/sale.json"
holds "$(cd "$scratch" && offered velmora sale --from-json "sa")" sale.json ||
  fail "velmora sale --from-json sa<TAB> does not offer the file sale.json"
[ -z "$(offered velmora sale --text "")" ] || fail "velmora sale --text <TAB> offers words for a free text"
holds "$(offered velmora --driver velmora_pcsc sale --)" --item ||
  fail "velmora --driver velmora_pcsc sale --<TAB> does not take sale as the command"
holds "$(offered velmora --driver = qorsim sale --)" --item ||
  fail "velmora --driver=qorsim sale --<TAB> does not take sale as the command"

[ $failures -eq 0 ] || exit 1
echo "check-bash-completion: ${#commands[@]} commands and ${#help_options[@]} options of --help completed"
