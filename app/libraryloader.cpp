#include "libraryloader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <string>
#include <sys/stat.h>

// The portable twin: the dynamic loader with the program's own folder searched first, as Windows
// searches the application folder first. The folder comes from /proc/self/exe because no Qt
// application object exists yet when the SDK is loaded.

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
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool isFile(const std::string& path)
{
    struct stat status = {};
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

} // namespace

SdkLibrary loadSdkLibrary()
{
    // A library beside the program is the one meant; when it is there but cannot be loaded the
    // load fails rather than quietly taking another copy from elsewhere.
    const std::string folder = executableFolder();
    if (!folder.empty()) {
        const std::string besideProgram = folder + '/' + LibraryName;
        if (isFile(besideProgram))
            return dlopen(besideProgram.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    // The bare name: the loader's search path, which never includes the working directory
    // unless the user put it there.
    return dlopen(LibraryName, RTLD_NOW | RTLD_LOCAL);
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
