// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The face the simulator's objects show the program: the bytes the real library's objects have,
// whatever compiler builds the simulator. A Face holds one part per interface the object offers;
// each part starts with the address of a table of plain functions, each taking the part's
// address first, and the word before each table points at a complete-object locator, followed by
// the class hierarchy records, all in Microsoft's x64 layout (typerecords.h). Each function hands
// the call to the simulator's own C++ object behind the face.
//
// The records of each kind of face live in the module's static storage, filled in once, with
// their RVAs counted from the start of the module that holds them.

#include "sdk/kv.h"
#include "sdk/moduleimage.h"
#include "sdk/typerecords.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace sdkface {

// One interface of a face: its table of operations and the C++ object that carries them out.
struct Part {
    const std::uintptr_t* table;
    void* target;
};

// The plain function for one operation of an interface.
template <auto Method>
struct Forward;

template <class Interface, class Result, class... Arguments,
          Result (Interface::*Method)(Arguments...)>
struct Forward<Method> {
    static Result call(Part* self, Arguments... arguments)
    {
        return (static_cast<Interface*>(self->target)->*Method)(arguments...);
    }
};

template <auto... Methods>
struct SlotList {
    static constexpr std::size_t count = sizeof...(Methods);
    static void fill(std::uintptr_t* table)
    {
        std::size_t slot = 0;
        ((table[slot++] = reinterpret_cast<std::uintptr_t>(&Forward<Methods>::call)), ...);
    }
};

// Each interface's operations in the order of its table.
template <class Interface>
struct Slots;

template <>
struct Slots<kv::IResult>
    : SlotList<&kv::IResult::getErrorText, &kv::IResult::reserved1, &kv::IResult::reserved2,
               &kv::IResult::getStatus, &kv::IResult::release> {
};

template <>
struct Slots<kv::ISensor>
    : SlotList<&kv::ISensor::reserved0, &kv::ISensor::getInfo, &kv::ISensor::getEGain,
               &kv::ISensor::getCalibration, &kv::ISensor::getSettings, &kv::ISensor::getSetting,
               &kv::ISensor::reserved6, &kv::ISensor::reserved7, &kv::ISensor::queryInfo,
               &kv::ISensor::querySetting, &kv::ISensor::queryEGain,
               &kv::ISensor::queryCalibration, &kv::ISensor::reserved12,
               &kv::ISensor::setSetting> {
};

template <>
struct Slots<kv::IFW> : SlotList<&kv::IFW::reserved0, &kv::IFW::reserved1, &kv::IFW::reserved2,
                                 &kv::IFW::reserved3, &kv::IFW::getModel> {
};

template <>
struct Slots<kv::IFWExtended>
    : SlotList<&kv::IFWExtended::reserved0, &kv::IFWExtended::reserved1,
               &kv::IFWExtended::reserved2, &kv::IFWExtended::reserved3,
               &kv::IFWExtended::reserved4, &kv::IFWExtended::reserved5,
               &kv::IFWExtended::reserved6, &kv::IFWExtended::getWheelCount,
               &kv::IFWExtended::reserved8, &kv::IFWExtended::reserved9,
               &kv::IFWExtended::getWheelName> {
};

template <>
struct Slots<kv::IAdaptiveOptics>
    : SlotList<&kv::IAdaptiveOptics::reserved0, &kv::IAdaptiveOptics::reserved1,
               &kv::IAdaptiveOptics::reserved2, &kv::IAdaptiveOptics::reserved3,
               &kv::IAdaptiveOptics::reserved4, &kv::IAdaptiveOptics::reserved5,
               &kv::IAdaptiveOptics::getModel> {
};

template <>
struct Slots<kv::ICamera>
    : SlotList<&kv::ICamera::reserved0, &kv::ICamera::isAvailable, &kv::ICamera::queryInfo,
               &kv::ICamera::reserved3, &kv::ICamera::queryStatus, &kv::ICamera::reserved5,
               &kv::ICamera::reserved6, &kv::ICamera::setNetworkConfig,
               &kv::ICamera::getCameraInfo, &kv::ICamera::getSerialNumber,
               &kv::ICamera::reserved10, &kv::ICamera::getConnectionDetails,
               &kv::ICamera::reserved12, &kv::ICamera::hasCapability,
               &kv::ICamera::getNetworkConfig, &kv::ICamera::getSensor,
               &kv::ICamera::reserved16, &kv::ICamera::getAdaptiveOptics,
               &kv::ICamera::getFilterWheel> {
};

template <>
struct Slots<kv::IGateway>
    : SlotList<&kv::IGateway::reserved0, &kv::IGateway::reserved1, &kv::IGateway::reserved2,
               &kv::IGateway::queryUsbCameras, &kv::IGateway::getUsbCameraCount,
               &kv::IGateway::getUsbCamera, &kv::IGateway::queryNetworkCameras,
               &kv::IGateway::reserved7, &kv::IGateway::getNetworkCameraCount,
               &kv::IGateway::reserved9, &kv::IGateway::getNetworkCamera> {
};

template <>
struct Slots<kv::IDebugControl> : SlotList<&kv::IDebugControl::setLogLevel> {
};

template <>
struct Slots<kv::V2::IConnectionManager>
    : SlotList<&kv::V2::IConnectionManager::reserved0, &kv::V2::IConnectionManager::setActive> {
};

template <>
struct Slots<kv::Factory::IFactoryCamera>
    : SlotList<&kv::Factory::IFactoryCamera::reserved0, &kv::Factory::IFactoryCamera::reserved1,
               &kv::Factory::IFactoryCamera::reserved2, &kv::Factory::IFactoryCamera::reserved3,
               &kv::Factory::IFactoryCamera::reserved4, &kv::Factory::IFactoryCamera::reserved5,
               &kv::Factory::IFactoryCamera::reserved6, &kv::Factory::IFactoryCamera::reserved7,
               &kv::Factory::IFactoryCamera::getCameraModel,
               &kv::Factory::IFactoryCamera::reserved9, &kv::Factory::IFactoryCamera::reserved10,
               &kv::Factory::IFactoryCamera::reserved11, &kv::Factory::IFactoryCamera::reserved12,
               &kv::Factory::IFactoryCamera::reserved13, &kv::Factory::IFactoryCamera::reserved14,
               &kv::Factory::IFactoryCamera::reserved15, &kv::Factory::IFactoryCamera::reserved16,
               &kv::Factory::IFactoryCamera::reserved17, &kv::Factory::IFactoryCamera::reserved18,
               &kv::Factory::IFactoryCamera::reserved19, &kv::Factory::IFactoryCamera::reserved20,
               &kv::Factory::IFactoryCamera::readFlashStatus,
               &kv::Factory::IFactoryCamera::flashCommand,
               &kv::Factory::IFactoryCamera::getFlashStatus,
               &kv::Factory::IFactoryCamera::reserved24, &kv::Factory::IFactoryCamera::reserved25,
               &kv::Factory::IFactoryCamera::readFlash, &kv::Factory::IFactoryCamera::writeFlash,
               &kv::Factory::IFactoryCamera::getFlashReadData> {
};

// The records of one kind of face: the complete object's type and hierarchy, one base per
// interface at the place of its part, one locator and one table per interface.
template <class... Interfaces>
struct Records {
    static constexpr std::size_t count = sizeof...(Interfaces);
    static constexpr std::size_t tableWords = (... + (1 + Slots<Interfaces>::count));
    static constexpr std::size_t NameBytes = 48;

    struct NamedType {
        kv::records::TypeDescriptor descriptor;
        char name[NameBytes];
    };

    NamedType completeType;
    NamedType types[count];
    kv::records::ClassHierarchyDescriptor hierarchy;
    std::int32_t baseArray[count + 1];
    kv::records::BaseClassDescriptor bases[count + 1];
    kv::records::CompleteObjectLocator locators[count];
    std::uintptr_t words[tableWords];
    const std::uintptr_t* tables[count];

    void fill()
    {
        ModuleImage image;
        if (!findModuleImage(this, &image))
            std::abort();   // static storage outside every module: cannot happen
        const auto rva = [&](const void* at) {
            return static_cast<std::int32_t>(static_cast<const char*>(at) - image.base);
        };
        const auto name = [](NamedType& type, const char* text) {
            std::memset(&type, 0, sizeof type);
            std::strncpy(type.name, text, NameBytes - 1);
        };
        name(completeType, ".?AVObject@kvsim@@");
        const char* const names[] = {Interfaces::decoratedName...};
        const std::size_t slotCounts[] = {Slots<Interfaces>::count...};
        void (*const fillers[])(std::uintptr_t*) = {&Slots<Interfaces>::fill...};

        hierarchy = {kv::records::HierarchySignature,
                     count > 1 ? kv::records::HierarchyMultiple : 0u,
                     static_cast<std::uint32_t>(count + 1), rva(baseArray)};
        bases[0] = {rva(&completeType), static_cast<std::uint32_t>(count), 0, -1, 0,
                    kv::records::BaseHasHierarchy, rva(&hierarchy)};
        baseArray[0] = rva(&bases[0]);
        std::size_t word = 0;
        for (std::size_t i = 0; i < count; ++i) {
            name(types[i], names[i]);
            const auto displacement = static_cast<std::int32_t>(i * sizeof(Part));
            bases[i + 1] = {rva(&types[i]), 0, displacement, -1, 0, 0, 0};
            baseArray[i + 1] = rva(&bases[i + 1]);
            locators[i] = {kv::records::LocatorSignature, static_cast<std::uint32_t>(displacement),
                           0, rva(&completeType), rva(&hierarchy), rva(&locators[i])};
            words[word] = reinterpret_cast<std::uintptr_t>(&locators[i]);
            tables[i] = &words[word + 1];
            fillers[i](&words[word + 1]);
            word += 1 + slotCounts[i];
        }
    }

    static const Records& instance()
    {
        static Records records;
        static const bool filled = (records.fill(), true);
        static_cast<void>(filled);
        return records;
    }
};

template <class Interface, class First, class... Rest>
constexpr std::size_t indexOf()
{
    if constexpr (std::is_same_v<Interface, First>)
        return 0;
    else
        return 1 + indexOf<Interface, Rest...>();
}

// The face of one object: construct it with the C++ object that implements every interface.
template <class... Interfaces>
class Face {
public:
    template <class Object>
    explicit Face(Object& object)
    {
        const auto& records = Records<Interfaces...>::instance();
        void* const targets[] = {static_cast<void*>(static_cast<Interfaces*>(&object))...};
        for (std::size_t i = 0; i < sizeof...(Interfaces); ++i)
            parts_[i] = {records.tables[i], targets[i]};
    }
    Face(const Face&) = delete;
    Face& operator=(const Face&) = delete;

    // The interface as the program holds it.
    template <class Interface>
    Interface* as()
    {
        return reinterpret_cast<Interface*>(&parts_[indexOf<Interface, Interfaces...>()]);
    }

private:
    Part parts_[sizeof...(Interfaces)];
};

}   // namespace sdkface
