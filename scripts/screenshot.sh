#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Starts VA Vozavi on the simulated cameras under a virtual X display and saves a picture of its
# main window once the first camera discovery has run.
#   scripts/screenshot.sh <scenario.json|demo> <out.png> [--update <firmware.bit> | --question <firmware.bit> | --outcome <firmware.bit> | --about]
# "demo" runs the simulator's built-in demo scenario. The program gets home, settings and data
# folders of its own, so neither the user's settings nor the demo cameras' flash images change.
# With --update the script then works the window from the keyboard as a user would: Alt+O for
# "Choose File ...", the file's path into the file dialog, Alt+Y to the question; it saves the
# picture while the camera shown is being programmed, once a third of the file is written.
# With --question it saves the firmware update's question instead (and answers No); with --about
# it opens the about box with F1 and saves that. With --outcome it answers Yes, waits for the box
# at the update's end and saves it, and the main window beside it as <out>-window.png (a scenario
# whose camera drops off mid-update shows the "not responding" panel there).
# Set VOZAVI_PROGRAM to use another build of the program than build/bin/VAVozavi, VOZAVI_SCREEN
# (default 1920x1200) for the size of the virtual screen, VOZAVI_SCALE (for example 2) for Qt's
# scale factor, as on a high-density screen, and VOZAVI_NIGHT=1 to start in night vision. The
# program takes its language from LANG, as it would on a desktop.
set -euo pipefail

usage() {
    sed -n '5p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
}
mode=window
firmware=
case $# in
    2) ;;
    3) [ "$3" = --about ] || usage; mode=about ;;
    4) case "$3" in --update) mode=update ;; --question) mode=question ;; --outcome) mode=outcome ;; *) usage ;; esac
       [ -r "$4" ] || { echo "No firmware file: $4" >&2; exit 2; }
       firmware=$(cd "$(dirname "$4")" && pwd)/$(basename "$4") ;;
    *) usage ;;
esac
scenario=$1
out=$2
screen=${VOZAVI_SCREEN:-1920x1200}
root=$(cd "$(dirname "$0")/.." && pwd)
program=${VOZAVI_PROGRAM:-$root/build/bin/VAVozavi}

if [ "$scenario" != demo ]; then
    [ -r "$scenario" ] || { echo "No scenario file: $scenario" >&2; exit 2; }
    scenario=$(cd "$(dirname "$scenario")" && pwd)/$(basename "$scenario")
fi
case "$out" in /*) ;; *) out=$PWD/$out ;; esac

packages=(xvfb xdotool imagemagick)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
[ -x "$program" ] || "$root/dev.sh" build

work=$(mktemp -d)
xvfb_pid=
program_pid=
# Runs on every exit: stops the program and the X server (a failed kill or a killed process's
# status must not end the clean-up early) and keeps the script's own exit status.
cleanup() {
    local status=$?
    set +e
    if [ -n "$program_pid" ]; then kill "$program_pid" 2>/dev/null; wait "$program_pid" 2>/dev/null; fi
    if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; fi
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT

# wait_for <seconds> <command...>: retries the command until it succeeds, the time is up or the
# command answers 3 (no use waiting any longer).
wait_for() {
    local tries=$(($1 * 10)) status; shift
    while true; do
        status=0
        "$@" || status=$?
        [ $status -eq 0 ] && return 0
        [ $status -eq 3 ] && return 1
        tries=$((tries - 1))
        [ $tries -gt 0 ] || return 1
        sleep 0.1
    done
}

# Succeeds once the main window is visible (its id in $window); answers 3 when the program ended.
find_window() {
    kill -0 "$program_pid" 2>/dev/null || return 3
    window=$(xdotool search --onlyvisible --name 'VA Vozavi' 2>/dev/null | head -n1)
    [ -n "$window" ]
}

# Succeeds once the first discovery has run: the network query is in the simulator's trace.
discovered() {
    kill -0 "$program_pid" 2>/dev/null || return 3
    grep -q 'queryNetworkCameras' "$work/trace.txt" 2>/dev/null
}

# A display of its own: Xvfb picks a free number and writes it to the descriptor.
Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
wait_for 30 test -s "$work/display" || { echo "Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=:$(head -n1 "$work/display")

mkdir -p "$work/home" "$work/config/Korvane" "$work/data"
if [ "${VOZAVI_NIGHT:-0}" = 1 ]; then
    printf '[view]\nnightVision=true\n' >"$work/config/Korvane/VAVozavi.conf"
fi
env_args=(HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
          KVSIM_TRACE="$work/trace.txt" QT_QPA_PLATFORM=xcb)
if [ -n "${VOZAVI_SCALE:-}" ]; then
    env_args+=(QT_SCALE_FACTOR="$VOZAVI_SCALE")
fi
if [ "$scenario" = demo ]; then
    env -u KVSIM_SCENARIO "${env_args[@]}" "$program" >"$work/program.log" 2>&1 &
else
    env "${env_args[@]}" KVSIM_SCENARIO="$scenario" "$program" >"$work/program.log" 2>&1 &
fi
program_pid=$!

window=
wait_for 30 find_window \
    || { echo "The main window did not appear" >&2; cat "$work/program.log" >&2; exit 1; }
# The window shows the selected camera after its next repaint.
wait_for 30 discovered \
    || { echo "No camera discovery" >&2; cat "$work/program.log" >&2; exit 1; }
sleep 1

# Succeeds once a window with this title is visible (its id in $dialog).
find_dialog() {
    kill -0 "$program_pid" 2>/dev/null || return 3
    dialog=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1)
    [ -n "$dialog" ]
}

# Succeeds once a window of the program other than the main window is visible (its id in
# $dialog): the question or the about box, whatever its title in the program's language.
find_other_window() {
    kill -0 "$program_pid" 2>/dev/null || return 3
    dialog=$(xdotool search --onlyvisible --pid "$program_pid" 2>/dev/null | grep -vx "$window" | tail -n1)
    [ -n "$dialog" ]
}

# Succeeds once a third of the file has been written to the flash (in writes of 64 bytes).
programming() {
    kill -0 "$program_pid" 2>/dev/null || return 3
    local written
    written=$(grep -c 'writeFlash' "$work/trace.txt" 2>/dev/null || true)
    [ "${written:-0}" -ge "$update_writes" ]
}

if [ "$mode" = about ]; then
    xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
    xdotool key --window "$window" F1
    dialog=
    wait_for 30 find_other_window \
        || { echo "The about box did not appear" >&2; cat "$work/program.log" >&2; exit 1; }
    sleep 1
    window=$dialog
fi

if [ -n "$firmware" ]; then
    update_writes=$(( $(stat -c %s "$firmware") / 3 / 64 ))
    xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
    # "Choose File ..." is Alt+O, in German ("Datei laden ...") Alt+L.
    choose=alt+o
    case "${LANG:-}" in de*) choose=alt+l ;; esac
    xdotool key --window "$window" "$choose"
    dialog=
    wait_for 30 find_other_window \
        || { echo "The file dialog did not appear" >&2; cat "$work/program.log" >&2; exit 1; }
    sleep 0.5
    xdotool type --delay 5 "$firmware"
    xdotool key Return
    if [ "$mode" = question ]; then
        # The file dialog goes, the question comes.
        sleep 1
        dialog=
        wait_for 30 find_other_window \
            || { echo "The question did not appear" >&2; cat "$work/program.log" >&2; exit 1; }
        sleep 1
        import -window "$dialog" "$out"
        echo "Saved $out"
        xdotool key Escape
        exit 0
    fi
    wait_for 30 find_dialog 'VA Vozavi' || true
    sleep 0.5
    # Yes: Alt+Y, in German ("Ja") Alt+J.
    case "${LANG:-}" in de*) xdotool key alt+j ;; *) xdotool key alt+y ;; esac
    if [ "$mode" = outcome ]; then
        # The question goes; the box at the run's end comes.
        sleep 1
        dialog=
        wait_for 120 find_other_window \
            || { echo "The outcome box did not appear" >&2; cat "$work/program.log" >&2; exit 1; }
        sleep 1
        import -window "$dialog" "$out"
        import -window "$window" "${out%.png}-window.png"
        echo "Saved $out and ${out%.png}-window.png"
        exit 0
    fi
    wait_for 120 programming \
        || { echo "The update did not get going" >&2; tail -n 5 "$work/trace.txt" >&2; exit 1; }
fi

import -window "$window" "$out"
echo "Saved $out"
