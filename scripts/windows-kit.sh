#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Windows kit: Qt 5.15 (qtbase and qtsvg) built for x86_64-w64-mingw32 with Debian's MinGW-w64
# posix-thread compilers, from Debian's source packages with the security patches that apply.
# Made once per machine into a cache outside the source tree, in a folder named after the Qt
# version and a digest of the recipe below, so that a changed recipe makes a new kit.
#
#   scripts/windows-kit.sh           print the kit's Qt folder, building it first when the cache
#                                    has none (about an hour and a half on two cores)
#   scripts/windows-kit.sh --find    print the kit's Qt folder if one is at hand, else fail quietly
#   scripts/windows-kit.sh --sources DIR   only fetch Debian's sources into DIR and apply the
#                                    security patches (to see which apply)
#
# With VOZAVI_WINDOWS_KIT=FILE a ready kit (a .tar.xz holding qt5-mingw/) is unpacked into the
# cache instead, once per file; when a SHA256SUMS file lies beside it, the file is checked
# against it first. The cache is $VOZAVI_CACHE, else $XDG_CACHE_HOME/vozavi, else ~/.cache/vozavi.
#
# Building needs: apt-get source (a deb-src entry is added to a private copy of the machine's
# package sources, with the same Signed-By), dpkg-dev, g++-mingw-w64-x86-64-posix, perl, python3,
# make.
set -euo pipefail

qt_version=5.15.8
triple=x86_64-w64-mingw32
cache=${VOZAVI_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vozavi}/windows-kit

say() { echo "windows-kit: $*" >&2; }
die() { say "$*"; exit 1; }

# --- The recipe. Its text (comments aside) names the kit's folder. -------------------------------

# Debian's source packages and what is taken of them.
recipe_sources() {
    echo "qtbase-opensource-src qtsvg-opensource-src"
}

# Debian's patches carried into the kit: the security fixes, which Debian names after the
# advisory, and qtsvg's limit on the size of a drawing (a denial of service without an advisory).
# Debian's other patches are bug fixes for Linux's platform plugins or concern its packaging
# (paths, the kFreeBSD port, the system's libraries) and are left out.
recipe_is_security_patch() { # recipe_is_security_patch <patch name>
    [[ $1 =~ (^|/)CVE-[0-9]{4}-[0-9]+ ]] || [ "$1" = reject_oversize_svgs.diff ]
}

recipe_configure() { # recipe_configure <qtbase source> <prefix>
    "$1/configure" -xplatform win32-g++ -device-option CROSS_COMPILE=$triple- \
        -prefix "$2" -opensource -confirm-license -release -shared \
        -nomake examples -nomake tests -no-opengl -no-dbus -no-icu -no-sql-sqlite -no-sql-odbc \
        -qt-zlib -qt-pcre -qt-libpng -qt-libjpeg -qt-freetype -qt-harfbuzz
}

# Debian's tarball leaves out the Wintab header (src/3rdparty/wintab) that the windows platform
# plugin includes for tablet input: that plugin is built without tablet input (the rest of Qt keeps
# the feature; only a drawing tablet's pressure goes unseen, which the program does not use).
recipe_without_wintab() { # recipe_without_wintab <qtbase source>
    local plugin=$1/src/plugins/platforms/windows
    [ -e "$1/src/3rdparty/wintab/wintab.h" ] && return 0
    python3 - "$plugin" <<'PY'
import re, sys
plugin = sys.argv[1]
pri = plugin + "/windows.pri"
text = open(pri).read()
# The block that adds the tablet support files and the Wintab include folder.
new = re.sub(r"qtConfig\(tabletevent\)\s*\{[^}]*\}\n?", "", text)
if new == text:
    sys.exit("windows.pri: no tablet block found")
open(pri, "w").write(new)
for name in ("qwindowscontext.cpp", "qwindowspointerhandler.cpp"):
    path = plugin + "/" + name
    text = open(path).read()
    new = text.replace("QT_CONFIG(tabletevent)", "0")
    if new == text:
        sys.exit(name + ": QT_CONFIG(tabletevent) not found")
    open(path, "w").write(new)
PY
}

# The compilers Qt's win32-g++ spec calls by their plain names are the posix-thread ones.
recipe_toolchain() { # recipe_toolchain <folder>
    mkdir -p "$1"
    local tool
    for tool in gcc g++; do
        ln -sf "$(command -v $triple-$tool-posix)" "$1/$triple-$tool"
    done
}

recipe_build() { # recipe_build <work folder> <prefix>
    local work=$1 prefix=$2
    recipe_toolchain "$work/toolchain"
    export PATH=$work/toolchain:$PATH
    recipe_without_wintab "$work/qtbase"
    mkdir -p "$work/qtbase-build"
    (cd "$work/qtbase-build" && recipe_configure "$work/qtbase" "$prefix" && make -j"$(nproc)" && make install)
    mkdir -p "$work/qtsvg-build"
    (cd "$work/qtsvg-build" && "$prefix/bin/qmake" "$work/qtsvg/qtsvg.pro" && make -j"$(nproc)" && make install)
}

recipe_key() {
    { echo "$qt_version $triple"; declare -f recipe_sources recipe_is_security_patch recipe_configure \
        recipe_without_wintab recipe_toolchain recipe_build; } | sha256sum | cut -c1-12
}

# --- Fetching Debian's sources -------------------------------------------------------------------

# A private apt configuration: the machine's package sources with a deb-src entry beside each deb
# entry (same address, suites, components and Signed-By), so that nothing of the machine's own apt
# setup changes and no root is needed.
private_apt() { # private_apt <folder>
    local apt=$1
    mkdir -p "$apt/lists/partial" "$apt/sources.list.d"
    : > "$apt/sources.list"
    python3 - "$apt/sources.list.d/deb-src.sources" /etc/apt/sources.list /etc/apt/sources.list.d/*.sources /etc/apt/sources.list.d/*.list <<'PY'
import re, sys
out, inputs = sys.argv[1], sys.argv[2:]
stanzas = []
for path in inputs:
    try:
        text = open(path).read()
    except OSError:
        continue
    if path.endswith(".sources"):
        for block in re.split(r"\n\s*\n", text):
            fields = {}
            for line in block.splitlines():
                if line.startswith("#") or ":" not in line:
                    continue
                key, value = line.split(":", 1)
                fields[key.strip()] = value.strip()
            if "deb" in fields.get("Types", "").split() and fields.get("Enabled", "yes") != "no":
                fields["Types"] = "deb-src"
                stanzas.append(fields)
    else:
        for line in text.splitlines():
            m = re.match(r"\s*deb\s+(\[[^\]]*\]\s+)?(\S+)\s+(\S+)\s+(.*)", line)
            if not m:
                continue
            options = dict(o.split("=", 1) for o in (m.group(1) or "[]")[1:-1].split() if "=" in o)
            fields = {"Types": "deb-src", "URIs": m.group(2), "Suites": m.group(3),
                      "Components": m.group(4).strip()}
            if "signed-by" in options:
                fields["Signed-By"] = options["signed-by"]
            stanzas.append(fields)
# Only Debian's own archives: other vendors' repositories carry no Qt.
stanzas = [s for s in stanzas if "debian" in s.get("URIs", "")]
if not stanzas:
    sys.exit("no Debian package source found in the machine's apt configuration")
with open(out, "w") as f:
    for s in stanzas:
        f.write("".join(f"{k}: {v}\n" for k, v in s.items()) + "\n")
PY
}

apt_private() { # apt_private <folder> <apt-get arguments...>
    local apt=$1; shift
    apt-get -o Dir::Etc::SourceList="$apt/sources.list" -o Dir::Etc::SourceParts="$apt/sources.list.d" \
            -o Dir::State::Lists="$apt/lists" -o Dir::Cache::Archives="$apt/archives" \
            -o Debug::NoLocking=1 "$@"
}

# Fetches and unpacks one source package into <work>/<short name> with the security patches of its
# series applied, after checking each applies; the ones that do not are named.
fetch_source() { # fetch_source <work> <apt folder> <package> <short name>
    local work=$1 apt=$2 package=$3 short=$4
    (cd "$work" && apt_private "$apt" source --download-only -qq "$package") || die "apt-get source $package failed"
    local dsc
    dsc=$(ls "$work"/"${package}"_*.dsc | head -n1)
    rm -rf "$work/$short"
    dpkg-source --skip-patches -x "$dsc" "$work/$short" >/dev/null
    local series=$work/$short/debian/patches/series patch applied=() skipped=()
    [ -f "$series" ] || return 0
    while read -r patch _; do
        [ -z "$patch" ] || [[ $patch == \#* ]] && continue
        recipe_is_security_patch "$patch" || continue
        if patch -d "$work/$short" -p1 --dry-run --forward --silent < "$work/$short/debian/patches/$patch" >/dev/null 2>&1; then
            patch -d "$work/$short" -p1 --forward --silent < "$work/$short/debian/patches/$patch"
            applied+=("$patch")
        else
            skipped+=("$patch")
        fi
    done < "$series"
    say "$package: security patches applied: ${applied[*]:-none}"
    [ ${#skipped[@]} -eq 0 ] || say "$package: security patches that do not apply: ${skipped[*]}"
}

build_kit() { # build_kit <kit folder>
    local kit=$1 work=$cache/work-$(recipe_key)
    for tool in apt-get dpkg-source patch python3 make perl $triple-g++-posix; do
        command -v "$tool" >/dev/null || die "$tool is needed to build the kit"
    done
    say "building Qt $qt_version for $triple into $kit (once per machine; about an hour and a half on two cores)"
    rm -rf "$work"
    mkdir -p "$work"
    private_apt "$work/apt"
    apt_private "$work/apt" update -qq || die "apt-get update of the source indices failed"
    local package short
    for package in $(recipe_sources); do
        short=${package%%-opensource-src}
        fetch_source "$work" "$work/apt" "$package" "$short"
    done
    local version
    version=$(sed -n 's/^MODULE_VERSION *= *//p' "$work/qtbase/.qmake.conf")
    [ "$version" = "$qt_version" ] || die "Debian's qtbase is $version, the recipe is for $qt_version"
    rm -rf "$kit.partial"
    recipe_build "$work" "$kit.partial/qt5-mingw"
    # Qt's installed CMake files find their paths relative to themselves: the folder moves freely.
    mv "$kit.partial" "$kit"
    rm -rf "$work"
}

# --- Unpacking a ready kit -----------------------------------------------------------------------

unpack_kit() { # unpack_kit <file>; prints the Qt folder
    local file=$1
    [ -f "$file" ] || die "VOZAVI_WINDOWS_KIT=$file: no such file"
    local sums
    sums=$(dirname "$file")/SHA256SUMS
    if [ -f "$sums" ]; then
        local expected
        expected=$(awk -v name="$(basename "$file")" '$2 == name || $2 == "*" name { print $1 }' "$sums")
        [ -n "$expected" ] || die "$sums names no $(basename "$file")"
        local actual
        actual=$(sha256sum "$file" | cut -d' ' -f1)
        [ "$actual" = "$expected" ] || die "$file does not match $sums"
    fi
    local digest folder
    digest=$(sha256sum "$file" | cut -c1-12)
    folder=$cache/unpacked-$digest
    if [ ! -f "$folder/qt5-mingw/lib/cmake/Qt5/Qt5Config.cmake" ]; then
        say "unpacking $file into $folder"
        rm -rf "$folder.partial"
        mkdir -p "$folder.partial"
        tar -xf "$file" -C "$folder.partial"
        [ -f "$folder.partial/qt5-mingw/lib/cmake/Qt5/Qt5Config.cmake" ] ||
            die "$file holds no qt5-mingw/ with Qt's CMake files"
        rm -rf "$folder"
        mv "$folder.partial" "$folder"
    fi
    echo "$folder/qt5-mingw"
}

# --- Which kit ----------------------------------------------------------------------------------

built=$cache/qt-$qt_version-$(recipe_key)
case "${1:-}" in
    --find|"") ;;
    --key) echo "qt-$qt_version-$(recipe_key)"; exit 0 ;;
 --sources)
        [ -n "${2:-}" ] || die "--sources needs a folder"
        mkdir -p "$2"
        work=$(cd "$2" && pwd)
        private_apt "$work/apt"
        apt_private "$work/apt" update -qq || die "apt-get update of the source indices failed"
        for package in $(recipe_sources); do
            fetch_source "$work" "$work/apt" "$package" "${package%%-opensource-src}"
        done
        recipe_without_wintab "$work/qtbase"
        exit 0 ;;
    *) sed -n '3,18p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2 ;;
esac

if [ -n "${VOZAVI_WINDOWS_KIT:-}" ]; then
    unpack_kit "$VOZAVI_WINDOWS_KIT"
elif [ -f "$built/qt5-mingw/lib/cmake/Qt5/Qt5Config.cmake" ]; then
    echo "$built/qt5-mingw"
elif unpacked=$(ls -dt "$cache"/unpacked-*/qt5-mingw 2>/dev/null | head -n1) && [ -n "$unpacked" ]; then
    # A ready kit unpacked earlier on this machine.
    echo "$unpacked"
elif [ "${1:-}" = --find ]; then
    exit 1
else
    build_kit "$built"
    echo "$built/qt5-mingw"
fi
