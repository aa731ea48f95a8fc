// SPDX-License-Identifier: GPL-3.0-or-later
// Finding another interface of an SDK object through the Microsoft-layout type records that the
// library gives its objects. Every record is read only once its bytes are known to lie in the
// module that holds the complete-object locator; anything that does not look exactly like the
// records of an object with single or multiple (never virtual) inheritance yields null.

#include "sdk/kv.h"
#include "sdk/moduleimage.h"
#include "sdk/typerecords.h"

#include <cstring>

namespace kv {
namespace detail {

namespace {

using namespace records;

// The longest decorated name we compare, terminator included; ours are far shorter.
constexpr std::size_t MaxNameBytes = 256;
// More bases than any SDK object has by far: a larger count is not a real record.
constexpr std::uint32_t MaxBases = 64;

// A record of type T at rva in the image, copied out; false when it does not lie in the image.
template <class T>
bool readRecord(const ModuleImage& image, std::int32_t rva, T* record)
{
    if (rva < 0 || !image.holds(static_cast<std::size_t>(rva), sizeof(T)))
        return false;
    std::memcpy(record, image.base + rva, sizeof(T));
    return true;
}

// Whether the TypeDescriptor at rva carries exactly this decorated name.
bool namesType(const ModuleImage& image, std::int32_t rva, const char* name)
{
    const std::size_t length = std::strlen(name) + 1;
    if (length > MaxNameBytes || rva < 0
        || !image.holds(static_cast<std::size_t>(rva), sizeof(TypeDescriptor) + length))
        return false;
    return std::memcmp(image.base + rva + sizeof(TypeDescriptor), name, length) == 0;
}

}   // namespace

void* findInterface(void* object, const char* decoratedName)
{
    if (!object)
        return nullptr;
    // The object's first word is its table of operations; the word before the table points at
    // the table's complete-object locator.
    const char* table = nullptr;
    std::memcpy(&table, object, sizeof table);
    ModuleImage tableImage;
    if (!table || !findModuleImage(table - sizeof(void*), &tableImage)
        || !tableImage.holdsAddress(table - sizeof(void*), sizeof(void*)))
        return nullptr;
    const char* locatorAddress = nullptr;
    std::memcpy(&locatorAddress, table - sizeof(void*), sizeof locatorAddress);

    ModuleImage image;
    if (!locatorAddress || !findModuleImage(locatorAddress, &image)
        || !image.holdsAddress(locatorAddress, sizeof(CompleteObjectLocator)))
        return nullptr;
    CompleteObjectLocator locator;
    std::memcpy(&locator, locatorAddress, sizeof locator);
    // The image base is the locator's address less its own RVA: it must be the module's start.
    if (locator.signature != LocatorSignature || locator.constructorOffset != 0
        || locatorAddress - locator.self != image.base)
        return nullptr;

    ClassHierarchyDescriptor hierarchy;
    if (!readRecord(image, locator.classDescriptor, &hierarchy)
        || hierarchy.signature != HierarchySignature || (hierarchy.attributes & HierarchyVirtual)
        || hierarchy.baseCount == 0 || hierarchy.baseCount > MaxBases
        || hierarchy.baseArray < 0
        || !image.holds(static_cast<std::size_t>(hierarchy.baseArray),
                        hierarchy.baseCount * sizeof(std::int32_t)))
        return nullptr;

    const BaseClassDescriptor* found = nullptr;
    BaseClassDescriptor match{};
    for (std::uint32_t i = 0; i < hierarchy.baseCount; ++i) {
        std::int32_t baseRva = 0;
        std::memcpy(&baseRva, image.base + hierarchy.baseArray + i * sizeof(std::int32_t),
                    sizeof baseRva);
        BaseClassDescriptor base;
        if (!readRecord(image, baseRva, &base))
            return nullptr;
        if (!namesType(image, base.typeDescriptor, decoratedName))
            continue;
        if (found)   // the interface twice over: ambiguous
            return nullptr;
        match = base;
        found = &match;
    }
    constexpr std::uint32_t unreachable =
        BaseNotVisible | BaseAmbiguous | BasePrivateInObject | BasePrivate | BaseVirtual;
    if (!found || (match.attributes & unreachable) || match.vbtableDisplacement != -1)
        return nullptr;

    // From the subobject the caller holds to the complete object, then to the interface.
    char* complete = static_cast<char*>(object) - locator.offset;
    return complete + match.memberDisplacement;
}

}   // namespace detail
}   // namespace kv
