#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The boundary check's mutants.

The program's side of the boundary (interfacecast.cpp, kv.h and the by-value call in
boundary.cpp) is changed one way at a time, built with MinGW and run under Wine against the
reference library. The unchanged program must pass; every mutant must fail (a crash is a failure
too): a mutant that passes marks a fault the boundary check would not see.

  boundary-mutants.py <MinGW g++> <source tree> <kvapi.dll> <scratch folder> <runner> [argument ...]

The runner and its arguments start a Windows program (wine, or the build's own wrapper around
it); WINEPREFIX and WINEDEBUG come from the caller. BOUNDARY_MUTANTS, a list of names separated
by spaces, picks some of the mutants.
"""

import os
import shutil
import subprocess
import sys

CAST = "core/sdk/interfacecast.cpp"

# name -> [(file, text to find, replacement)]; each text must occur exactly once in its file.
MUTANTS = {
    "first-base": [
        (CAST, "        if (!namesType(image, base.typeDescriptor, decoratedName))\n            continue;",
         "        if (i != 1)\n            continue;")],
    "displacement-ignored": [
        (CAST, "    return complete + match.memberDisplacement;", "    return complete;")],
    "no-record-checks": [
        (CAST, "    if (locator.signature != LocatorSignature || locator.constructorOffset != 0\n"
               "        || locatorAddress - locator.self != image.base)", "    if (false)"),
        (CAST, "    if (rva < 0 || !image.holds(static_cast<std::size_t>(rva), sizeof(T)))",
         "    if (false)"),
        (CAST, "    if (length > MaxNameBytes || rva < 0\n"
               "        || !image.holds(static_cast<std::size_t>(rva), sizeof(TypeDescriptor) + length))",
         "    if (false)"),
        (CAST, "        || hierarchy.signature != HierarchySignature || (hierarchy.attributes & HierarchyVirtual)\n", ""),
        (CAST, "        if (found)   // the interface twice over: ambiguous\n            return nullptr;\n", ""),
        (CAST, "    if (!found || (match.attributes & unreachable) || match.vbtableDisplacement != -1)",
         "    if (!found)")],
    "signature-unchecked": [
        (CAST, "    if (locator.signature != LocatorSignature || locator.constructorOffset != 0",
         "    if (locator.constructorOffset != 0")],
    "image-base-unchecked": [
        (CAST, "\n        || locatorAddress - locator.self != image.base)", ")")],
    "private-base-taken": [
        (CAST, "    if (!found || (match.attributes & unreachable) || match.vbtableDisplacement != -1)",
         "    if (!found || (match.attributes & BaseVirtual) || match.vbtableDisplacement != -1)")],
    "virtual-base-taken": [
        (CAST, " || (hierarchy.attributes & HierarchyVirtual)", ""),
        (CAST, "    if (!found || (match.attributes & unreachable) || match.vbtableDisplacement != -1)",
         "    if (!found || (match.attributes & BasePrivate))")],
    "compiler-by-value-call": [
        ("core/sdk/kv.h", "    virtual SensorSettings* getSettings(SensorSettings* settings) = 0;",
         "    virtual SensorSettings getSettings() = 0;"),
        ("tests/refsdk/boundary.cpp", "    return sensor->getSettings(settings);",
         "    *settings = sensor->getSettings();\n    return settings;")],
}

FILES = ["core/sdk/kv.h", "core/sdk/typerecords.h", "core/sdk/moduleimage.h", CAST,
         "core/sdk/moduleimage_win.cpp", "tests/refsdk/boundary.cpp"]


def build_and_run(cxx, runner, tree, library):
    """Builds the boundary program in tree; returns (passed, output)."""
    program = os.path.join(tree, "boundary.exe")
    sdk = os.path.join(tree, "core/sdk")
    build = subprocess.run(
        [cxx, "-std=c++17", "-O1", "-Wall", "-Wextra", "-I" + os.path.join(tree, "core"),
         os.path.join(tree, "tests/refsdk/boundary.cpp"), os.path.join(sdk, "interfacecast.cpp"),
         os.path.join(sdk, "moduleimage_win.cpp"), "-static", "-o", program],
        capture_output=True, text=True)
    if build.returncode != 0:
        sys.exit("the boundary program does not build in %s:\n%s" % (tree, build.stderr))
    try:
        run = subprocess.run(runner + [program, library], capture_output=True, text=True,
                             timeout=120, errors="replace")
    except subprocess.TimeoutExpired:
        return False, "timed out"
    passed = run.returncode == 0 and "PASS: 0 failed" in run.stdout
    return passed, run.stdout + run.stderr


def main():
    cxx, source, library, scratch = sys.argv[1:5]
    runner = sys.argv[5:]
    names = os.environ.get("BOUNDARY_MUTANTS", "").split() or list(MUTANTS)
    shutil.rmtree(scratch, ignore_errors=True)

    def copy_tree(tree):
        for name in FILES:
            os.makedirs(os.path.dirname(os.path.join(tree, name)), exist_ok=True)
            shutil.copy(os.path.join(source, name), os.path.join(tree, name))

    tree = os.path.join(scratch, "unchanged")
    copy_tree(tree)
    passed, output = build_and_run(cxx, runner, tree, library)
    if not passed:
        sys.exit("the unchanged boundary program fails:\n" + output)
    print("unchanged: passed")

    survivors = []
    for name in names:
        tree = os.path.join(scratch, name)
        copy_tree(tree)
        for file, find, replacement in MUTANTS[name]:
            path = os.path.join(tree, file)
            with open(path) as f:
                text = f.read()
            if text.count(find) != 1:
                sys.exit("%s: the text to change occurs %d times in %s:\n%s"
                         % (name, text.count(find), file, find))
            with open(path, "w") as f:
                f.write(text.replace(find, replacement))
        passed, output = build_and_run(cxx, runner, tree, library)
        if passed:
            survivors.append(name)
            print("%s: survived" % name)
        else:
            failed = [line for line in output.splitlines() if line.startswith("FAIL: ")]
            print("%s: killed (%s)" % (name, failed[0][6:] if failed else "the program ended abnormally"))
    if survivors:
        sys.exit("mutants the boundary check does not catch: " + ", ".join(survivors))


if __name__ == "__main__":
    main()
