#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a Windows program of the build under Wine: wine-run.sh <prefix> <program> [arguments...]
# The prefix is the build's own. The first program to run makes it (about ten seconds); others
# that start meanwhile (a parallel build or test run) wait for it instead of making it twice.
set -e
prefix=$1
shift
export WINEPREFIX="$prefix" WINEDEBUG="${WINEDEBUG:--all}"
# No menu entries or file associations in the user's desktop for programs installed in the prefix.
export WINEDLLOVERRIDES="winemenubuilder.exe=d${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
if [ ! -f "$prefix/system.reg" ] || [ ! -f "$prefix/.made" ]; then
    mkdir -p "$(dirname "$prefix")"
    (
        flock 9
        if [ ! -f "$prefix/.made" ]; then
            wineboot --init >/dev/null 2>&1 || true
            wineserver --wait
            [ -f "$prefix/system.reg" ] || { echo "wine-run.sh: could not make the Wine prefix $prefix" >&2; exit 1; }
            touch "$prefix/.made"
        fi
    ) 9>"$prefix.lock"
fi
# Wine hands a Windows program no variable whose name starts with QT_ (the host's Qt settings
# are not the Windows Qt's), but one spelt WINEQT_... arrives as QT_...: the tests' platform
# (QT_QPA_PLATFORM=offscreen) and the like reach the programs that way.
for name in $(env | sed -n 's/^\(QT_[A-Za-z0-9_]*\)=.*/\1/p'); do
    export "WINE$name=$(printenv "$name")"
done
exec wine "$@"
