// SPDX-License-Identifier: GPL-3.0-or-later
#include "sdk/libraryloader.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

// The Windows twin. The bare-name LoadLibraryA would also search the current working directory,
// so a kvapi.dll left in a download folder the program happens to be started from would run with
// the user's rights. Only the application folder and System32 are searched.

namespace {

const char* const LibraryName = "kvapi.dll";

std::string applicationFolder()
{
    char path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return {};
    std::string folder(path, length);
    const auto slash = folder.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : folder.substr(0, slash);
}

std::string systemDirectory()
{
    char path[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryA(path, MAX_PATH);
    return length == 0 || length >= MAX_PATH ? std::string() : std::string(path, length);
}

std::string moduleFile(HMODULE module)
{
    char path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(module, path, MAX_PATH);
    return length == 0 || length >= MAX_PATH ? std::string() : std::string(path, length);
}

std::string systemMessage(DWORD code)
{
    char* text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = length && text ? std::string(text, length) : std::string();
    LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ' || message.back() == '.'))
        message.pop_back();
    return message.empty() ? "error " + std::to_string(code) : message;
}

}   // namespace

const char* sdkLibraryName()
{
    return LibraryName;
}

std::vector<std::string> sdkLibraryFolders()
{
    std::vector<std::string> folders;
    for (std::string folder : {applicationFolder(), systemDirectory()}) {
        if (!folder.empty())
            folders.push_back(std::move(folder));
    }
    return folders;
}

SdkLibraryLoad loadSdkLibrary()
{
    SdkLibraryLoad load;
    const HMODULE module = LoadLibraryExA(
        LibraryName, nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module) {
        load.library = module;
        load.path = moduleFile(module);
        return load;
    }
    const DWORD code = GetLastError();
    // A library that is there but cannot be loaded (a dependency missing, the wrong architecture)
    // is told apart from one that is nowhere to be found, whatever the error code says: a missing
    // dependency reports "module not found" too.
    for (const std::string& folder : sdkLibraryFolders()) {
        const std::string candidate = folder + '\\' + LibraryName;
        if (GetFileAttributesA(candidate.c_str()) != INVALID_FILE_ATTRIBUTES) {
            load.path = candidate;
            load.error = candidate + ": " + systemMessage(code);
            break;
        }
    }
    return load;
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
