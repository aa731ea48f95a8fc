// SPDX-License-Identifier: GPL-3.0-or-later
// The module of an address as Windows' loader knows it: its handle is its base, and the PE
// header gives the size of the image, all of which the loader maps.

#include "sdk/moduleimage.h"

#include <windows.h>

bool findModuleImage(const void* address, ModuleImage* image)
{
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS
                                | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(address), &module)
        || !module)
        return false;
    const auto* base = reinterpret_cast<const char*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE)
        return false;
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    if (nt->Signature != IMAGE_NT_SIGNATURE)
        return false;
    *image = ModuleImage();
    image->base = base;
    image->size = nt->OptionalHeader.SizeOfImage;
    image->ranges[0] = {0, image->size};
    image->rangeCount = 1;
    return true;
}
