#!/usr/bin/env bash
# Starts VA Vozavi on the simulated cameras under a virtual X display and saves a picture of its
# main window once the first camera discovery has run.
#   scripts/screenshot.sh <scenario.json|demo> <out.png>
# "demo" runs the simulator's built-in demo scenario. The program gets home, settings and data
# folders of its own, so neither the user's settings nor the demo cameras' flash images change.
# Set VOZAVI_PROGRAM to use another build of the program than build/bin/VAVozavi.
set -euo pipefail

if [ $# -ne 2 ]; then
    sed -n '4p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
fi
scenario=$1
out=$2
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
cleanup() {
    [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null && wait "$program_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# wait_for <seconds> <command...>: retries the command until it succeeds or the time is up.
wait_for() {
    local tries=$(($1 * 10)); shift
    until "$@"; do
        tries=$((tries - 1))
        [ $tries -gt 0 ] || return 1
        sleep 0.1
    done
}

# A display of its own: Xvfb picks a free number and writes it to the descriptor.
Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
wait_for 30 test -s "$work/display" || { echo "Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=:$(head -n1 "$work/display")

mkdir -p "$work/home" "$work/config" "$work/data"
env_args=(HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
          KVSIM_TRACE="$work/trace.txt" QT_QPA_PLATFORM=xcb)
if [ "$scenario" = demo ]; then
    env -u KVSIM_SCENARIO "${env_args[@]}" "$program" >"$work/program.log" 2>&1 &
else
    env "${env_args[@]}" KVSIM_SCENARIO="$scenario" "$program" >"$work/program.log" 2>&1 &
fi
program_pid=$!

window=$(timeout 30 xdotool search --sync --onlyvisible --name 'VA Vozavi' | head -n1) \
    || { echo "The main window did not appear" >&2; cat "$work/program.log" >&2; exit 1; }
# Discovery has run once the network query is in the simulator's trace; the window then shows
# the selected camera after its next repaint.
wait_for 30 grep -q 'queryNetworkCameras' "$work/trace.txt" \
    || { echo "No camera discovery" >&2; cat "$work/program.log" >&2; exit 1; }
sleep 1
import -window "$window" "$out"
echo "Saved $out"
