// SPDX-License-Identifier: GPL-3.0-or-later
// The PE version reader over bytes: real DLLs made by the MinGW toolchain (tests/fixtures/pe),
// targeted damage to their headers and resource directories, and a fuzz run over thousands of
// mutations that must always end with an answer, and never with a version the file does not hold
// when the damage spared its version words.

#include "sdk/peversion.h"

#include <QtTest>

#include <random>
#include <vector>

namespace {

QString fixturePath(const QString& name)
{
    return QStringLiteral(VOZAVI_TEST_FIXTURES "/pe/") + name;
}

QByteArray fixture(const QString& name)
{
    QFile file(fixturePath(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return file.readAll();
}

const QStringList& allFixtures()
{
    static const QStringList names = QDir(QStringLiteral(VOZAVI_TEST_FIXTURES "/pe"))
                                         .entryList({QStringLiteral("*.dll")}, QDir::Files,
                                                    QDir::Name);
    return names;
}

quint32 u32At(const QByteArray& bytes, int offset)
{
    return qFromLittleEndian<quint32>(bytes.constData() + offset);
}

quint16 u16At(const QByteArray& bytes, int offset)
{
    return qFromLittleEndian<quint16>(bytes.constData() + offset);
}

// Where the parts of a fixture lie, found with as little format knowledge as the damage needs.
// The resource offsets are those of a DLL with exactly one version resource as the MinGW linker
// lays it out: type directory at 0, name directory at 0x18, language directory at 0x30, leaf at
// 0x48. They are checked against the bytes so that remade fixtures cannot silently move them.
struct Landmarks {
    int pe = 0;
    int optional = 0;
    int rsrcHeader = 0;   // the section table entry of ".rsrc"
    int rsrc = 0;         // file offset of the resource directory
    int block = 0;        // file offset of the version block
};

// The section table entry of ".rsrc" in an undamaged fixture, 0 when it has none.
int rsrcSectionHeader(const QByteArray& bytes)
{
    const int pe = static_cast<int>(u32At(bytes, 0x3C));
    const int sections = u16At(bytes, pe + 6);
    const int table = pe + 24 + u16At(bytes, pe + 20);
    for (int i = 0; i < sections; ++i) {
        const int header = table + 40 * i;
        if (bytes.mid(header, 8) == QByteArray(".rsrc\0\0\0", 8))
            return header;
    }
    return 0;
}

Landmarks landmarks(const QByteArray& bytes)
{
    Landmarks at;
    at.pe = static_cast<int>(u32At(bytes, 0x3C));
    at.optional = at.pe + 24;
    at.rsrcHeader = rsrcSectionHeader(bytes);
    at.rsrc = static_cast<int>(u32At(bytes, at.rsrcHeader + 20));
    const QString key = QStringLiteral("VS_VERSION_INFO");
    at.block = bytes.indexOf(QByteArray(reinterpret_cast<const char*>(key.utf16()), key.size() * 2)) - 6;
    if (at.rsrcHeader == 0 || at.block < 0 || u32At(bytes, at.rsrc + 0x10) != 16 || u32At(bytes, at.rsrc + 0x14) != 0x80000018u || u32At(bytes, at.rsrc + 0x2C) != 0x80000030u || u32At(bytes, at.rsrc + 0x44) != 0x48u)
        qFatal("fixture layout changed: update the landmarks of tst_peversion");
    return at;
}

QByteArray patched32(QByteArray bytes, int offset, quint32 value)
{
    qToLittleEndian<quint32>(value, bytes.data() + offset);
    return bytes;
}

QByteArray patched16(QByteArray bytes, int offset, quint16 value)
{
    qToLittleEndian<quint16>(value, bytes.data() + offset);
    return bytes;
}

std::string parse(const QByteArray& bytes)
{
    // An allocation of exactly the input's size, so that the sanitizer build catches a read of
    // even one byte past the end (a QByteArray keeps a terminating zero there).
    const std::vector<unsigned char> exact(bytes.begin(), bytes.end());
    return peVersionFromBytes(exact.data(), exact.size());
}

bool isVersionText(const std::string& text)
{
    static const QRegularExpression pattern(QStringLiteral("^(\\d+)\\.(\\d+)\\.(\\d+)\\.(\\d+)$"));
    const QRegularExpressionMatch match = pattern.match(QString::fromStdString(text));
    if (!match.hasMatch())
        return false;
    for (int i = 1; i <= 4; ++i) {
        bool ok = false;
        const uint number = match.captured(i).toUInt(&ok);
        if (!ok || number > 65535 || (match.captured(i).size() > 1 && match.captured(i)[0] == '0'))
            return false;
    }
    return true;
}

}   // namespace

class TestPeVersion : public QObject {
    Q_OBJECT
private slots:
    void fixtures_data();
    void fixtures();
    void formatFileVersion_data();
    void formatFileVersion();
    void damaged_data();
    void damaged();
    void everyTruncation_data();
    void everyTruncation();
    void fuzz_data();
    void fuzz();
};

void TestPeVersion::fixtures_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("expected");

    QTest::newRow("PE32+ version 10.0.19041.1") << "version-x64.dll"
                                                << "10.0.19041.1";
    QTest::newRow("PE32 with five-digit numbers") << "version-x86.dll"
                                                  << "65535.65534.256.1";
    QTest::newRow("all numbers zero") << "zero-x64.dll"
                                      << "0.0.0.0";
    QTest::newRow("U.S. English wins over German listed first")
        << "languages-de-en-x86.dll"
        << "4.9.0.9";
    QTest::newRow("neutral wins over U.S. English and German")
        << "languages-neutral-x64.dll"
        << "1.0.0.0";
    QTest::newRow("neither neutral nor U.S. English: first listed (German)")
        << "languages-de-fr-x64.dll"
        << "7.0.0.7";
    QTest::newRow("resources but no version resource") << "noversion-x64.dll"
                                                       << "";
    QTest::newRow("no resources at all") << "noresources-x86.dll"
                                         << "";
}

void TestPeVersion::fixtures()
{
    QFETCH(QString, file);
    QFETCH(QString, expected);

    QCOMPARE(QString::fromStdString(parse(fixture(file))), expected);
    QCOMPARE(QString::fromStdString(peVersionFromFile(fixturePath(file))), expected);
}

void TestPeVersion::formatFileVersion_data()
{
    QTest::addColumn<quint32>("ms");
    QTest::addColumn<quint32>("ls");
    QTest::addColumn<QString>("expected");

    QTest::newRow("word order") << 0x000A0000u << 0x4A610001u << "10.0.19041.1";
    QTest::newRow("every number at its largest") << 0xFFFFFFFFu << 0xFFFFFFFFu
                                                 << "65535.65535.65535.65535";
    QTest::newRow("zero") << 0u << 0u << "0.0.0.0";
}

void TestPeVersion::formatFileVersion()
{
    QFETCH(quint32, ms);
    QFETCH(quint32, ls);
    QFETCH(QString, expected);

    QCOMPARE(QString::fromStdString(::formatFileVersion(ms, ls)), expected);
}

void TestPeVersion::damaged_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");

    const QByteArray x64 = fixture(QStringLiteral("version-x64.dll"));
    const QByteArray x86 = fixture(QStringLiteral("version-x86.dll"));
    const Landmarks a = landmarks(x64);
    const Landmarks b = landmarks(x86);
    const quint32 leafSize = u32At(x64, a.rsrc + 0x4C);
    const QString ok = QStringLiteral("10.0.19041.1");

    QTest::newRow("undamaged") << x64 << ok;
    QTest::newRow("empty input") << QByteArray() << "";
    QTest::newRow("text") << QByteArray("MZ is not enough to make a DLL\r\n") << "";
    QTest::newRow("no MZ") << patched16(x64, 0, 0x5A4E) << "";
    QTest::newRow("no PE signature") << patched32(x64, a.pe, 0x00004551) << "";
    QTest::newRow("PE header offset past the end") << patched32(x64, 0x3C, 0xFFFFFFF0u) << "";
    QTest::newRow("PE header offset just inside the end")
        << patched32(x64, 0x3C, quint32(x64.size() - 4)) << "";
    QTest::newRow("unknown optional header magic") << patched16(x64, a.optional, 0x107) << "";
    QTest::newRow("PE32+ optional header too short for the resource entry")
        << patched16(x64, a.pe + 20, 135) << "";
    QTest::newRow("PE32 optional header too short for the resource entry")
        << patched16(x86, b.pe + 20, 119) << "";
    QTest::newRow("optional header size past the end") << patched16(x64, a.pe + 20, 0xFFFF) << "";
    QTest::newRow("only two data directories") << patched32(x64, a.optional + 108, 2) << "";
    QTest::newRow("PE32 with only two data directories") << patched32(x86, b.optional + 92, 2) << "";
    QTest::newRow("no resource directory") << patched32(x64, a.optional + 112 + 16, 0) << "";
    QTest::newRow("resource directory outside every section")
        << patched32(x64, a.optional + 112 + 16, 0x7FFFFFF0u) << "";
    QTest::newRow("65535 sections") << patched16(x64, a.pe + 6, 0xFFFF) << "";
    QTest::newRow("no sections") << patched16(x64, a.pe + 6, 0) << "";
    QTest::newRow("resource section raw data past the end")
        << patched32(x64, a.rsrcHeader + 20, 0xFFFFFE00u) << "";
    QTest::newRow("resource section raw size huge")
        << patched32(x64, a.rsrcHeader + 16, 0xFFFFFFFFu) << "";
    QTest::newRow("resource section address near the top")
        << patched32(patched32(x64, a.rsrcHeader + 12, 0xFFFFFFF0u), a.optional + 112 + 16,
                     0xFFFFFFF0u)
        << "";
    QTest::newRow("type entry points back at the root")
        << patched32(x64, a.rsrc + 0x14, 0x80000000u) << "";
    QTest::newRow("name directory entry points at itself")
        << patched32(x64, a.rsrc + 0x2C, 0x80000018u) << "";
    QTest::newRow("language entry points at the root as a directory")
        << patched32(x64, a.rsrc + 0x44, 0x80000000u) << "";
    QTest::newRow("language entry uses its own directory as leaf")
        << patched32(x64, a.rsrc + 0x44, 0x30) << "";
    QTest::newRow("subdirectory offset far outside") << patched32(x64, a.rsrc + 0x14, 0xFFFFFFFFu)
                                                     << "";
    QTest::newRow("type entry is a leaf") << patched32(x64, a.rsrc + 0x14, 0x48) << "";
    QTest::newRow("version type missing") << patched32(x64, a.rsrc + 0x10, 17) << "";
    QTest::newRow("version resource id 2 only") << patched32(x64, a.rsrc + 0x28, 2) << "";
    QTest::newRow("65535 named and 65535 id entries")
        << patched32(x64, a.rsrc + 0x0C, 0xFFFFFFFFu) << "";
    QTest::newRow("empty language directory") << patched32(x64, a.rsrc + 0x30 + 0x0C, 0) << "";
    QTest::newRow("leaf data address huge") << patched32(x64, a.rsrc + 0x48, 0xFFFFFFF0u) << "";
    QTest::newRow("leaf size huge") << patched32(x64, a.rsrc + 0x4C, 0xFFFFFFFFu) << "";
    QTest::newRow("leaf size one short of the fixed information")
        << patched32(x64, a.rsrc + 0x4C, 91) << "";
    QTest::newRow("leaf size exactly the fixed information")
        << patched32(patched16(x64, a.block, 92), a.rsrc + 0x4C, 92) << ok;
    QTest::newRow("block length one short") << patched16(x64, a.block, 91) << "";
    QTest::newRow("block length longer than its resource")
        << patched16(x64, a.block, quint16(leafSize + 4)) << "";
    QTest::newRow("value length 51") << patched16(x64, a.block + 2, 51) << "";
    QTest::newRow("value length 0") << patched16(x64, a.block + 2, 0) << "";
    QTest::newRow("value length longer than the fixed information")
        << patched16(x64, a.block + 2, 60) << ok;
    QTest::newRow("key misspelt") << patched16(x64, a.block + 6 + 2, 'T') << "";
    QTest::newRow("key without its terminating zero") << patched16(x64, a.block + 36, 'X') << "";
    QTest::newRow("signature wrong") << patched32(x64, a.block + 40, 0xFEEF04BEu) << "";
    QTest::newRow("signature byte-swapped") << patched32(x64, a.block + 40, 0xBD04EFFEu) << "";
    QTest::newRow("cut inside the headers") << x64.left(a.pe + 30) << "";
    QTest::newRow("cut inside the section table") << x64.left(a.rsrcHeader + 20) << "";
    QTest::newRow("cut inside the resource directory") << x64.left(a.rsrc + 0x40) << "";
    QTest::newRow("cut inside the version block") << x64.left(a.block + 60) << "";
    QTest::newRow("cut inside the version block of PE32") << x86.left(b.block + 91) << "";
}

void TestPeVersion::damaged()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);

    QCOMPARE(QString::fromStdString(parse(bytes)), expected);
}

// Cutting a file can lose its version but never change it into another one.
void TestPeVersion::everyTruncation_data()
{
    QTest::addColumn<QString>("file");
    for (const QString& name : allFixtures())
        QTest::newRow(qPrintable(name)) << name;
}

void TestPeVersion::everyTruncation()
{
    QFETCH(QString, file);
    const QByteArray bytes = fixture(file);
    const std::string whole = parse(bytes);

    for (int length = 0; length < bytes.size(); ++length) {
        const std::string cut = parse(bytes.left(length));
        if (!cut.empty() && cut != whole)
            QFAIL(qPrintable(QStringLiteral("cut at %1 read %2").arg(length).arg(cut.c_str())));
    }
    // A cut anywhere in the resource section, even in its padding, marks the file as damaged.
    if (!whole.empty()) {
        const int header = rsrcSectionHeader(bytes);
        QVERIFY(header > 0);
        const int end = int(u32At(bytes, header + 20) + u32At(bytes, header + 16));
        QCOMPARE(parse(bytes.left(end)), whole);
        QCOMPARE(parse(bytes.left(end - 1)), std::string());
    }
}

// Random damage to every fixture: each answer must be the empty text or a well-formed version,
// and the run must end. The seed is fixed so that a failure can be replayed.
void TestPeVersion::fuzz_data()
{
    QTest::addColumn<QString>("file");
    for (const QString& name : allFixtures())
        QTest::newRow(qPrintable(name)) << name;
}

void TestPeVersion::fuzz()
{
    QFETCH(QString, file);
    const QByteArray original = fixture(file);
    const int size = original.size();
    QVERIFY(size > 1024);

    // Values that make offsets, sizes and counts point at their own structure, wrap around or
    // run off the end.
    const quint32 interesting[] = {0, 1, 0x18, 0x30, 0x48,
                                   0x7FFFFFFF, 0x80000000, 0x80000018, 0x80000030, 0xFFFFFFFF,
                                   0xFFFFFFF0, 0x0000FFFF, quint32(size), quint32(size - 4), 0xFEEF04BD};

    const int rsrcHeader = rsrcSectionHeader(original);
    const int rsrcStart = rsrcHeader ? int(u32At(original, rsrcHeader + 20)) : size - 0x400;
    const int rsrcSize = rsrcHeader ? int(u32At(original, rsrcHeader + 16)) : 0x400;
    QVERIFY(rsrcStart > 0 && rsrcSize > 0 && rsrcStart + rsrcSize <= size);

    // The version words (file version, most- and least-significant) of every fixed-file-info
    // block in the fixture, found by its signature, and the texts they make. Damage that leaves
    // all of them alone may cost the answer, but never turn it into a version the file does not
    // hold.
    QVector<int> versionWords;
    QStringList heldVersions;
    const QByteArray signature("\xBD\x04\xEF\xFE", 4);
    for (int at = original.indexOf(signature); at >= 0 && at + 16 <= size;
         at = original.indexOf(signature, at + 4)) {
        versionWords << at + 8;
        heldVersions << QString::fromStdString(
            ::formatFileVersion(u32At(original, at + 8), u32At(original, at + 12)));
    }
    if (!parse(original).empty())
        QVERIFY(heldVersions.contains(QString::fromStdString(parse(original))));

    std::mt19937 random(qHash(file));
    int versions = 0;
    int sparedRounds = 0;
    for (int round = 0; round < 1500; ++round) {
        QByteArray bytes = original;
        // Whether this round's damage reached any version word.
        bool versionWordsHit = false;
        const auto damage = [&](int from, int length) {
            for (int word : versionWords)
                versionWordsHit = versionWordsHit || (from < word + 8 && word < from + length);
        };
        // Most damage goes to the headers (first 1 KiB) and to the resource section; some goes
        // anywhere.
        const int mutations = 1 + int(random() % 6);
        for (int m = 0; m < mutations; ++m) {
            const int region = int(random() % 3);
            const int base = region == 0 ? 0 : region == 1 ? rsrcStart
                                                           : 0;
            const int span = region == 0 ? 0x400 : region == 1 ? rsrcSize
                                                               : size;
            const int at = base + int(random() % quint32(span));
            switch (random() % 4) {
            case 0:
                bytes[at] = char(bytes[at] ^ char(1 << (random() % 8)));
                damage(at, 1);
                break;
            case 1:
                bytes[at] = char(random());
                damage(at, 1);
                break;
            default: {
                const int aligned = qMin(at & ~3, size - 4);
                qToLittleEndian<quint32>(
                    interesting[random() % (sizeof interesting / sizeof interesting[0])],
                    bytes.data() + aligned);
                damage(aligned, 4);
                break;
            }
            }
        }
        if (random() % 5 == 0) {
            const int kept = int(random() % quint32(size));
            bytes.truncate(kept);
            damage(kept, size - kept);
        }

        const std::string version = parse(bytes);
        if (!version.empty() && !isVersionText(version))
            QFAIL(qPrintable(QStringLiteral("round %1 answered \"%2\"").arg(round).arg(version.c_str())));
        if (!versionWordsHit) {
            ++sparedRounds;
            if (!version.empty() && !heldVersions.contains(QString::fromStdString(version)))
                QFAIL(qPrintable(QStringLiteral("round %1 left the version words alone and answered "
                                                "\"%2\", which the file does not hold")
                                     .arg(round)
                                     .arg(version.c_str())));
        }
        versions += version.empty() ? 0 : 1;
    }
    // The damage is not so heavy that no file keeps its version: otherwise the run would only
    // exercise the first checks of the reader.
    if (!parse(original).empty()) {
        QVERIFY2(versions > 0, "no mutated file kept its version");
        QVERIFY2(sparedRounds > 0, "every round hit the version words");
    }
}

QTEST_GUILESS_MAIN(TestPeVersion)
#include "tst_peversion.moc"
