#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Where the programs keep their files for a Windows user whose name holds a space and non-ASCII
# letters: a Wine prefix of that user's own (Wine names the profile folder after $USER), an update
# through vozavi-cli.exe, then the history in the user's roaming application data, no lock files
# (the camera's lock is a mutex every user's programs share), and the program reading its
# history back.
#   user-folders.sh <bin folder> <scratch folder>
set -euo pipefail
bin=$1 scratch=$2
user='Zoë Ångström Núñez'
fail() { echo "FAIL: $*" >&2; exit 1; }
rm -rf "$scratch"
mkdir -p "$scratch"
export WINEPREFIX=$scratch/wine WINEDEBUG=-all WINEDLLOVERRIDES="winemenubuilder.exe=d" USER=$user LOGNAME=$user
wineboot --init >/dev/null 2>&1 || true
wineserver --wait
home=$WINEPREFIX/drive_c/users/$user
[ -d "$home" ] || fail "Wine made no profile folder for '$user': $(ls "$WINEPREFIX/drive_c/users")"

cd "$scratch"
KVSIM_DATA_DIR=$scratch/sim wine "$bin/vozavi-cli.exe" flash "$bin/firmware-samples/quorl-model0.bit" \
    --camera QL-20417 --yes >"$scratch/flash.log" 2>&1 || { cat "$scratch/flash.log" >&2; fail "the update failed"; }
history=$home/AppData/Roaming/Korvane/VAVozavi/update-history.jsonl
[ -f "$history" ] || fail "no history at $history: $(find "$home" -path '*Korvane*')"
grep -q '"serial":"QL-20417"' "$history" || grep -q 'QL-20417' "$history" || fail "the history has no record"
# The camera's lock is a named mutex: nothing of it is left in the user's temporary folder.
leftover=$(find "$home" -ipath '*Temp*' -iname '*vozavi*' 2>/dev/null || true)
[ -z "$leftover" ] || fail "lock files in the user's temporary folder: $leftover"
# The program reads back what it wrote, through the same paths.
KVSIM_DATA_DIR=$scratch/sim wine "$bin/vozavi-cli.exe" history >"$scratch/history.log" 2>&1 ||
    fail "vozavi-cli.exe history failed: $(cat "$scratch/history.log")"
grep -q 'QL-20417' "$scratch/history.log" || fail "vozavi-cli.exe history does not list the update"
echo "history: ${history#$WINEPREFIX/drive_c/}"
