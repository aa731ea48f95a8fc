#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The shell completions against cameras whose serial numbers are hostile: '$(...)', backticks,
# ';', quotes, spaces, '*', a leading '-', a newline, an escape sequence. In real bash (with
# bash-completion loaded, as a desktop has it) and in a real interactive zsh driven through a
# pseudo terminal: nothing a serial number says runs, and every serial number is offered exactly
# once, quoted so that the shell hands the program exactly that serial number. shellcheck has
# nothing to say about the bash completion. A program that does not answer is given up on.
#   tests/check-completion.sh <program> <bash completion> <zsh completion> <scratch folder>
set -euo pipefail
program=$1 bash_completion=$2 zsh_completion=$3 work=$4

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

absolute() {
    printf '%s/%s' "$(cd "$(dirname "$1")" && pwd)" "$(basename "$1")"
}
program=$(absolute "$program")
bash_completion=$(absolute "$bash_completion")
zsh_completion=$(absolute "$zsh_completion")
rm -rf "$work"
mkdir -p "$work/home" "$work/data" "$work/cwd" "$work/bin" "$work/zsh"
export HOME=$work/home XDG_DATA_HOME=$work/data KVSIM_DATA_DIR=$work/data
# The program on the PATH under its own name, as the completions are registered for that name.
ln -s "$program" "$work/bin/vozavi-cli"
export PATH=$work/bin:$PATH

if command -v shellcheck >/dev/null; then
    shellcheck --shell=bash "$bash_completion" || fail "shellcheck reports on $bash_completion"
    echo "shellcheck: nothing to report"
else
    fail "shellcheck is not installed (./dev.sh test installs it)"
fi

# Each would leave a file behind if any shell ran it.
serials=(
    "\$(touch $work/ran-dollar)"
    "\`touch $work/ran-backtick\`"
    "a;touch $work/ran-semicolon"
    "it's"
    "\"double\" and 'single'"
    "A B"
    "*"
    "-leading"
    $'line one\nline two'
    "x=y"
    "\$HOME"
    "~root"
    $'\e[31mred'
    'back\slash'
)

json_string() { # the text as a JSON string
    local text=$1
    text=${text//\\/\\\\}
    text=${text//\"/\\\"}
    text=${text//$'\n'/\\n}
    text=${text//$'\e'/\\u001b}
    printf '"%s"' "$text"
}
{
    printf '{"usb": ['
    separator=
    for serial in "${serials[@]}"; do
        printf '%s{"serial": %s}' "$separator" "$(json_string "$serial")"
        separator=", "
    done
    printf '], "network": []}\n'
} >"$work/scenario.json"
export KVSIM_SCENARIO=$work/scenario.json

# The serial numbers, sorted, one NUL after each.
sorted() {
    sort -z
}
expected=$(printf '%s\0' "${serials[@]}" | sorted | od -An -c)
listed=$(vozavi-cli list --serials | sorted | od -An -c)
[ "$listed" = "$expected" ] || fail "list --serials gives $listed"

ran() {
    local left
    left=$(find "$work" -maxdepth 1 -name 'ran-*')
    [ -z "$left" ] || fail "a serial number ran as a command: $left"
}

# bash: the completion function as bash calls it for the words typed so far (the last is the word
# being completed), then each offered word read back by the shell as the command line would be.
# Prints the words the program would get, NUL after each; $1 is a prefix to take off each.
bash_offers() {
    local strip=$1
    shift
    (
        cd "$work/cwd"
        if [ -r /usr/share/bash-completion/bash_completion ]; then
            # shellcheck source=/dev/null
            source /usr/share/bash-completion/bash_completion
        fi
        # shellcheck source=/dev/null
        source "$bash_completion"
        COMP_WORDS=(vozavi-cli "$@")
        COMP_CWORD=$#
        COMP_LINE="vozavi-cli $*"
        COMP_POINT=${#COMP_LINE}
        COMPREPLY=()
        _vozavi_cli
        local reply accepted
        for reply in "${COMPREPLY[@]}"; do
            eval "accepted=( $reply )"
            [ ${#accepted[@]} -eq 1 ] || { echo "'$reply' is ${#accepted[@]} words" >&2; exit 1; }
            printf '%s\0' "${accepted[0]#"$strip"}"
        done
    )
}
check_bash() { # check_bash <what> <expected: all or one serial> <strip> <words...>
    local what=$1 want=$2 strip=$3 got
    shift 3
    got=$(bash_offers "$strip" "$@" | sorted | od -An -c) || fail "bash, $what: the completion failed"
    ran
    if [ "$want" = all ]; then
        [ "$got" = "$expected" ] || fail "bash, $what: offered$got"$'\n'"instead of$expected"
    else
        [ "$got" = "$(printf '%s\0' "$want" | od -An -c)" ] || fail "bash, $what: offered$got"
    fi
}
check_bash "--camera" all "" info --camera ""
check_bash "--camera=, split at the =" all "" info --camera = ""
check_bash "--camera=, one word" all "--camera=" status --camera=
check_bash "--camera before the command" all "" --camera ""
check_bash "--camera after options before the command" all "" --usb flash a.bit --camera ""
check_bash "info's argument" all "" info ""
check_bash "a prefix" "A B" "" info --camera A
check_bash "a quoted prefix" "A B" "" info --camera 'A\ '
check_bash "a prefix with a quote" "it's" "" info --camera it
check_bash "a prefix with a dash" "-leading" "" info --camera -l
commands=$(bash_offers "" --camera QL-1 --usb fl | tr '\0' ' ')
[ "$commands" = "flash " ] || fail "bash does not find the command after options: '$commands'"
options=$(bash_offers "" --camera QL-1 flash --q | tr '\0' ' ')
[ "$options" = "--quiet " ] || fail "bash does not complete the command's options after options: '$options'"
echo "bash completion offers every serial number as it is (${#serials[@]} hostile ones), runs none"

# A program that does not answer: the completion gives up after its time limit, offering nothing.
printf '#!/bin/sh\nexec sleep 60\n' >"$work/slow"
chmod +x "$work/slow"
SECONDS=0
# shellcheck disable=SC2016
slow=$(cd "$work/cwd" && bash -c 'source "$1"; COMP_WORDS=("$2" info --camera ""); COMP_CWORD=3
    COMPREPLY=(); _vozavi_cli; printf "%s" "${COMPREPLY[@]}"' _ "$bash_completion" "$work/slow")
[ -z "$slow" ] || fail "bash offered '$slow' from a program that did not answer"
# A bound for a hang, not a measure of speed: the limit is 3 seconds.
[ "$SECONDS" -lt 20 ] || fail "bash waited $SECONDS s for a program that does not answer"
echo "bash completion gives up on a program that does not answer (${SECONDS} s)"

if ! command -v zsh >/dev/null; then
    fail "zsh is not installed (./dev.sh test installs it)"
fi
zsh -n "$zsh_completion" || fail "$zsh_completion does not parse"
cp "$zsh_completion" "$work/zsh/"

# zsh: an interactive shell on a pseudo terminal, with its completion system; Tab steps through
# the offered words one by one (menu-complete), Ctrl+X prints the line. Each offered word is then
# read back by the shell as the command line would be. Prints the words the program would get,
# NUL after each.
#   drive.zsh <typed line> <times Tab is pressed> <prefix to take off each>
cat >"$work/drive.zsh" <<'EOF'
zmodload zsh/zpty
zpty -b shell "zsh -f -i"
zpty -w shell "PS1='> '; fpath=($ZDOTDIR \$fpath); autoload -Uz compinit; compinit -u -D; unsetopt beep"
zpty -w shell 'show() { print -r -- "<<""LINE>>${(q+)BUFFER}<<END>>"; BUFFER= }; zle -N show; bindkey "^X" show; bindkey "^I" menu-complete'
tabs=
for ((n = 1; n <= $2; n++)); do
    tabs+=$'\t'
    zpty -w -n shell "$1$tabs"$'\x18'
    zpty -r shell out '*<<LINE>>*<<END>>*' || exit 1
    eval "line=${${out##*<<LINE>>}%%<<END>>*}"
    eval "words=( $line )"
    printf '%s\0' "${words[-1]#$3}"
done
zpty -d shell
EOF
check_zsh() { # check_zsh <what> <typed line> <prefix to take off>
    local got
    got=$(cd "$work/cwd" && ZDOTDIR=$work/zsh timeout 120 zsh -f "$work/drive.zsh" "$2" \
        "${#serials[@]}" "$3" | sorted | od -An -c) || fail "zsh, $1: the completion failed"
    ran
    [ "$got" = "$expected" ] || fail "zsh, $1: offered$got"$'\n'"instead of$expected"
}
check_zsh "--camera" "vozavi-cli info --camera " ""
check_zsh "--camera=" "vozavi-cli status --camera=" "--camera="
check_zsh "--camera before the command" "vozavi-cli --usb --camera " ""
check_zsh "--camera after options and the command" "vozavi-cli --usb backup --force --camera " ""
echo "zsh completion offers every serial number as it is, runs none"
