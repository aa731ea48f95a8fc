#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Mutation check of the firmware update's safety tests. Applies named source mutations to
# core/firmware/firmwarecontroller.cpp (or another file: the flash operations in cameraflash.cpp,
# the file checks in firmwareimage.cpp, the reads in flashreader.cpp), one at a time, in a scratch
# copy of the tree, builds the safety test program for each (or the test program the mutant names;
# in one scratch build folder beside the copy, so that every mutant rebuilds only the changed file
# and relinks, and so does a second run with the same MUTATION_DIR) and runs it. Every mutant must
# make the test fail: a mutant that survives marks a promise no test holds the update to.
#
# Prints a table mutant -> killed / survived and exits non-zero when a mutant survives (or when
# the unmutated tree does not pass). Slow (a build and a test run per mutant): not part of CTest.
#
#   scripts/mutation-check.sh [mutant name ...]     (no names: every mutant)
#
# Environment: MUTATION_DIR, the scratch folder (default: a new temporary folder, removed at the
# end); MUTATION_QUICK=1 leaves the fault sweeps out (a mutant that only a sweep would catch then
# shows as survived); CMAKE_CXX_COMPILER_LAUNCHER (for example ccache) is used by the build as
# usual.

set -euo pipefail

source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
target=core/firmware/firmwarecontroller.cpp
test_program=tst_firmwaresafety

if [[ -n "${MUTATION_DIR:-}" ]]; then
    scratch="$MUTATION_DIR"
    mkdir -p "$scratch"
else
    scratch="$(mktemp -d "${TMPDIR:-/tmp}/vozavi-mutation.XXXXXX")"
    trap 'rm -rf "$scratch"' EXIT
fi
tree="$scratch/tree"
build="$scratch/build"
log="$scratch/log"
mkdir -p "$log"

# The mutations: name, then a Python literal tuple (text to find, replacement[, file[, test
# program]]). Each text must occur exactly once in its file, so that a change of the source cannot
# make a mutation silently miss its target.
mutations=(
"no-invalidation"
"('    if (!invalidateImage()) {', '    if (false) {')"

"sync-before-read-back"
"('    if (!validateUpload(image)) {', '    if (!finalizeUpload() || !validateUpload(image)) {')"

"no-restore-after-a-failure"
"('        relocked = flash.setProtection(kv::Factory::FlashProtect, kv::Factory::FlashStatusProtected,', '        relocked = result == Programming::Failed || flash.setProtection(kv::Factory::FlashProtect, kv::Factory::FlashStatusProtected,')"

"read-back-skips-the-first-byte"
"('    return std::memcmp(buffer.data(), expected, static_cast<std::size_t>(count)) == 0\n             ? Piece::Same', '    return std::memcmp(buffer.data() + 1, expected + 1, static_cast<std::size_t>(count - 1)) == 0\n             ? Piece::Same', 'core/firmware/flashreader.cpp')"

"read-back-ignores-the-last-byte-of-each-piece"
"('    return std::memcmp(buffer.data(), expected, static_cast<std::size_t>(count)) == 0\n             ? Piece::Same', '    return std::memcmp(buffer.data(), expected, static_cast<std::size_t>(count - 1)) == 0\n             ? Piece::Same', 'core/firmware/flashreader.cpp')"

"invalidation-without-read-back"
"('    const bool cleared = flash.readBack(address, zeros, length) == ReadBack::Same;', '    const bool cleared = true;')"

"invalidation-trusts-the-write-reply"
"('    const bool cleared = flash.readBack(address, zeros, length) == ReadBack::Same;', '    const bool cleared = oldImageCleared;')"

"camera-stopping-not-told"
"('        say(gone ? gone : failure);', '        say(failure);')"

"camera-stopping-at-the-relock-not-told"
"('            if (const char* const gone = stoppedAnsweringText())\n                say(gone);', '            static_cast<void>(stoppedAnsweringText());')"

"camera-stopping-told-for-a-camera-that-answers"
"('    if (!whole || whole->isAvailable())', '    if (!whole)')"

"phase-of-a-stopped-camera-not-tracked"
"('    phase = entered;', '')"

"unacknowledged-invalidation-counts-as-cleared"
"('    oldImageCleared = flash.write(address, zeros, length);', '    static_cast<void>(flash.write(address, zeros, length));\n    oldImageCleared = true;')"

"acknowledged-invalidation-not-noted"
"('    oldImageCleared = flash.write(address, zeros, length);', '    static_cast<void>(flash.write(address, zeros, length));')"

"lost-camera-during-the-upload-said-to-keep-its-firmware"
"('    case UpdatePhase::Uploading:\n', '    case UpdatePhase::Uploading:\n        return QT_TR_NOOP(\"The camera stopped answering before the update changed its firmware. It keeps the firmware it had; reconnect it and run the update again.\");\n')"

"no-started-line-before-the-flash"
"('    recorder_.recordStart();', '', 'core/firmware/firmwaresession.cpp', 'tst_outagesweeps')"

"started-line-after-the-unlock"
"('    if (beforeFlashCommands)\n        beforeFlashCommands();\n    cancellable = true;\n    enterPhase(UpdatePhase::Unlocking);\n    say(QT_TR_NOOP(\"Unlocking Flash memory for bulk I/O...\"));\n    if (!flash.setProtection(kv::Factory::FlashUnprotect, 0, UnlockTimeout)) {', '    cancellable = true;\n    enterPhase(UpdatePhase::Unlocking);\n    say(QT_TR_NOOP(\"Unlocking Flash memory for bulk I/O...\"));\n    const bool unlocked = flash.setProtection(kv::Factory::FlashUnprotect, 0, UnlockTimeout);\n    if (beforeFlashCommands)\n        beforeFlashCommands();\n    if (!unlocked) {', 'core/firmware/firmwarecontroller.cpp', 'tst_outagesweeps')"

"erase-check-skipped"
"('        if (!flash.sectorErased(sector)) {', '        if (false) {')"

"read-back-buffer-not-refilled"
"('        buffer[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(~expected[i]);', '        buffer[static_cast<std::size_t>(i)] = expected[i];', 'core/firmware/flashreader.cpp')"

"no-read-between-alike-pieces"
"('    if (heldKnown_ && !heldEquals(unlike, count))\n        return true;\n    for', '    if (true)\n        return true;\n    for', 'core/firmware/flashreader.cpp')"

"flash-size-not-checked"
"('    if (size != firmware::FlashSize::Agrees) {', '    if (false) {')"

"flash-larger-than-the-model-accepted"
"('        return past == start ? FlashSize::Agrees : FlashSize::Larger;', '        return FlashSize::Agrees;', 'core/firmware/flashreader.cpp')"

"relock-sent-once"
"('    while (!relocked && relockTries < RelockAttempts) {', '    while (!relocked && relockTries < 1) {', 'core/firmware/firmwarecontroller.cpp', 'tst_firmwareflash')"

"model-read-once"
"('    for (int read = 1; read < ModelReads; ++read) {', '    for (int read = 1; read < 1; ++read) {', 'core/firmware/flashreader.cpp')"

"region-head-not-checked"
"('    if (firmware::regionStateOfHead(head) == firmware::RegionState::Unknown) {', '    if (false) {')"

"bytes-after-the-data-accepted"
"('        if (held > declared) {', '        if (false) {', 'core/firmware/firmwareimage.cpp')"

"upload-searches-the-word-from-byte-0"
"('    if (!layout)\n        return indexAfterSyncWord(data, length);', '    return indexAfterSyncWord(data, length);', 'core/firmware/firmwarefile.cpp')"

"interface-cast-takes-the-first-base"
"('        if (!namesType(image, base.typeDescriptor, decoratedName))\n            continue;', '        if (i != 1)\n            continue;', 'core/sdk/interfacecast.cpp', 'tst_interfacecast')"

"interface-cast-ignores-the-displacement"
"('    return complete + match.memberDisplacement;', '    return complete;', 'core/sdk/interfacecast.cpp', 'tst_interfacecast')"

"interface-cast-ignores-the-locator-signature"
"('    if (locator.signature != LocatorSignature || locator.constructorOffset != 0', '    if (locator.constructorOffset != 0', 'core/sdk/interfacecast.cpp', 'tst_interfacecast')"

"interface-cast-ignores-the-image-base"
"('\n        || locatorAddress - locator.self != image.base)', ')', 'core/sdk/interfacecast.cpp', 'tst_interfacecast')"

"interface-cast-reads-records-outside-the-module"
"('    if (rva < 0 || !image.holds(static_cast<std::size_t>(rva), sizeof(T)))', '    if (rva < 0)', 'core/sdk/interfacecast.cpp', 'tst_interfacecast')"

"interface-cast-takes-an-ambiguous-base"
"('        if (found)   // the interface twice over: ambiguous\n            return nullptr;\n', '', 'core/sdk/interfacecast.cpp', 'tst_interfacecast')"

"interface-cast-takes-a-private-base"
"('    if (!found || (match.attributes & unreachable) || match.vbtableDisplacement != -1)', '    if (!found || (match.attributes & BaseVirtual) || match.vbtableDisplacement != -1)', 'core/sdk/interfacecast.cpp', 'tst_interfacecast')"

"interface-cast-takes-a-virtual-base"
"(' || (hierarchy.attributes & HierarchyVirtual)', '', 'core/sdk/interfacecast.cpp', 'tst_interfacecast')"

"restore-without-its-region-check"
"('        || backup.header.regionLength != static_cast<std::uint32_t>(layout.regionSize))\n        return BackupFit::OtherRegion;', '        && false)\n        return BackupFit::OtherRegion;', 'core/firmware/flashbackup.cpp', 'tst_cli')"

"restore-model-check-replaced-by-the-region-check"
"('    if (backup.header.model != model)\n        return BackupFit::OtherModel;', '    if (backup.header.regionStart != layout.regionStart)\n        return BackupFit::OtherModel;', 'core/firmware/flashbackup.cpp', 'tst_cli')"

"restore-takes-the-header-for-the-data-size"
"('    if (backup.data.size() != layout.regionSize)\n        return BackupFit::OtherModelsRegion;', '', 'core/firmware/flashbackup.cpp', 'tst_cli')"

"camera-lock-released-when-the-relock-begins"
"('    repeats_.onStep(step);', '    if (step.phase == UpdatePhase::Relocking)\n        lock_.reset();\n    repeats_.onStep(step);', 'core/firmware/firmwaresession.cpp', 'tst_firmwaresession')"

"camera-lock-released-before-the-run"
"('    controller_.run(source, serial);\n    // The computer may sleep again', '    lock_.reset();\n    controller_.run(source, serial);\n    // The computer may sleep again', 'core/firmware/firmwaresession.cpp', 'tst_firmwaresession')"

"camera-lock-file-truncated"
"('    constexpr int flags = O_RDONLY | O_NOFOLLOW', '    constexpr int flags = O_RDWR | O_TRUNC | O_NOFOLLOW', 'core/firmware/cameralock_posix.cpp', 'tst_cameralock')"

"camera-lock-follows-links"
"('    constexpr int flags = O_RDONLY | O_NOFOLLOW', '    constexpr int flags = O_RDONLY', 'core/firmware/cameralock_posix.cpp', 'tst_cameralock')"

"history-follows-links"
"('    const int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK', '    const int flags = O_CLOEXEC | O_NONBLOCK', 'core/firmware/updatehistory.cpp', 'tst_updatehistory')"

"history-takes-any-file"
"('    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {', '    if (::fstat(fd, &status) != 0) {', 'core/firmware/updatehistory.cpp', 'tst_updatehistory')"

"history-lock-waits-without-bound"
"('        locked_ = file_.tryLock(waitMs);', '        locked_ = file_.tryLock(waitMs * 100);', 'core/firmware/updatehistory.cpp', 'tst_updatehistory')"

"history-rotation-truncates-first"
"('    QSaveFile rewrite(path_);', '    QSaveFile rewrite(path_);\n    QFile(path_).resize(0);', 'core/firmware/updatehistory.cpp', 'tst_updatehistory')"

"history-rotation-drops-an-oversized-newest-record"
"('        if (!kept.isEmpty() && used + line.size() + 1 > budget)', '        if (used + line.size() + 1 > budget)', 'core/firmware/updatehistory.cpp', 'tst_updatehistory')"

"history-newest-records-read-the-whole-file"
"('            if (slackRead > Slack)\n                return false;', '            if (slackRead > Slack)\n                return true;', 'core/firmware/updatehistory.cpp', 'tst_updatehistory')"

"history-phase-ignored"
"('    if (phase)\n        return *phase != UpdatePhase::Checking;', '', 'core/firmware/updatehistory.cpp', 'tst_updatehistory')"

"history-backup-of-any-camera"
"('                return record.isBackup() && record.serial == serial', '                return record.isBackup()', 'core/firmware/updatehistory.cpp', 'tst_updatehistory')"

"history-any-record-is-a-backup"
"('                return record.isBackup() && record.serial == serial', '                return record.serial == serial', 'core/firmware/updatehistory.cpp', 'tst_updatehistory')"

"started-line-says-checking"
"('        std::max(record_.phase.value_or(UpdatePhase::Unlocking), UpdatePhase::Unlocking);', '        std::min(record_.phase.value_or(UpdatePhase::Unlocking), UpdatePhase::Unlocking);', 'core/firmware/updaterecorder.cpp', 'tst_firmwaresession')"

"relock-counts-as-reaching-the-flash"
"('(step.phase != UpdatePhase::Relocking || unlocked))', '(step.phase != UpdatePhase::Relocking || !unlocked || unlocked))', 'core/firmware/updaterecorder.cpp', 'tst_firmwaresession')"

"history-problem-unsaid-before-the-question"
"('    recorder_.checkHistory();\n', '', 'core/firmware/firmwaresession.cpp', 'tst_firmwaresession')"

"history-outcome-problem-unsaid"
"('        emit historyProblem(QStringLiteral(\"The update history could not record the outcome of \"', '        if (false) emit historyProblem(QStringLiteral(\"The update history could not record the outcome of \"', 'core/firmware/updaterecorder.cpp', 'tst_firmwaresession')"

"restore-of-a-foreign-backup"
"('    if (knownOrigin_ && !knownOrigin_(*backup_))', '    if (false)', 'core/firmware/firmwareimage.cpp', 'tst_cli')"
)

selected=("$@")
wanted() {
    [[ ${#selected[@]} -eq 0 ]] && return 0
    local name
    for name in "${selected[@]}"; do
        [[ "$name" == "$1" ]] && return 0
    done
    return 1
}

# The scratch tree: the sources as they are now, without build folders or the repository. Copied
# over an earlier copy with the files' times, so that the build folder sees only what changed.
echo "copying the tree to $tree"
mkdir -p "$tree"
tar -C "$source_dir" --exclude='./build*' --exclude='./.git' -cf - . | tar -C "$tree" -xf -
rm -rf "$scratch/original" "$scratch/original-files"
cp -R "$tree/$(dirname "$target")" "$scratch/original"

# Paths relative to the scratch tree, so that a compiler cache can share objects with a build
# of the real tree.
export CCACHE_BASEDIR="$tree"
echo "configuring $build"
cmake -S "$tree" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug > "$log/configure.txt" 2>&1

build_test() { # build_test <log name> [test program]
    cmake --build "$build" --target "${2:-$test_program}" > "$log/build-$1.txt" 2>&1
}

# Runs the test functions one by one, the quick ones first and the sweeps last, and stops at the
# first that fails; prints the name of that function, or nothing when all pass.
# A sweep takes minutes on a busy machine: more than Qt Test's five minutes per function.
export QTEST_FUNCTION_TIMEOUT="${QTEST_FUNCTION_TIMEOUT:-1800000}"
sweeps() {
    [[ "${MUTATION_QUICK:-0}" == 1 ]] || grep 'Sweep$'
}
first_failure() { # first_failure <log name> [test program]
    local functions function program="$build/bin/${2:-$test_program}"
    functions="$(QT_QPA_PLATFORM=offscreen "$program" -functions 2>/dev/null | sed -n 's/()$//p')"
    for function in $(grep -v 'Sweep$' <<<"$functions") $(sweeps <<<"$functions"); do
        if ! QT_QPA_PLATFORM=offscreen timeout 1800 "$program" "$function" \
                > "$log/run-$1-$function.txt" 2>&1; then
            echo "$function"
            return
        fi
    done
}

# The test program a mutation names (its fourth element), or the safety test's.
program_of() {
    python3 -c 'import ast, sys; m = ast.literal_eval(sys.argv[1]); print(m[3] if len(m) > 3 else sys.argv[2])' \
        "$1" "$test_program"
}

# Every test program the chosen mutants need must pass on the unmutated tree.
programs=()
for ((i = 0; i < ${#mutations[@]}; i += 2)); do
    wanted "${mutations[i]}" || continue
    program="$(program_of "${mutations[i + 1]}")"
    [[ " ${programs[*]} " == *" $program "* ]] || programs+=("$program")
done
for program in "${programs[@]}"; do
    echo "building and running $program on the unmutated tree"
    build_test "original-$program" "$program"
    baseline="$(first_failure "original-$program" "$program")"
    if [[ -n "$baseline" ]]; then
        echo "the unmutated tree fails $program $baseline: see $log" >&2
        exit 2
    fi
done

apply_mutation() {
    python3 - "$tree" "$scratch/original" "$target" "$1" <<'EOF'
import ast, os, sys
tree, original, target, spec = sys.argv[1:5]
# (text to find, replacement) in the controller, or (text, replacement, file) for another file
# (of its folder, or elsewhere). Every file of the folder, and every file elsewhere that an earlier
# mutant changed, is put back first, so that one mutant is in the tree.
mutation = ast.literal_eval(spec)
find, replace = mutation[0], mutation[1]
path = mutation[2] if len(mutation) > 2 else target
folder = os.path.dirname(target)
others = os.path.join(os.path.dirname(original), 'original-files')
for name in os.listdir(original):
    kept = open(os.path.join(original, name)).read()
    current = os.path.join(tree, folder, name)
    if open(current).read() != kept:
        open(current, 'w').write(kept)
for root, _, names in os.walk(others):
    for name in names:
        kept = open(os.path.join(root, name)).read()
        current = os.path.join(tree, os.path.relpath(os.path.join(root, name), others))
        if open(current).read() != kept:
            open(current, 'w').write(kept)
if not find:
    sys.exit(0)
if os.path.dirname(path) == folder:
    text = open(os.path.join(original, os.path.basename(path))).read()
else:
    kept = os.path.join(others, path)
    if not os.path.exists(kept):
        os.makedirs(os.path.dirname(kept), exist_ok=True)
        open(kept, 'w').write(open(os.path.join(tree, path)).read())
    text = open(kept).read()
count = text.count(find)
if count != 1:
    sys.exit(f"the text of the mutation occurs {count} times instead of once")
open(os.path.join(tree, path), 'w').write(text.replace(find, replace))
EOF
}

results=()
survivors=0
for ((i = 0; i < ${#mutations[@]}; i += 2)); do
    name="${mutations[i]}"
    wanted "$name" || continue
    if ! apply_mutation "${mutations[i + 1]}"; then
        results+=("$name|NOT APPLIED (the source changed)")
        survivors=$((survivors + 1))
        continue
    fi
    program="$(program_of "${mutations[i + 1]}")"
    if ! build_test "$name" "$program"; then
        results+=("$name|killed (does not build)")
        continue
    fi
    echo "running $name ($program)"
    failed="$(first_failure "$name" "$program")"
    if [[ -n "$failed" ]]; then
        results+=("$name|killed by $program $failed")
    else
        results+=("$name|SURVIVED")
        survivors=$((survivors + 1))
    fi
done
apply_mutation "('', '')"   # the folder as it was

printf '\n%-48s %s\n' "mutant" "result"
printf '%-48s %s\n' "------" "------"
for row in "${results[@]}"; do
    printf '%-48s %s\n' "${row%%|*}" "${row#*|}"
done
if ((survivors > 0)); then
    echo "$survivors mutant(s) not killed"
    exit 1
fi
echo "every mutant killed"
