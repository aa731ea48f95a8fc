#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The terminal program's man page and shell completions: the page renders, the scripts parse, the
# bash completion completes commands, options and the serial numbers of the simulator's cameras,
# and every command the program's help lists is in all three.
#   tests/check-cli-docs.sh <program> <man page> <bash completion> <zsh completion> <scratch folder>
set -euo pipefail
program=$1 page=$2 bash_completion=$3 zsh_completion=$4 work=$5

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

rm -rf "$work"
mkdir -p "$work/home" "$work/data"
export HOME=$work/home XDG_DATA_HOME=$work/data KVSIM_DATA_DIR=$work/data

commands=$("$program" --help | sed -n '/^Commands:/,/^$/p' | awk 'NF > 1 && $1 != "Commands:" { print $1 }')
[ -n "$commands" ] || fail "no commands in the program's help"

if command -v man >/dev/null; then
    MANWIDTH=80 man -l "$page" >"$work/page.txt" 2>"$work/man-warnings.txt" || fail "man could not render $page"
    [ ! -s "$work/man-warnings.txt" ] || { cat "$work/man-warnings.txt" >&2; fail "man warned about $page"; }
    for section in NAME SYNOPSIS COMMANDS OPTIONS "EXIT STATUS" ENVIRONMENT FILES "SEE ALSO"; do
        grep -q "^$section" "$work/page.txt" || fail "the page has no section $section"
    done
    # The page's version is the program's own.
    version=$("$program" --version | awk '{ print $2 }')
    grep -q "^\.TH .*\"VA Vozavi $version\"" "$page" || fail "the page does not say version $version"
    # Every option of every command's help is on the page.
    for command in $commands; do
        for option in $("$program" help "$command" | sed -n '/^Options:/,/^$/p' | grep -o -- '--[a-z-]*' | sort -u); do
            grep -q -- "$option\b" "$work/page.txt" || fail "the page does not describe $option"
        done
    done
    for exit_code in 0 1 2 3 4 5 6 7; do
        "$program" --help | grep -q "^  $exit_code  " || fail "the help does not list exit code $exit_code"
        grep -q "^       $exit_code\b" "$work/page.txt" || fail "the page does not list exit code $exit_code"
    done
    for command in $commands; do
        grep -q "^       $command\b" "$work/page.txt" || fail "the page does not describe $command"
    done
    echo "man page renders ($(wc -l <"$work/page.txt") lines)"
else
    echo "man is not installed: the page's rendering is not checked"
fi

bash -n "$bash_completion" || fail "$bash_completion does not parse"
# Completes as bash would: the words so far, the one being typed last.
complete_words() {
    (
        # shellcheck source=/dev/null
        source "$bash_completion"
        COMP_WORDS=("$program" "$@")
        COMP_CWORD=$#
        COMPREPLY=()
        _vozavi_cli
        printf '%s\n' "${COMPREPLY[@]}"
    )
}
for command in $commands; do
    complete_words "${command:0:3}" | grep -qx "$command" || fail "bash does not complete $command"
    grep -q "$command" "$zsh_completion" || fail "zsh completion lacks $command"
done
complete_words flash a.bit --ca | grep -qx -- --camera || fail "bash does not complete --camera for flash"
complete_words backup --f | grep -qx -- --force || fail "bash does not complete --force for backup"
serials=$(complete_words flash --camera "")
grep -qx QL-20417 <<<"$serials" \
    || fail "bash completes the serial with '$serials'; the program lists: $("$program" list 2>&1)"
echo "bash completion completes commands, options and serial numbers"

if command -v zsh >/dev/null; then
    zsh -n "$zsh_completion" || fail "$zsh_completion does not parse"
    echo "zsh completion parses"
else
    echo "zsh is not installed: the zsh completion's syntax is not checked"
fi
