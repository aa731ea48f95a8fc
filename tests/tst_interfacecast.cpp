// SPDX-License-Identifier: GPL-3.0-or-later
// interfaceCast over type records made by hand in this program's own static storage, in the
// layout of Microsoft's x64 compiler: an object with two interfaces (kv::IFW at displacement 0,
// kv::IFWExtended at 8), each record then spoilt one way at a time. Every spoilt record yields
// null, and the lookup reads nothing outside the program's readable segments (a run under the
// address sanitizer would show it).

#include "sdk/kv.h"
#include "sdk/moduleimage.h"
#include "sdk/typerecords.h"

#include <QtTest>

#include <cstring>
#include <memory>

using namespace kv::records;

namespace {

// A type descriptor followed by room for its name; fill writes each name with strcpy and
// NameLonger appends one more character.
struct Named {
    TypeDescriptor descriptor;
    char name[40];
};

// The records of a class Object : kv::IFW, kv::IFWExtended.
struct Records {
    // Index 0 is Object, 1 is IFW and 2 is IFWExtended; bases and baseArray use the same indexes.
    Named types[3];   // Object, IFW, IFWExtended
    ClassHierarchyDescriptor hierarchy;
    // Holds the RVA of each base descriptor, in the order of types.
    std::int32_t baseArray[3];
    BaseClassDescriptor bases[3];
    CompleteObjectLocator locators[2];
    const void* tables[2][2];   // the locator's address, then one (never called) slot
};

// Kept in static storage so the records lie inside the program's own module and can be named by
// RVAs from its base; each fill call rewrites the whole block.
Records records;

// Where the object's two tables point; each part of the object is just its table's address.
struct Object {
    // Each part holds the address of its table's second slot, so the word just before it is the
    // locator's address, the layout the lookup reads.
    const void* const* parts[2];
};

// One value per way of spoiling the records; Intact changes nothing, and LocatorOutsideModule and
// TableOffTheHeap act in spoiltRecords instead of fill.
enum Change {
    Intact,
    LocatorSignature0,
    LocatorConstructorOffset,
    LocatorSelfShifted,
    LocatorOutsideModule,
    HierarchyOutside,
    HierarchyNegative,
    HierarchySignature1,
    HierarchyVirtualInheritance,
    BaseArrayPastTheEnd,
    BaseCountHuge,
    BaseOutside,
    TypeDescriptorOutside,
    NameOtherwise,
    NameLonger,
    BaseTwice,
    BasePrivateAttribute,
    BaseNotVisibleAttribute,
    BaseAmbiguousAttribute,
    BaseVirtualAttribute,
    BaseVirtualDisplacement,
    TableOffTheHeap,
};

// Rebuilds every record from zeros as RVAs from the module's base, then applies the one change;
// the QVERIFY inside can only return from fill, not from the test.
void fill(Change change)
{
    ModuleImage image;
    QVERIFY(findModuleImage(&records, &image));
    // An address's distance from the module's base, cut to 32 bits; records lie inside the module,
    // so the value fits.
    const auto rva = [&](const void* at) {
        return static_cast<std::int32_t>(static_cast<const char*>(at) - image.base);
    };
    // Far beyond the module, where nothing is mapped: a lookup that read there would crash.
    const std::int32_t outside = 0x7FFFFF00;
    // Clearing first removes whatever change the previous call applied.
    std::memset(&records, 0, sizeof records);
    std::strcpy(records.types[0].name, ".?AVObject@test@@");
    std::strcpy(records.types[1].name, kv::IFW::decoratedName);
    std::strcpy(records.types[2].name, kv::IFWExtended::decoratedName);
    records.hierarchy = {HierarchySignature, HierarchyMultiple, 3, rva(records.baseArray)};
    for (int i = 0; i < 3; ++i) {
        // Object's base counts two bases below it; IFWExtended gets displacement 8, the distance
        // from parts[0] to parts[1] with 8-byte pointers.
        records.bases[i] = {rva(&records.types[i]), i == 0 ? 2u : 0u, i == 2 ? 8 : 0, -1, 0,
                            BaseHasHierarchy, rva(&records.hierarchy)};
        records.baseArray[i] = rva(&records.bases[i]);
    }
    for (int i = 0; i < 2; ++i) {
        // Locator i has offset 8 * i, the position of part i in Object, and names its own address
        // as an RVA.
        records.locators[i] = {LocatorSignature, static_cast<std::uint32_t>(8 * i), 0,
                               rva(&records.types[0]), rva(&records.hierarchy),
                               rva(&records.locators[i])};
        records.tables[i][0] = &records.locators[i];
        // The second slot only needs an address inside the module; it is never called.
        records.tables[i][1] = &records;
    }

    switch (change) {
    case Intact: break;
    case LocatorSignature0: records.locators[1].signature = 0; break;
    case LocatorConstructorOffset: records.locators[1].constructorOffset = 4; break;
    // The locator's stored own RVA no longer matches where it lies.
    case LocatorSelfShifted: records.locators[1].self += 8; break;
    case LocatorOutsideModule: break;   // see object()
    case HierarchyOutside: records.locators[1].classDescriptor = outside; break;
    case HierarchyNegative: records.locators[1].classDescriptor = -64; break;
    case HierarchySignature1: records.hierarchy.signature = 1; break;
    case HierarchyVirtualInheritance: records.hierarchy.attributes |= HierarchyVirtual; break;
    case BaseArrayPastTheEnd:
        // The array's three 4-byte entries would start 4 bytes before the module's end, so they
        // run past it.
        records.hierarchy.baseArray = static_cast<std::int32_t>(image.size - 4);
        break;
    case BaseCountHuge: records.hierarchy.baseCount = 0x10000000; break;
    case BaseOutside: records.baseArray[2] = outside; break;
    case TypeDescriptorOutside:
        // Only 8 bytes remain to the module's end, too few for this descriptor and its name.
        records.bases[2].typeDescriptor = static_cast<std::int32_t>(image.size - 8);
        break;
    case NameOtherwise: records.types[2].name[5] = 'X'; break;
    case NameLonger: std::strcat(records.types[2].name, "x"); break;
    // Base 1 now names IFWExtended's descriptor too, so that interface appears twice among the
    // bases.
    case BaseTwice: records.bases[1].typeDescriptor = rva(&records.types[2]); break;
    case BasePrivateAttribute: records.bases[2].attributes |= BasePrivate; break;
    case BaseNotVisibleAttribute: records.bases[2].attributes |= BaseNotVisible; break;
    case BaseAmbiguousAttribute: records.bases[2].attributes |= BaseAmbiguous; break;
    case BaseVirtualAttribute: records.bases[2].attributes |= BaseVirtual; break;
    // Replaces the value fill gave this field with 0.
    case BaseVirtualDisplacement: records.bases[2].vbtableDisplacement = 0; break;
    case TableOffTheHeap: break;   // see object()
    }
}

}   // namespace

class TestInterfaceCast : public QObject {
    Q_OBJECT

private slots:
    void intactRecords_data();
    void intactRecords();
    void spoiltRecords_data();
    void spoiltRecords();
    void noObject();
    void decoratedNames_data();
    void decoratedNames();
};

void TestInterfaceCast::intactRecords_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<bool>("toExtended");
    QTest::addColumn<int>("expected");   // the part the lookup yields
    QTest::newRow("first to second") << 0 << true << 1;
    QTest::newRow("second to first") << 1 << false << 0;
    QTest::newRow("first to itself") << 0 << false << 0;
    QTest::newRow("second to itself") << 1 << true << 1;
}

// Builds an intact object, starts at the part given by from, asks for IFW or IFWExtended and
// expects the address of the given part.
void TestInterfaceCast::intactRecords()
{
    QFETCH(int, from);
    QFETCH(bool, toExtended);
    QFETCH(int, expected);
    fill(Intact);
    Object object{{&records.tables[0][1], &records.tables[1][1]}};
    auto* start = reinterpret_cast<kv::IFW*>(&object.parts[from]);
    void* const found = toExtended ? static_cast<void*>(kv::interfaceCast<kv::IFWExtended>(start))
                                   : static_cast<void*>(kv::interfaceCast<kv::IFW>(start));
    QCOMPARE(found, static_cast<void*>(&object.parts[expected]));
    // ICamera is not among the bases, so the lookup gives null even from intact records.
    QCOMPARE(kv::interfaceCast<kv::ICamera>(start), nullptr);
}

void TestInterfaceCast::spoiltRecords_data()
{
    QTest::addColumn<int>("change");
    // Whether the change spoils the records of the whole object, or only the second interface's.
    QTest::addColumn<bool>("whole");
    QTest::newRow("locator signature") << int(LocatorSignature0) << true;
    QTest::newRow("locator with a constructor offset") << int(LocatorConstructorOffset) << true;
    QTest::newRow("locator's own RVA off") << int(LocatorSelfShifted) << true;
    QTest::newRow("locator outside every module") << int(LocatorOutsideModule) << true;
    QTest::newRow("hierarchy outside the module") << int(HierarchyOutside) << true;
    QTest::newRow("hierarchy at a negative RVA") << int(HierarchyNegative) << true;
    QTest::newRow("hierarchy signature") << int(HierarchySignature1) << true;
    QTest::newRow("virtual inheritance") << int(HierarchyVirtualInheritance) << true;
    QTest::newRow("base array past the end") << int(BaseArrayPastTheEnd) << true;
    QTest::newRow("base count beyond reason") << int(BaseCountHuge) << true;
    QTest::newRow("base descriptor outside") << int(BaseOutside) << true;
    QTest::newRow("type descriptor at the module's end") << int(TypeDescriptorOutside) << false;
    QTest::newRow("another name") << int(NameOtherwise) << false;
    QTest::newRow("a longer name") << int(NameLonger) << false;
    QTest::newRow("interface twice over") << int(BaseTwice) << true;
    QTest::newRow("private base") << int(BasePrivateAttribute) << false;
    QTest::newRow("base not visible") << int(BaseNotVisibleAttribute) << false;
    QTest::newRow("base marked ambiguous") << int(BaseAmbiguousAttribute) << false;
    QTest::newRow("base marked virtual") << int(BaseVirtualAttribute) << false;
    QTest::newRow("base through a virtual base table") << int(BaseVirtualDisplacement) << false;
    QTest::newRow("table off the heap") << int(TableOffTheHeap) << true;
}

// Spoils the records one way, checks the lookup from the second part, then refills them intact to
// show the same start finds IFWExtended again.
void TestInterfaceCast::spoiltRecords()
{
    QFETCH(int, change);
    QFETCH(bool, whole);
    fill(static_cast<Change>(change));
    Object object{{&records.tables[0][1], &records.tables[1][1]}};
    // A table whose locator word points at memory no module holds, and one not in a module.
    std::unique_ptr<CompleteObjectLocator> heapLocator(new CompleteObjectLocator(records.locators[1]));
    // Static, so the table itself is in the module, but its locator word points at the heap copy.
    static const void* strayTable[2];
    strayTable[0] = heapLocator.get();
    // A table on the heap whose locator word points at the real locator.
    std::unique_ptr<const void*[]> heapTable(new const void* [2] { &records.locators[1], nullptr });
    if (change == LocatorOutsideModule)
        object.parts[1] = &strayTable[1];
    if (change == TableOffTheHeap)
        object.parts[1] = &heapTable[1];
    auto* start = reinterpret_cast<kv::IFW*>(&object.parts[1]);
    QCOMPARE(kv::interfaceCast<kv::IFWExtended>(start), nullptr);
    // A change of the object's records spoils the route to IFW as well; the others still leave
    // parts[0] reachable.
    if (whole)
        QCOMPARE(kv::interfaceCast<kv::IFW>(start), nullptr);
    else
        QCOMPARE(kv::interfaceCast<kv::IFW>(start), reinterpret_cast<kv::IFW*>(&object.parts[0]));
    // The same records intact find both.
    fill(Intact);
    // start still points at parts[1], so only the table address has to be restored.
    object.parts[1] = &records.tables[1][1];
    QVERIFY(kv::interfaceCast<kv::IFWExtended>(start) != nullptr);
}

void TestInterfaceCast::noObject()
{
    // A null pointer gives null without any record being read.
    QCOMPARE(kv::interfaceCast<kv::IFW>(static_cast<kv::IFWExtended*>(nullptr)), nullptr);
    const void* nothing = nullptr;
    // An object whose table pointer is null gives null as well.
    QCOMPARE(kv::interfaceCast<kv::IFW>(reinterpret_cast<kv::IFWExtended*>(&nothing)), nullptr);
}

// The names Microsoft's compiler gives the interfaces (the reference library's records carry
// them; see tests/refsdk).
void TestInterfaceCast::decoratedNames_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("camera") << QByteArray(kv::ICamera::decoratedName)
                            << QByteArray(".?AVICamera@kv@@");
    QTest::newRow("factory") << QByteArray(kv::Factory::IFactoryCamera::decoratedName)
                             << QByteArray(".?AVIFactoryCamera@Factory@kv@@");
    QTest::newRow("connection manager")
        << QByteArray(kv::V2::IConnectionManager::decoratedName)
        << QByteArray(".?AVIConnectionManager@V2@kv@@");
    QTest::newRow("debug control") << QByteArray(kv::IDebugControl::decoratedName)
                                   << QByteArray(".?AVIDebugControl@kv@@");
    QTest::newRow("extended wheel") << QByteArray(kv::IFWExtended::decoratedName)
                                    << QByteArray(".?AVIFWExtended@kv@@");
}

// Pins each constant to its literal, so a change to any constant fails this row.
void TestInterfaceCast::decoratedNames()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, expected);
    QCOMPARE(name, expected);
}

// Runs the slots under a QCoreApplication, with no GUI needed.
QTEST_GUILESS_MAIN(TestInterfaceCast)
#include "tst_interfacecast.moc"
