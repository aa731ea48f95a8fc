#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package from a finished build folder and checks it as an owner meets it: its
# control fields and file list, the installed desktop files, and the installed programs started
# from an unpacked copy in a scratch folder, away from the build, on the demo cameras.
#   packaging/check-package.sh <cpack> <build folder> <scratch folder> <library folder>
#                              <stand-in SDK library> <program>...
# <library folder> is the install tree's library folder (lib or lib/<triplet>); the stand-in SDK
# is a library whose gateway is null, placed beside an installed program to show that the
# program's own folder is searched before its run path. The programs are those the build installs.
# Exits 77 (a skipped test) when a Debian tool it needs is not installed.
set -euo pipefail

cpack=$1
build=$2
work=$3
libdir=$4
standin=$5
shift 5
programs=("$@")

for tool in dpkg-deb dpkg-shlibdeps file readelf; do
    command -v "$tool" >/dev/null \
        || { echo "$tool is not installed (./dev.sh test installs it)"; exit 77; }
done

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)

program_pid=
cleanup() {
    if [ -n "$program_pid" ]; then
        kill "$program_pid" 2>/dev/null || true
        wait "$program_pid" 2>/dev/null || true
    fi
}
trap cleanup EXIT

# --- The package -------------------------------------------------------------------------------
"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1 \
    || { cat "$work/cpack.log"; fail "cpack could not build the package"; }
debs=("$work"/package/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single .deb: ${debs[*]}"
deb=${debs[0]}
echo "package: $(basename "$deb") ($(stat -c %s "$deb") bytes)"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = vavozavi ] || fail "package name is '$(field Package)'"
[ "$(field Section)" = science ] || fail "section is '$(field Section)', not science"
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] \
    || fail "maintainer '$(field Maintainer)' is not 'name <address>'"
depends=$(field Depends)
echo "depends: $depends"
# The dependencies come from the libraries the programs link, not from a hand-kept list.
for dependency in libc6 libstdc++6 libqt5core5a libqt5widgets5; do
    [[ ", $depends," == *", $dependency "* || ", $depends," == *", $dependency,"* ]] \
        || fail "Depends lacks $dependency"
done

# Every file the package holds, and nothing else: a program, test or tool installed by accident
# shows up here.
expected=()
for program in "${programs[@]}"; do
    expected+=("./usr/bin/$program")
done
expected+=(
    "./usr/$libdir/VAVozavi/libkvapi.so"
    ./usr/share/VAVozavi/firmware-samples/glimmerix-model4.bit
    ./usr/share/VAVozavi/firmware-samples/other-model7.bit
    ./usr/share/VAVozavi/firmware-samples/quorl-model0.bit
    ./usr/share/VAVozavi/translations/vavozavi_de.qm
    ./usr/share/applications/VAVozavi.desktop
    ./usr/share/icons/hicolor/128x128/apps/VAVozavi.png
    ./usr/share/icons/hicolor/256x256/apps/VAVozavi.png
    ./usr/share/icons/hicolor/48x48/apps/VAVozavi.png
    ./usr/share/icons/hicolor/64x64/apps/VAVozavi.png
    ./usr/share/icons/hicolor/scalable/apps/VAVozavi.svg
    ./usr/share/metainfo/example.korvane.vavozavi.metainfo.xml
)
# The terminal program brings its man page and shell completion.
if [[ " ${programs[*]} " == *" vozavi-cli "* ]]; then
    expected+=(
        ./usr/share/bash-completion/completions/vozavi-cli
        ./usr/share/man/man1/vozavi-cli.1
        ./usr/share/zsh/vendor-completions/_vozavi-cli
    )
fi
dpkg-deb -c "$deb" >"$work/contents.txt"
awk '$1 !~ /^d/ { print $6 }' "$work/contents.txt" | sort >"$work/files.txt"
printf '%s\n' "${expected[@]}" | sort >"$work/expected.txt"
diff -u "$work/expected.txt" "$work/files.txt" >&2 \
    || fail "the package's files differ from the expected list (- missing, + unexpected)"
awk '$2 != "root/root" { print; bad = 1 } END { exit bad }' "$work/contents.txt" >&2 \
    || fail "files not owned by root"
for program in "${programs[@]}"; do
    grep -Eq "^-rwxr-xr-x .* \./usr/bin/$program\$" "$work/contents.txt" \
        || fail "$program is not installed executable for everyone"
done

# --- The unpacked tree -------------------------------------------------------------------------
root=$work/root
dpkg-deb -x "$deb" "$root"
here=$(cd "$(dirname "$0")" && pwd)
"$here/validate.sh" desktop "$root/usr/share/applications/VAVozavi.desktop"
"$here/validate.sh" tree "$root"

# The programs reach the simulator through a run path relative to their own folder, never
# through a folder of the build.
sdk_from_programs=$(realpath -m --relative-to="$root/usr/bin" "$root/usr/$libdir/VAVozavi")
for program in "${programs[@]}"; do
    runpath=$(readelf -d "$root/usr/bin/$program" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]$/\1/p')
    [ "$runpath" = "\$ORIGIN/$sdk_from_programs" ] \
        || fail "$program's run path is '$runpath', not '\$ORIGIN/$sdk_from_programs'"
done
if grep -rlF "$build" "$root" >&2; then
    fail "installed files name the build folder $build"
fi

# The installed programs run from a folder of their own with a clean environment: no
# LD_LIBRARY_PATH, no scenario, so the simulator shows its demo cameras; settings and the demo
# cameras' flash images go to the scratch folder.
mkdir -p "$work/elsewhere" "$work/home" "$work/config" "$work/data"
# It replaces the shell it runs in: call it in a subshell or in the background, where $! is then
# the program's own process.
run_installed() {
    cd "$work/elsewhere"
    exec env -i PATH=/usr/bin:/bin LANG=C.UTF-8 HOME="$work/home" \
        XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" KVSIM_DATA_DIR="$work/data" \
        QT_QPA_PLATFORM=offscreen "$@"
}

# The window program: once started it runs until closed, so it is watched through the simulator's
# trace until the first discovery has listed the demo cameras and one of them shows, then ended.
trace=$work/trace.txt
run_installed KVSIM_TRACE="$trace" "$root/usr/bin/VAVozavi" >"$work/window.log" 2>&1 &
program_pid=$!
for _ in $(seq 600); do
    grep -q 'GX-30112' "$trace" 2>/dev/null && break
    kill -0 "$program_pid" 2>/dev/null || break
    sleep 0.1
done
if ! kill -0 "$program_pid" 2>/dev/null; then
    status=0
    wait "$program_pid" || status=$?
    program_pid=
    cat "$work/window.log" >&2
    fail "the installed VAVozavi ended at start-up with status $status"
fi
grep -q 'GX-30112' "$trace" 2>/dev/null \
    || { cat "$work/window.log" >&2; fail "the installed VAVozavi showed no demo camera in 60 s"; }
grep -qF "$root/usr/$libdir/VAVozavi/libkvapi.so" "/proc/$program_pid/maps" \
    || fail "the installed VAVozavi did not load the installed simulator"
kill "$program_pid"
wait "$program_pid" 2>/dev/null || true
program_pid=
echo "installed VAVozavi: started from another folder on the installed simulator's demo cameras"

# The program's own folder comes before its run path: a library beside it is the one taken, here
# a stand-in whose null gateway ends start-up with status 3.
cp "$standin" "$root/usr/bin/libkvapi.so"
status=0
# The message box the program shows then is written to a file instead of waiting for an answer.
(run_installed VAVOZAVI_STARTUP_BOX_RECORD="$work/startup-box.txt" timeout 60 \
    "$root/usr/bin/VAVozavi") >"$work/standin.log" 2>&1 || status=$?
rm "$root/usr/bin/libkvapi.so"
[ $status -eq 3 ] \
    || { cat "$work/standin.log" >&2; fail "with a library beside it VAVozavi ended with $status, not 3"; }
grep -q 'libkvapi.so' "$work/startup-box.txt" 2>/dev/null \
    || fail "with a library beside it VAVozavi showed no message box naming the library"
echo "installed VAVozavi: a library in its own folder is taken before the run path"

# The command-line program lists the demo cameras.
if [[ " ${programs[*]} " == *" vozavi-cli "* ]]; then
    status=0
    (run_installed "$root/usr/bin/vozavi-cli" list) >"$work/list.txt" 2>&1 || status=$?
    cat "$work/list.txt"
    [ $status -eq 0 ] || fail "the installed vozavi-cli list ended with status $status"
    grep -q 'QL-20417' "$work/list.txt" && grep -q 'GX-30112' "$work/list.txt" \
        || fail "the installed vozavi-cli list did not list both demo cameras"
    echo "installed vozavi-cli: listed the demo cameras"
    if command -v man >/dev/null; then
        man -l "$root/usr/share/man/man1/vozavi-cli.1" 2>&1 | grep -q 'EXIT STATUS' \
            || fail "the installed man page of vozavi-cli does not render"
        echo "installed vozavi-cli: its man page renders"
    fi
    bash -n "$root/usr/share/bash-completion/completions/vozavi-cli" \
        || fail "the installed bash completion does not parse"
else
    echo "SKIPPED: vozavi-cli is not part of this build, so 'vozavi-cli list' is not run;" \
         "the installed VAVozavi above showed the demo cameras instead"
fi
echo "package checked: $deb"
