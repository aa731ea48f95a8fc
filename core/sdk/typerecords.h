// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The run-time type records that the camera SDK's objects carry, in the layout of Microsoft's
// x64 C++ compiler, which the real library is built with. The word before each table of virtual
// operations points at a complete-object locator; the locator and everything it leads to name
// each other by RVA, a 32-bit offset from the start of the module (the image base) that holds
// them. interfaceCast (kv.h) reads these records; the simulator writes them.

#include <cstdint>

namespace kv {
namespace records {

struct CompleteObjectLocator {
    std::uint32_t signature;           // LocatorSignature
    std::uint32_t offset;              // where this table's subobject sits in the complete object
    std::uint32_t constructorOffset;   // only with virtual bases: must be 0 here
    std::int32_t typeDescriptor;       // RVA of the complete object's TypeDescriptor
    std::int32_t classDescriptor;      // RVA of its ClassHierarchyDescriptor
    std::int32_t self;                 // RVA of this locator
};

// Followed by the decorated name (".?AVICamera@kv@@"), zero-terminated.
struct TypeDescriptor {
    const void* typeInfoTable;   // type_info's table of virtual operations
    void* spare;
};

struct ClassHierarchyDescriptor {
    std::uint32_t signature;    // HierarchySignature
    std::uint32_t attributes;   // HierarchyMultiple, HierarchyVirtual
    std::uint32_t baseCount;    // entries of the base array, the class itself first
    std::int32_t baseArray;     // RVA of an array of baseCount RVAs of BaseClassDescriptors
};

struct BaseClassDescriptor {
    std::int32_t typeDescriptor;        // RVA of the base's TypeDescriptor
    std::uint32_t containedBases;       // how many entries after this one belong to this base
    std::int32_t memberDisplacement;    // where the base sits in the complete object
    std::int32_t vbtableDisplacement;   // -1 unless the base is virtual
    std::int32_t vbtableOffset;
    std::uint32_t attributes;       // Base* below
    std::int32_t classDescriptor;   // RVA of the base's own ClassHierarchyDescriptor
};

constexpr std::uint32_t LocatorSignature = 1;   // x64: RVAs rather than addresses
constexpr std::uint32_t HierarchySignature = 0;
constexpr std::uint32_t HierarchyMultiple = 0x1;
constexpr std::uint32_t HierarchyVirtual = 0x2;
constexpr std::uint32_t BaseNotVisible = 0x1;
constexpr std::uint32_t BaseAmbiguous = 0x2;
constexpr std::uint32_t BasePrivateInObject = 0x4;
constexpr std::uint32_t BasePrivate = 0x8;
constexpr std::uint32_t BaseVirtual = 0x10;
constexpr std::uint32_t BaseHasHierarchy = 0x40;

static_assert(sizeof(CompleteObjectLocator) == 24, "locator layout");
static_assert(sizeof(TypeDescriptor) == 16, "type descriptor layout");
static_assert(sizeof(ClassHierarchyDescriptor) == 16, "hierarchy descriptor layout");
static_assert(sizeof(BaseClassDescriptor) == 28, "base class descriptor layout");

}   // namespace records
}   // namespace kv
