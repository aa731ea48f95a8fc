// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The loaded module (program, DLL or shared library) that holds an address: where it starts,
// which is the base that its RVAs count from, and which of its bytes can be read. Windows asks
// the loader for the module and reads its size from the PE header; elsewhere the loaded ELF
// objects' segments are walked.

#include <cstddef>

struct ModuleImage {
    const char* base = nullptr;
    std::size_t size = 0;
    // Readable ranges, as offsets from base.
    static constexpr int MaxRanges = 16;
    struct Range {
        std::size_t begin;
        std::size_t end;
    };
    Range ranges[MaxRanges] = {};
    int rangeCount = 0;

    // True when all of [offset, offset + length) lies in one readable range.
    bool holds(std::size_t offset, std::size_t length) const
    {
        for (int i = 0; i < rangeCount; ++i) {
            if (offset >= ranges[i].begin && offset <= ranges[i].end
                && length <= ranges[i].end - offset)
                return true;
        }
        return false;
    }
    bool holdsAddress(const void* address, std::size_t length) const
    {
        const char* at = static_cast<const char*>(address);
        return at >= base && holds(static_cast<std::size_t>(at - base), length);
    }
};

// Fills image with the module that holds address; false when no module holds it.
bool findModuleImage(const void* address, ModuleImage* image);
