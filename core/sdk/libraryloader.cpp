// SPDX-License-Identifier: GPL-3.0-or-later
#include "sdk/libraryloader.h"

#include "sdk/ordinaryfile.h"

#include <dlfcn.h>
#include <glob.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

// The portable twin. The dynamic loader's own search for a bare name would take the working
// directory for every empty or relative element of LD_LIBRARY_PATH (an unset variable extended
// with "export LD_LIBRARY_PATH=/opt/x:$LD_LIBRARY_PATH" ends in one), so the search is done here
// and the library loaded by its full path. The program's folder comes from /proc/self/exe
// because no Qt application object exists yet when the SDK is loaded.

namespace {

const char* const LibraryName = "libkvapi.so";

std::string executableFolder()
{
    std::string path(4096, '\0');
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
    if (length <= 0 || static_cast<size_t>(length) >= path.size())
        return {};
    path.resize(static_cast<size_t>(length));
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, std::max<size_t>(slash, 1));
}

bool isFile(const std::string& path)
{
    return isOrdinaryFile(QFile::decodeName(path.c_str()));
}

bool isFolder(const std::string& path)
{
    struct stat status = {};
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

void addFolder(std::vector<std::string>& folders, std::string folder)
{
    // Only absolute folders: anything else would be read from the working directory.
    if (folder.empty() || folder.front() != '/')
        return;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (std::find(folders.begin(), folders.end(), folder) == folders.end())
        folders.push_back(std::move(folder));
}

// The folders named in a configuration file of the dynamic loader's cache, following its
// "include" lines. Depth-limited so that a file including itself cannot loop.
void addConfiguredFolders(std::vector<std::string>& folders, const std::string& file, int depth)
{
    if (depth > 8)
        return;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string first;
        if (!(words >> first))
            continue;
        if (first == "include") {
            std::string pattern;
            while (words >> pattern) {
                if (pattern.front() != '/') {
                    const auto slash = file.rfind('/');
                    pattern = file.substr(0, slash == std::string::npos ? 0 : slash + 1) + pattern;
                }
                glob_t found = {};
                if (glob(pattern.c_str(), 0, nullptr, &found) == 0) {
                    for (size_t i = 0; i < found.gl_pathc; ++i)
                        addConfiguredFolders(folders, found.gl_pathv[i], depth + 1);
                }
                globfree(&found);
            }
            continue;
        }
        if (first == "hwcap")
            continue;
        // Folders are separated by white space, colons or commas.
        std::replace(line.begin(), line.end(), ':', ' ');
        std::replace(line.begin(), line.end(), ',', ' ');
        std::istringstream entries(line);
        std::string folder;
        while (entries >> folder) {
            if (isFolder(folder))
                addFolder(folders, folder);
        }
    }
}

// The program's own run path (DT_RUNPATH), read from its dynamic section as the dynamic loader
// reads it: an installed program names its package's private library folder there, relative to
// its own folder ($ORIGIN/../lib/VAVozavi), so that an installed tree works from any prefix.
std::string programRunPath()
{
    void* const program = dlopen(nullptr, RTLD_LAZY);
    if (!program)
        return {};
    link_map* map = nullptr;
    const bool found = dlinfo(program, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_ld;
    dlclose(program);
    if (!found)
        return {};
    ElfW(Addr) strings = 0;
    ElfW(Xword) runPath = 0;
    bool hasRunPath = false;
    for (const ElfW(Dyn)* entry = map->l_ld; entry->d_tag != DT_NULL; ++entry) {
        if (entry->d_tag == DT_STRTAB) {
            strings = entry->d_un.d_ptr;
        } else if (entry->d_tag == DT_RUNPATH) {
            runPath = entry->d_un.d_val;
            hasRunPath = true;
        }
    }
    if (!hasRunPath || strings == 0)
        return {};
    // The dynamic loader relocates the table's address in place when it maps the program; one
    // that does not leaves it relative to where the program was mapped.
    if (strings < map->l_addr)
        strings += map->l_addr;
    return reinterpret_cast<const char*>(strings) + runPath;
}

// The run path's folders with $ORIGIN (or ${ORIGIN}) replaced by the program's folder. Other
// substitutions ($LIB, $PLATFORM) name folders of the system's own libraries and are left out.
void addRunPathFolders(std::vector<std::string>& folders, const std::string& origin)
{
    const std::string runPath = programRunPath();
    size_t start = 0;
    while (start <= runPath.size()) {
        const size_t end = std::min(runPath.find(':', start), runPath.size());
        std::string folder = runPath.substr(start, end - start);
        start = end + 1;
        static const std::string tokens[] = {"${ORIGIN}", "$ORIGIN"};
        for (const std::string& token : tokens) {
            const size_t at = folder.find(token);
            if (at != std::string::npos && !origin.empty())
                folder.replace(at, token.size(), origin);
        }
        if (folder.find('$') == std::string::npos)
            addFolder(folders, folder);
    }
}

}   // namespace

const char* sdkLibraryName()
{
    return LibraryName;
}

std::vector<std::string> sdkLibraryFolders()
{
    std::vector<std::string> folders;
    const std::string programFolder = executableFolder();
    addFolder(folders, programFolder);

    if (const char* searchPath = std::getenv("LD_LIBRARY_PATH")) {
        // Split by hand: an empty element between two colons must be seen to be skipped.
        const std::string path(searchPath);
        size_t start = 0;
        for (;;) {
            const size_t end = path.find_first_of(":;", start);
            addFolder(folders, path.substr(start, end == std::string::npos ? end : end - start));
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
    }
    // Where the dynamic loader takes the program's run path: after LD_LIBRARY_PATH, before the
    // system's folders.
    addRunPathFolders(folders, programFolder);

    addConfiguredFolders(folders, "/etc/ld.so.conf", 0);
    // The folders the dynamic loader searches even when no configuration names them.
    const char* const builtIn[] = {
        sizeof(void*) == 8 ? "/lib64" : "/lib32",
        sizeof(void*) == 8 ? "/usr/lib64" : "/usr/lib32",
        "/lib",
        "/usr/lib",
    };
    for (const char* folder : builtIn) {
        if (isFolder(folder))
            addFolder(folders, folder);
    }
    return folders;
}

SdkLibraryLoad loadSdkLibrary()
{
    SdkLibraryLoad load;
    for (const std::string& folder : sdkLibraryFolders()) {
        const std::string candidate = folder + '/' + LibraryName;
        if (!isFile(candidate))
            continue;
        load.path = candidate;
        load.library = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!load.library) {
            const char* error = dlerror();
            load.error = error ? error : candidate + ": cannot be loaded";
        }
        return load;
    }
    return load;
}

void* sdkSymbol(SdkLibrary library, const char* name)
{
    return library ? dlsym(library, name) : nullptr;
}

void unloadSdkLibrary(SdkLibrary library)
{
    if (library)
        dlclose(library);
}
