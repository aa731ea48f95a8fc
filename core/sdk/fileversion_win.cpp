// SPDX-License-Identifier: GPL-3.0-or-later
#include "sdk/fileversion.h"
#include "sdk/peversion.h"

#include <windows.h>

#include <new>
#include <vector>

// Windows: the system's version functions read the file's version resource.

std::string fileVersionString(std::string path)
{
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    if (size == 0)
        return {};

    // The vector frees the buffer on every path.
    std::vector<unsigned char> buffer;
    try {
        buffer.resize(size);
    } catch (const std::bad_alloc&) {
        return {};
    }
    if (!GetFileVersionInfoA(path.c_str(), 0, size, buffer.data()))
        return {};

    void* block = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(buffer.data(), "\\", &block, &length) || length == 0 || !block)
        return {};
    // A root block shorter than the fixed file information would be read past its end.
    if (length < sizeof(VS_FIXEDFILEINFO))
        return {};
    const auto* info = static_cast<const VS_FIXEDFILEINFO*>(block);
    if (info->dwSignature != 0xFEEF04BD)
        return {};
    return formatFileVersion(info->dwFileVersionMS, info->dwFileVersionLS);
}
