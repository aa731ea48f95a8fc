#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Sets up a fresh Debian or Ubuntu machine, builds VA Vozavi and runs it or its tests.
#   ./dev.sh run            install what is missing, build the program, start it on the simulated cameras
#   ./dev.sh test           install what is missing, build, run every test (the .deb's check included)
#   ./dev.sh test-sanitize  the same in a build with AddressSanitizer and UndefinedBehaviorSanitizer
#   ./dev.sh build          install and build only
#   ./dev.sh build-windows  cross-build the Windows programs, the simulator and the tests with MinGW-w64
#                           (into build-windows/; the Qt kit: scripts/windows-kit.sh, VOZAVI_WINDOWS_KIT)
#   ./dev.sh test-windows   the same, then run the Windows tests under Wine
#   ./dev.sh clazy          build, then run clazy's Qt checks over the program's sources (.clazy)
#   ./dev.sh format-check   fail on a C++ file that clang-format would lay out otherwise (.clang-format)
set -euo pipefail
cd "$(dirname "$0")"

# What building the program needs, and what the tests need on top of it.
build_packages=(cmake ninja-build g++ pkg-config qtbase5-dev qtbase5-dev-tools libgl-dev
                libqt5svg5-dev qttools5-dev qttools5-dev-tools
                # Qt's own German (and other) texts, for the buttons of its dialogs
                qttranslations5-l10n)
test_packages=(# the package and desktop-file checks
               dpkg-dev file desktop-file-utils appstream
               # the compile check of the Windows-only files
               g++-mingw-w64-x86-64-win32
               # a private bus for the keep-awake test's stand-in login manager
               dbus-daemon
               # the terminal program's man page rendered, its shell completions run in
               # bash (with bash-completion) and zsh and checked by shellcheck, its JSON
               # checked against its schema
               man-db zsh bash-completion shellcheck python3-jsonschema)
# The checks of the sources: their layout and Qt-aware static analysis.
check_packages=(clang-format clazy)

# The Windows build on Linux: the cross-compilers, Wine to run what they make, NSIS for the
# installer, and Qt's translation tools (the Windows Qt kit has none that run here).
windows_packages=(cmake ninja-build g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64
                  nsis qttools5-dev-tools qttools5-dev qttranslations5-l10n xz-utils
                  # the installed window started on a virtual display, and its picture taken
                  xvfb xauth x11-apps)

install_missing() { # install_missing <package>...
    local missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# The builds are CMakePresets.json's: linux (build/), linux-sanitize (build-sanitize/) and
# windows-mingw (build-windows/); each preset's test preset runs its suite.
configure() { # configure <preset> [cmake options...]
    local preset=$1; shift
    cmake --preset "$preset" "${launcher[@]}" "$@" >/dev/null
}

build() { # build <preset>
    configure "$1"
    cmake --build --preset "$1"
}

# The window, the simulated cameras and the firmware samples to rehearse an update with: the
# tests are not needed to open the window and take most of a full build.
build_program() { # build_program <preset>
    configure "$1"
    cmake --build --preset "$1" --target VAVozavi kvapi firmware-samples
}

# Without a display Qt ends the program with an abort that does not say what to do.
require_display() {
    [ "$(uname -s)" != Linux ] && return 0
    [ -n "${QT_QPA_PLATFORM:-}" ] || [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ] && return 0
    echo "No display: run ./dev.sh run in a desktop session (or over ssh -X), or with QT_QPA_PLATFORM=offscreen to start the program without showing a window." >&2
    exit 1
}

# The Windows build: Release without debugging information (the suite under Wine spends its time
# in the programs, and the linker in debugging information).
build_windows() {
    local kit
    kit=$(scripts/windows-kit.sh)
    configure windows-mingw -DVOZAVI_WINDOWS_KIT="$kit"
    cmake --build --preset windows-mingw
}

# ccache, when the machine has it.
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

run_tests() { # run_tests <preset>
    ctest --preset "$1" -j"$(nproc)"
}

case "${1:-}" in
    run)
        require_display
        install_missing "${build_packages[@]}"
        build_program linux
        exec ./build/bin/VAVozavi
        ;;
    test)
        install_missing "${build_packages[@]}" "${test_packages[@]}"
        build linux
        run_tests linux
        ;;
    test-sanitize)
        install_missing "${build_packages[@]}" "${test_packages[@]}"
        build linux-sanitize
        run_tests linux-sanitize
        ;;
    build)
        install_missing "${build_packages[@]}"
        build linux
        ;;
    build-windows)
        install_missing "${windows_packages[@]}"
        build_windows
        ;;
    test-windows)
        install_missing "${windows_packages[@]}"
        build_windows
        run_tests windows-mingw
        ;;
    clazy)
        install_missing "${build_packages[@]}" "${check_packages[@]}"
        build linux
        scripts/clazy.sh build
        ;;
    format-check)
        install_missing "${check_packages[@]}"
        scripts/format-check.sh
        ;;
    *)
        sed -n '3,12p' "$0" | sed 's/^# \{0,1\}//'
        exit 2
        ;;
esac
