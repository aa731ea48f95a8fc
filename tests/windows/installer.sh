#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Windows installer, installed: makes it from the build with CPack's NSIS generator (Debian's
# makensis), installs it silently under Wine into a folder whose name holds a space, checks the
# installed tree, starts the installed programs, removes it silently and checks that nothing of
# the program is left while the owner's update history and settings stay.
#   installer.sh <cpack> <build folder> <scratch folder> <version> <Xvfb-run or "">
set -euo pipefail
cpack=$1 build=$2 scratch=$3 version=$4 xvfb=${5:-}

fail() { echo "FAIL: $*" >&2; exit 1; }
rm -rf "$scratch"
mkdir -p "$scratch"
prefix=$scratch/wine
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="winemenubuilder.exe=d"
run() { wine "$@"; }

# The installer.
(cd "$build" && "$cpack" -G NSIS -B "$scratch/package" >"$scratch/cpack.log" 2>&1) ||
    { cat "$scratch/cpack.log" >&2; fail "cpack -G NSIS failed"; }
installer=$(ls "$scratch"/package/VAVozavi-*-win64.exe 2>/dev/null | head -n1)
[ -n "$installer" ] || fail "no installer made"
echo "installer: $(basename "$installer"), $(stat -c %s "$installer") bytes"

wineboot --init >/dev/null 2>&1 || true
wineserver --wait
target='C:\Program Files\VA Vozavi'
root=$prefix/drive_c/Program\ Files/VA\ Vozavi
run "$installer" /S "/D=$target"
wineserver --wait
[ -d "$root" ] || fail "nothing installed in $target"

# The installed tree.
for file in bin/VAVozavi.exe bin/vozavi-cli.exe bin/Qt5Core.dll bin/Qt5Gui.dll bin/Qt5Widgets.dll \
            bin/Qt5Svg.dll bin/libstdc++-6.dll bin/libgcc_s_seh-1.dll bin/libwinpthread-1.dll \
            bin/platforms/qwindows.dll bin/styles/qwindowsvistastyle.dll \
            bin/imageformats/qsvg.dll bin/iconengines/qsvgicon.dll bin/translations/qtbase_de.qm \
            share/VAVozavi/translations/vavozavi_de.qm share/VAVozavi/firmware-samples/quorl-model0.bit \
            LICENSE.txt Uninstall.exe; do
    [ -f "$root/$file" ] || fail "not installed: $file"
done
found=$(find "$root" -iname kvapi.dll)
[ -z "$found" ] || fail "the simulator is installed: $found"
for file in Qt5Test.dll platforms/qoffscreen.dll; do
    [ ! -e "$root/bin/$file" ] || fail "a test-only file is installed: $file"
done
menu=$(find "$prefix/drive_c" -path '*Start Menu*' -iname 'VA Vozavi*.lnk' | head -n1)
[ -n "$menu" ] || fail "no Start-menu entry"
echo "installed files: $(find "$root" -type f | wc -l); Start-menu entry: ${menu#$prefix/drive_c/}"

# The installed programs start from there.
cd "$scratch"
out=$(run "$root/bin/vozavi-cli.exe" --version | tr -d "\r")
[ "$out" = "vozavi-cli $version" ] || fail "installed vozavi-cli.exe --version said: $out"
# No SDK is installed: the program says which library it could not load.
set +e
err=$(run "$root/bin/vozavi-cli.exe" list 2>&1 >/dev/null); code=$?
set -e
[ "$code" -eq 4 ] && [[ $err == *kvapi.dll* ]] || fail "installed vozavi-cli.exe list: exit $code, $err"

# The window, with Qt's windows platform plugin as installed. Without an SDK it says which library
# it could not load and ends; with the simulator put beside it for the moment it starts and keeps
# running until closed (a picture of the screen is kept when xwd is at hand).
# The message box it shows then is written to a file (through Wine's Z: drive) instead of
# waiting for an answer.
set +e
err=$(VAVOZAVI_STARTUP_BOX_RECORD="Z:$scratch/startup-box.txt" timeout 120 \
      wine "$root/bin/VAVozavi.exe" 2>&1); code=$?
set -e
[ "$code" -ne 0 ] && [ "$code" -ne 124 ] && [[ $err == *kvapi.dll* ]] ||
    fail "installed VAVozavi.exe without an SDK: exit $code, $err"
grep -q 'kvapi.dll' "$scratch/startup-box.txt" 2>/dev/null ||
    fail "installed VAVozavi.exe without an SDK showed no message box naming kvapi.dll"
cp "$build/bin/kvapi.dll" "$root/bin/kvapi.dll"
window_log=$scratch/window.log
cat >"$scratch/window.sh" <<SH
#!/bin/sh
cd "$scratch"
KVSIM_DATA_DIR="$scratch/sim" wine "$root/bin/VAVozavi.exe" --night >"$window_log" 2>&1 &
pid=\$!
sleep 20
if kill -0 \$pid 2>/dev/null; then echo running >"$scratch/window.state"; fi
if command -v xwd >/dev/null && [ -n "\${DISPLAY:-}" ]; then
    xwd -root -silent >"$scratch/window.xwd" 2>/dev/null || true
fi
wineserver -k
wait \$pid 2>/dev/null
true
SH
chmod +x "$scratch/window.sh"
if [ -n "$xvfb" ]; then
    "$xvfb" -a -s "-screen 0 1280x800x24" "$scratch/window.sh"
else
    # Without an X server Wine still runs the program; it cannot show the window.
    "$scratch/window.sh"
fi
wineserver --wait
rm -f "$root/bin/kvapi.dll"
[ -f "$scratch/window.state" ] || { cat "$window_log" >&2; fail "the installed window did not keep running"; }
if [ -s "$scratch/window.xwd" ] && command -v convert >/dev/null; then
    convert "xwd:$scratch/window.xwd" "$scratch/window.png" && echo "picture of the window: $scratch/window.png"
fi

# The owner's history, written by an update with the build's own program and simulator.
history_dir=$(find "$prefix/drive_c/users" -maxdepth 1 -mindepth 1 -type d ! -name Public | head -n1)/AppData/Roaming/Korvane/VAVozavi
(cd "$scratch" && KVSIM_DATA_DIR="$scratch/sim" run "$build/bin/vozavi-cli.exe" flash \
    "$build/bin/firmware-samples/quorl-model0.bit" --camera QL-20417 --yes --quiet) ||
    fail "the update for the history failed"
[ -f "$history_dir/update-history.jsonl" ] || fail "no history at $history_dir"

# The owner's settings, in the registry: --night chose night vision there.
settings='Software\\\\Korvane\\\\VAVozavi\\\\view'
grep -A3 "^\[$settings\]" "$prefix/user.reg" | grep -q '"nightVision"="true"' ||
    fail "the installed window wrote no settings to HKEY_CURRENT_USER\\Software\\Korvane\\VAVozavi"

# Removal.
run "$root/Uninstall.exe" /S
wineserver --wait
sleep 2
wineserver --wait
# What the programs made for the owner at run time stays as the owner's: the history, the
# settings and the cameras' lock folder in the temporary folder.
left=$(find "$prefix/drive_c" \( -ipath '*VA Vozavi*' -o -iname 'VAVozavi*' -o -iname 'vozavi-cli*' \) \
       ! -path "$history_dir*" ! -path "$prefix/drive_c/users/*/Temp/VAVozavi*" 2>/dev/null || true)
[ -z "$left" ] || fail "left after removal: $left"
[ -f "$history_dir/update-history.jsonl" ] || fail "the removal took the owner's history"
grep -A3 "^\[$settings\]" "$prefix/user.reg" | grep -q '"nightVision"="true"' ||
    fail "the removal took the owner's settings"
grep -q 'QL-20417' "$history_dir/update-history.jsonl" || fail "the history lost its record"
reg=$(grep -il 'VA Vozavi' "$prefix"/*.reg || true)
[ -z "$reg" ] || fail "the registry still names the program: $reg"
echo "removed; the history stays at ${history_dir#$prefix/drive_c/}"
