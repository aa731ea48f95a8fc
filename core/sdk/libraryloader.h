// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Loading the camera SDK library. The program reaches the SDK only through the library's two
// exports, so start-up needs no more than these operations. Each platform has its own twin of
// them: libraryloader_win.cpp on Windows, libraryloader.cpp everywhere else.
//
// The library is looked for in a fixed list of folders and loaded by its full path, never by a
// bare name: the working directory is not in the list, so a library planted in whatever folder
// the program was started from never runs as the camera SDK.

#include <string>
#include <vector>

// An opaque handle of the loaded library; null when it could not be loaded.
using SdkLibrary = void*;

// The library's file name: kvapi.dll on Windows, libkvapi.so elsewhere.
const char* sdkLibraryName();

// The folders searched, in order, all absolute. Windows: the program's own folder, then
// System32. Elsewhere: the program's own folder, then the absolute elements of LD_LIBRARY_PATH
// (empty and relative elements, which the dynamic loader would take from the working directory,
// are skipped), then the absolute folders of the program's run path with $ORIGIN standing for
// the program's folder (where an installed program finds the simulator), then the system's
// library folders (those named in /etc/ld.so.conf and the folders the dynamic loader always
// searches).
std::vector<std::string> sdkLibraryFolders();

// What loading produced. The first folder that holds the library decides: when the file found
// there cannot be loaded, loading fails rather than quietly taking another copy from further on.
struct SdkLibraryLoad {
    SdkLibrary library = nullptr;
    // The file loaded, or the one that failed to load; empty when no folder holds the library.
    std::string path;
    // Why a file that was found could not be loaded (the system's own words, naming the file);
    // empty when loaded or when nothing was found.
    std::string error;
};

// Searches sdkLibraryFolders() for sdkLibraryName() and loads the first one found.
SdkLibraryLoad loadSdkLibrary();

// Address of an export of the library, or null when the library does not export that name.
void* sdkSymbol(SdkLibrary library, const char* name);

// Unloads the library; every pointer into it is invalid afterwards.
void unloadSdkLibrary(SdkLibrary library);
