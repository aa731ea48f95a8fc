#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The layout of the C++ sources against .clang-format: lists every C++ file under version control
# that clang-format would change and fails when there is one, so that a change brings no layout
# noise for the next reader.
#   scripts/format-check.sh          check (CI runs this)
#   scripts/format-check.sh --fix    format those files in place
set -euo pipefail
cd "$(dirname "$0")/.."

clang_format=${CLANG_FORMAT:-clang-format}
if ! command -v "$clang_format" >/dev/null; then
    echo "format check: $clang_format is not installed (Debian: clang-format)" >&2
    exit 2
fi
mapfile -d '' files < <(git ls-files -z -- '*.cpp' '*.h' '*.c')
[ ${#files[@]} -gt 0 ] || { echo "format check: no C++ files under version control" >&2; exit 2; }

if [ "${1:-}" = --fix ]; then
    printf '%s\0' "${files[@]}" | xargs -0 -n 50 "$clang_format" -i
    exit 0
fi

unformatted=$(printf '%s\0' "${files[@]}" | xargs -0 -n 50 "$clang_format" --dry-run 2>&1 \
              | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: warning: code should be clang-formatted.*/\1/p' \
              | sort -u)
if [ -n "$unformatted" ]; then
    echo "format check: $(wc -l <<<"$unformatted") of ${#files[@]} files are not laid out as .clang-format says" \
         "(scripts/format-check.sh --fix formats them):"
    while IFS= read -r file; do echo "    $file"; done <<<"$unformatted"
    exit 1
fi
echo "format check: ${#files[@]} files laid out as .clang-format says"
