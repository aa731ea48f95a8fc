#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Qt-aware static analysis: Debian's clazy over the program's own sources (core/, system/, gui/,
# cli/, sim/; the tests are left out to keep CI short), with the checks that .clazy names. Any
# warning in those folders fails it.
#   scripts/clazy.sh [build folder]     (default: build/, as ./dev.sh build leaves it)
# The build folder must have been built: the forms' headers and the moc files come from it, and
# its compile_commands.json (every preset writes one) gives each file's command line.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
database=$build/compile_commands.json
if ! command -v clazy-standalone >/dev/null; then
    echo "clazy: clazy-standalone is not installed (Debian: clazy)" >&2
    exit 2
fi
[ -f "$database" ] || { echo "clazy: no $database: configure with a preset and build first" >&2; exit 2; }

# .clazy: one check per line, then why; a line starting with no- turns a check of the levels off.
checks=$(sed -e 's/#.*//' -e 's/[[:space:]]*$//' -e '/^$/d' .clazy | awk '{ print $1 }' | paste -sd, -)
root=$PWD
mapfile -t sources < <(python3 - "$database" "$root" <<'PY'
import json, sys
database, root = sys.argv[1], sys.argv[2] + "/"
folders = ("core", "system", "gui", "cli", "sim")
files = {entry["file"] for entry in json.load(open(database))}
for name in sorted(files):
    if name.startswith(root) and name[len(root):].split("/")[0] in folders:
        print(name)
PY
)
[ ${#sources[@]} -gt 0 ] || { echo "clazy: no program sources in $database" >&2; exit 2; }

start=$(date +%s)
report=$(mktemp)
trap 'rm -f "$report"' EXIT
# Warnings in the program's own headers count; Qt's, the generated files' and the tests' do not.
printf '%s\n' "${sources[@]}" | xargs -P "$(nproc)" -n 4 clazy-standalone -p "$build" \
    --checks="$checks" --header-filter="^$root/(core|system|gui|cli|sim)/" \
    --ignore-dirs="(_autogen|/usr/)" >"$report" 2>&1 || true
warnings=$(grep -c 'warning: .*\[-Wclazy-' "$report" || true)
errors=$(grep -c ' error: ' "$report" || true)
if [ "$warnings" -gt 0 ] || [ "$errors" -gt 0 ]; then
    grep -E -A3 'warning: .*\[-Wclazy-| error: ' "$report"
    echo "clazy: $warnings warnings, $errors errors in ${#sources[@]} files ($(( $(date +%s) - start )) s)"
    exit 1
fi
echo "clazy: ${#sources[@]} files, no warnings ($(( $(date +%s) - start )) s)"
