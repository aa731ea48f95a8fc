#pragma once
// Loading the camera SDK library. The program reaches the SDK only through the library's two
// exports, so start-up needs no more than these three operations. Each platform has its own
// twin of them: libraryloader_win.cpp on Windows, libraryloader.cpp everywhere else.

// An opaque handle of the loaded library; null when it could not be loaded.
using SdkLibrary = void*;

// Loads the SDK library by its bare name (kvapi.dll, or libkvapi.so outside Windows). The
// program's own folder is searched first and the current working directory never: a library
// planted in whatever folder the program was started from must not run as the camera SDK.
SdkLibrary loadSdkLibrary();

// Address of an export of the library, or null when the library does not export that name.
void* sdkSymbol(SdkLibrary library, const char* name);

// Unloads the library; every pointer into it is invalid afterwards.
void unloadSdkLibrary(SdkLibrary library);
