// SPDX-License-Identifier: GPL-3.0-or-later
// The module of an address among the loaded ELF objects: the object's span starts at its lowest
// loadable segment, and its readable segments are the bytes a lookup may read.

#include "sdk/moduleimage.h"

#include <link.h>

#include <algorithm>
#include <cstdint>

namespace {

// Search carries the address into dl_iterate_phdr's void* data and brings the found flag back out,
// while image is filled in place.
struct Search {
    std::uintptr_t address;
    ModuleImage* image;
    bool found;
};

// Called once for each loaded object; returning nonzero stops the walk, so the first object with a
// loadable segment covering the address is the one described.
int visit(dl_phdr_info* info, std::size_t, void* data)
{
    auto* search = static_cast<Search*>(data);
    bool holds = false;
    // low starts at UINTPTR_MAX and high at 0, so the first PT_LOAD segment sets both.
    std::uintptr_t low = UINTPTR_MAX;
    std::uintptr_t high = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const auto& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD)
            continue;
        // dlpi_addr is the object's load bias; adding it to p_vaddr gives where the segment lies
        // in this process.
        const std::uintptr_t begin = info->dlpi_addr + segment.p_vaddr;
        const std::uintptr_t end = begin + segment.p_memsz;
        low = std::min(low, begin);
        high = std::max(high, end);
        if (search->address >= begin && search->address < end)
            holds = true;
    }
    if (!holds)
        return 0;
    ModuleImage& image = *search->image;
    // Reset first so no ranges from an earlier lookup linger in the caller's image.
    image = ModuleImage();
    image.base = reinterpret_cast<const char*>(low);
    image.size = high - low;
    // At most MaxRanges (16) readable segments are kept; any later one is dropped, and holds()
    // then treats its bytes as unreadable.
    for (int i = 0; i < info->dlpi_phnum && image.rangeCount < ModuleImage::MaxRanges; ++i) {
        const auto& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD || !(segment.p_flags & PF_R))
            continue;
        const std::uintptr_t begin = info->dlpi_addr + segment.p_vaddr;
        // Ranges are stored as offsets from base and use p_memsz; for example, readable segments
        // at 0x1000 (size 0x1000) and 0x3000 (size 0x800) with low 0x1000 give {0, 0x1000} and
        // {0x2000, 0x2800}.
        image.ranges[image.rangeCount++] = {begin - low, begin - low + segment.p_memsz};
    }
    search->found = true;
    return 1;
}

}   // namespace

bool findModuleImage(const void* address, ModuleImage* image)
{
    // found starts false, so an address that no object claims yields false.
    Search search{reinterpret_cast<std::uintptr_t>(address), image, false};
    dl_iterate_phdr(visit, &search);
    return search.found;
}
