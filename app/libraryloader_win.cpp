#include "libraryloader.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

// The Windows twin. The bare-name LoadLibraryA would also search the current working directory,
// so a kvapi.dll left in a download folder the program happens to be started from would run with
// the user's rights. Only the application folder and System32 are searched.

SdkLibrary loadSdkLibrary()
{
    return LoadLibraryExA("kvapi.dll", nullptr,
                          LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
}

void* sdkSymbol(SdkLibrary library, const char* name)
{
    if (!library)
        return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void unloadSdkLibrary(SdkLibrary library)
{
    if (library)
        FreeLibrary(static_cast<HMODULE>(library));
}
