#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Validates a desktop entry or an AppStream metainfo file with the desktop's own validators and
# fails on any error or warning they report.
#   packaging/validate.sh desktop <file.desktop>
#   packaging/validate.sh metainfo <file.metainfo.xml>
#   packaging/validate.sh tree <install root>   the metadata with the desktop entry it names
# Exits 77 (a skipped test) when the validator is not installed: `./dev.sh test` installs both
# (Debian packages desktop-file-utils and appstream).
set -euo pipefail

kind=$1
file=$2

need() {
    command -v "$1" >/dev/null || { echo "$1 is not installed (Debian package $2)"; exit 77; }
}

case "$kind" in
    desktop)
        need desktop-file-validate desktop-file-utils
        # The validator's exit status counts errors only; a warning is a failure here too. Hints
        # are left out: they are advice on menus (such as an entry in two main categories).
        report=$(desktop-file-validate --no-hints "$file" 2>&1) || { echo "$report"; exit 1; }
        if [ -n "$report" ]; then
            echo "$report"
            exit 1
        fi
        ;;
    metainfo)
        need appstreamcli appstream
        # Fails on errors and warnings; --no-net keeps the addresses unchecked.
        appstreamcli validate --no-net --explain "$file"
        ;;
    tree)
        need appstreamcli appstream
        # Also checks that the desktop entry the metadata launches is installed beside it.
        appstreamcli validate-tree --no-net "$file"
        ;;
    *)
        echo "unknown kind: $kind" >&2
        exit 2
        ;;
esac
echo "valid: $file"
