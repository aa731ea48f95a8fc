#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Windows programs of the build against the reference SDK library, as owners run them against
# the real one: a copy of the build's bin/ with the reference kvapi.dll in place of the simulator,
# then vozavi-cli lists the cameras, prints info --json (the sensor settings record included, the
# model through the factory interface), runs a whole flash, a verify and a backup of the USB
# camera. With --screenshot FILE it also starts the window on a virtual X display and saves it.
#
#   programs-against-reference.sh <bin> <reference kvapi.dll> <model 4 firmware file> <work folder>
#                                 [--screenshot FILE] -- <runner> [argument ...]
#
# The runner starts a Windows program (wine, or the build's wrapper around it).
set -euo pipefail

bin=$1 library=$2 firmware=$3 work=$4
shift 4
screenshot=
if [[ "${1:-}" == --screenshot ]]; then
    screenshot=$2
    shift 2
fi
[[ "${1:-}" == -- ]] && shift
runner=("$@")

rm -rf "$work"
mkdir -p "$work/bin" "$work/flash"
cp "$bin"/*.exe "$bin"/*.dll "$work/bin/"
for folder in platforms styles imageformats iconengines translations; do
    [[ -d "$bin/$folder" ]] && cp -R "$bin/$folder" "$work/bin/"
done
cp "$library" "$work/bin/kvapi.dll"
# The flashes outlive each run of the program, as a camera's do.
export KVREF_FLASH_DIR="$work/flash"
cli=("${runner[@]}" "$work/bin/vozavi-cli.exe")

failures=0
expect() { # expect <what> <text expected> <output>
    if [[ "$3" != *"$2"* ]]; then
        echo "FAIL: $1: expected '$2' in:"
        echo "$3"
        failures=$((failures + 1))
    fi
}

list=$("${cli[@]}" list | tr -d '\r')
echo "$list"
expect "list" "usb      0  REF-USB-1  model 4  firmware 519" "$list"
expect "list" "network  0  REF-NET-2  model 1  firmware 516" "$list"

info=$("${cli[@]}" info --camera REF-USB-1 --json | tr -d '\r')
for value in '"model": 4' '"rbiPreflashDurationMs": 2750' '"rbiPreflashFlushes": 5' \
             '"overscan": true' '"defog": false' '"substrateMillivolts": 12500' \
             '"pixelsX": 4096' '"connectionDetails": "USB 3.0 port 2"'; do
    expect "info --json" "$value" "$info"
done
network=$("${cli[@]}" info --camera REF-NET-2 --json | tr -d '\r')
for value in '"model": 1' '"rbiPreflashDurationMs": 2850' '"rbiPreflashFlushes": 6' \
             '"connectionDetails": "192.0.2.42"'; do
    expect "info --json of the network camera" "$value" "$network"
done

started=$(date +%s)
flash=$("${cli[@]}" flash "$firmware" --camera REF-USB-1 --yes --json 2>/dev/null | tr -d '\r')
echo "flash took $(( $(date +%s) - started )) s"
expect "flash" '"outcome": "succeeded"' "$flash"
expect "flash" '"regionState": "programmed"' "$flash"

verify=$("${cli[@]}" verify "$firmware" --camera REF-USB-1 | tr -d '\r')
expect "verify" "Camera REF-USB-1 holds" "$verify"

"${cli[@]}" backup --camera REF-USB-1 --output "$work/ref-usb-1.vzb" > "$work/backup.txt"
expect "backup" "Saved the update region of camera REF-USB-1 (4194304 bytes" "$(tr -d '\r' < "$work/backup.txt")"
size=$(stat -c %s "$work/ref-usb-1.vzb" 2>/dev/null || echo 0)
if (( size <= 4194304 )); then
    echo "FAIL: the backup holds $size bytes, not the 4 MiB region and its header"
    failures=$((failures + 1))
fi

if [[ -n "$screenshot" ]]; then
    display=:$((90 + RANDOM % 100))
    Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp &
    xvfb=$!
    trap 'kill "$xvfb" 2>/dev/null || true' EXIT
    sleep 2
    DISPLAY=$display "${runner[@]}" "$work/bin/VAVozavi.exe" &
    window=$!
    sleep "${VOZAVI_SCREENSHOT_WAIT:-25}"
    DISPLAY=$display import -window root "$screenshot"
    kill "$window" 2>/dev/null || true
    echo "saved $screenshot"
fi

echo "$([[ $failures -eq 0 ]] && echo PASS || echo FAIL): $failures failed"
(( failures == 0 ))
