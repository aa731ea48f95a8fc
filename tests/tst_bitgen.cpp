// SPDX-License-Identifier: GPL-3.0-or-later
// The .bit file generator: the layout of its files, the model codes its UserIDs carry under the
// firmware header scan, the command-line tool and the sample files the build makes with it.

#include "bitgen.h"
#include "firmware/firmwarefile.h"

#include <QtTest>

#include <optional>

namespace {

// The tests search whole files for these four bytes and expect them exactly once when the
// generator writes the sync word, and never otherwise.
const QByteArray SyncWord("\xAA\x99\x55\x66", 4);

QByteArray toBytes(const std::vector<std::uint8_t>& file)
{
    // Copies the generator's byte vector into a QByteArray so that Qt comparison and searching can
    // be used. The size is narrowed to int, which the sizes used in these tests fit.
    return QByteArray(reinterpret_cast<const char*>(file.data()), static_cast<int>(file.size()));
}

std::optional<std::int32_t> modelCodeOf(const QByteArray& file)
{
    // Passes the file's raw bytes to the firmware header scan. An empty optional means the scan
    // found no model code.
    return firmware::fileModelCode(reinterpret_cast<const std::uint8_t*>(file.constData()),
                                   static_cast<std::size_t>(file.size()));
}

// Reads the tagged fields of a .bit file the way a configuration tool does.
struct ParsedFile {
    // Stays false until every check in parse passes. problem names the first check that failed.
    bool valid = false;
    QByteArray fields[4];   // a, b, c, d without their terminating zero
    QByteArray configuration;
    QString problem;
};

// Walks the file with a cursor. It expects a fixed preamble, then tags a to d, each followed by a
// two-byte big-endian length and that many bytes ending in zero. Then comes tag e with a four-byte
// length that must equal exactly the bytes remaining.
ParsedFile parse(const QByteArray& file)
{
    ParsedFile parsed;
    int at = 0;
    // take returns at most count bytes from the cursor and always advances it. A short file
    // therefore yields a short array that fails the next comparison instead of reading past the
    // end.
    const auto take = [&](int count) {
        const QByteArray bytes = file.mid(at, count);
        at += count;
        return bytes;
    };
    // Folds the bytes most significant first, so 0x01 0x2C gives 300.
    const auto bigEndian = [](const QByteArray& bytes) {
        quint32 value = 0;
        for (char byte : bytes)
            value = (value << 8) | static_cast<quint8>(byte);
        return value;
    };
    // The three fixed groups are compared in order and short-circuit, so parsing stops at the
    // first mismatch.
    if (take(2) != QByteArray("\x00\x09", 2)
        || take(9) != QByteArray("\x0F\xF0\x0F\xF0\x0F\xF0\x0F\xF0\x00", 9)
        || take(2) != QByteArray("\x00\x01", 2)) {
        parsed.problem = QStringLiteral("preamble");
        return parsed;
    }
    const char tags[] = {'a', 'b', 'c', 'd'};
    for (int i = 0; i < 4; ++i) {
        if (take(1) != QByteArray(1, tags[i])) {
            parsed.problem = QStringLiteral("tag %1").arg(tags[i]);
            return parsed;
        }
        // A length field of 12 takes 12 bytes, and the last of them must be the zero.
        const QByteArray text = take(static_cast<int>(bigEndian(take(2))));
        if (!text.endsWith('\0')) {
            parsed.problem = QStringLiteral("terminating zero of %1").arg(tags[i]);
            return parsed;
        }
        // chopped(1) drops the zero so the field compares equal to the string set on the
        // Bitstream.
        parsed.fields[i] = text.chopped(1);
    }
    if (take(1) != "e") {
        parsed.problem = QStringLiteral("tag e");
        return parsed;
    }
    const quint32 length = bigEndian(take(4));
    // Requiring the e length to equal the remainder exactly rejects both truncated files and
    // trailing bytes.
    if (length != static_cast<quint32>(file.size() - at)) {
        parsed.problem = QStringLiteral("length of e");
        return parsed;
    }
    parsed.configuration = file.mid(at);
    parsed.valid = true;
    return parsed;
}

QString binaryDir()
{
    // The build directory comes from a compile-time macro. The tool and the sample files are
    // looked up under its bin folder.
    return QStringLiteral(VOZAVI_BINARY_DIR);
}

}   // namespace

// Registers the enum with the meta-type system so it can be a data-table column.
Q_DECLARE_METATYPE(bitgen::HeaderStyle)

class TestBitgen : public QObject {
    Q_OBJECT
private slots:
    void layout_data();
    void layout();
    void syncWordWhereRealFilesHaveIt_data();
    void syncWordWhereRealFilesHaveIt();
    void modelCodes_data();
    void modelCodes();
    void codesOutOfRange();
    void seeds();
    void fileSize_data();
    void fileSize();
    void tool();
    void toolRefusesBadArguments_data();
    void toolRefusesBadArguments();
    void samples_data();
    void samples();
};

// Rows vary the design name, whether the sync word is written, and the count of configuration
// bytes. The counts include zero, fewer than four, and few enough to end among the first packets.
void TestBitgen::layout_data()
{
    QTest::addColumn<QByteArray>("design");
    QTest::addColumn<bool>("sync");
    QTest::addColumn<int>("words");

    QTest::newRow("newer tools") << QByteArray(
        "top;UserID=0XFFFFFFFF;Version=2019.1;SW_CRC=eaf747e4")
                                 << true << 4096;
    QTest::newRow("older tools") << QByteArray("design.ncd;UserID=0xFFFFFFFF") << true << 1000;
    QTest::newRow("no UserID") << QByteArray("top;Version=2019.1") << true << 64;
    QTest::newRow("no synchronisation word") << QByteArray("design.ncd;UserID=0xFFFF0004")
                                             << false << 5000;
    QTest::newRow("no configuration words") << QByteArray("top;UserID=0XFFFF0004") << true << 0;
    QTest::newRow("part of a word") << QByteArray("top;UserID=0XFFFF0004") << true << 7;
    QTest::newRow("inside the first packets") << QByteArray("top;UserID=0XFFFF0004") << true
                                              << 30;
    QTest::newRow("empty design name") << QByteArray() << true << 100;
}

void TestBitgen::layout()
{
    QFETCH(QByteArray, design);
    QFETCH(bool, sync);
    QFETCH(int, words);

    // Every header field is fixed so the four text fields can be compared exactly with what was
    // set.
    bitgen::Bitstream bitstream;
    bitstream.designName = design.toStdString();
    bitstream.partName = "6slx9tqg144";
    bitstream.date = "2012/03/04";
    bitstream.time = "05:06:07";
    bitstream.syncWord = sync;
    bitstream.configurationBytes = static_cast<std::size_t>(words);
    const QByteArray file = toBytes(bitgen::generate(bitstream));

    const ParsedFile parsed = parse(file);
    QVERIFY2(parsed.valid, qPrintable(parsed.problem));
    QCOMPARE(parsed.fields[0], design);
    QCOMPARE(parsed.fields[1], QByteArray("6slx9tqg144"));
    QCOMPARE(parsed.fields[2], QByteArray("2012/03/04"));
    QCOMPARE(parsed.fields[3], QByteArray("05:06:07"));
    // The bytes before the configuration data must number exactly headerLength, so the generator's
    // computed length agrees with its output.
    QCOMPARE(file.size() - parsed.configuration.size(),
             static_cast<int>(bitgen::headerLength(bitstream)));

    const QByteArray& data = parsed.configuration;
    // The configuration data always begins with 32 bytes of 0xFF.
    QCOMPARE(data.left(32), QByteArray(32, '\xFF'));
    if (sync) {
        // With the sync word, the data continues with a fixed 8-byte pattern, 8 more bytes of
        // 0xFF, and the sync word at offset 48. That makes 52 bytes before the configuration
        // words.
        QCOMPARE(data.mid(32, 8), QByteArray("\x00\x00\x00\xBB\x11\x22\x00\x44", 8));
        QCOMPARE(data.mid(40, 8), QByteArray(8, '\xFF'));
        QCOMPARE(data.mid(48, 4), SyncWord);
        // syncWordIndex counts from the start of the file, not of the data, so it is checked
        // against the whole file.
        QCOMPARE(file.mid(static_cast<int>(bitgen::syncWordIndex(bitstream)), 4), SyncWord);
        QCOMPARE(data.size(), 52 + words);
        // The only synchronisation word is the one after the bus-width pattern.
        QCOMPARE(file.count(SyncWord), 1);
    } else {
        // Without the sync word, only its first two bytes follow the leading run. The data is then
        // 34 bytes plus the words, and no complete sync word appears anywhere.
        QCOMPARE(data.mid(32, 2), QByteArray("\xAA\x99", 2));
        QCOMPARE(data.size(), 34 + words);
        QCOMPARE(file.count(SyncWord), 0);
    }
    // With 0 words the check is skipped. With 7, the first four of the seven must be the fixed
    // opening word.
    if (words >= 4)
        QCOMPARE(data.right(words).left(4), QByteArray("\x20\x00\x00\x00", 4));
}

// Rows pair a header style and model with a part name, so the header length, and with it the sync
// word's position, differs from row to row.
void TestBitgen::syncWordWhereRealFilesHaveIt_data()
{
    QTest::addColumn<bitgen::HeaderStyle>("style");
    QTest::addColumn<int>("model");
    QTest::addColumn<QByteArray>("part");

    QTest::newRow("newer tools, model 0") << bitgen::HeaderStyle::Current << 0
                                          << QByteArray("7a35tcsg324");
    QTest::newRow("newer tools, model 4") << bitgen::HeaderStyle::Current << 4
                                          << QByteArray("7z020clg400");
    QTest::newRow("older tools, model 7") << bitgen::HeaderStyle::Legacy << 7
                                          << QByteArray("6slx9tqg144");
    QTest::newRow("no UserID") << bitgen::HeaderStyle::NoUserId << 0
                               << QByteArray("3s500efg320");
}

void TestBitgen::syncWordWhereRealFilesHaveIt()
{
    QFETCH(bitgen::HeaderStyle, style);
    QFETCH(int, model);
    QFETCH(QByteArray, part);

    bitgen::Bitstream bitstream;
    bitstream.designName = bitgen::designName(style, model);
    bitstream.partName = part.toStdString();
    const QByteArray file = toBytes(bitgen::generate(bitstream));
    // indexOf finds the first occurrence. It must match the generator's computed index and lie
    // between byte 89 and byte 163 of the file.
    const int at = file.indexOf(SyncWord);
    QCOMPARE(at, static_cast<int>(bitgen::syncWordIndex(bitstream)));
    QVERIFY2(at >= 89 && at <= 163, qPrintable(QString::number(at)));
}

// Rows give the design-name prefix each style writes for a model, and the header scan must read
// that model back.
void TestBitgen::modelCodes_data()
{
    QTest::addColumn<bitgen::HeaderStyle>("style");
    QTest::addColumn<int>("model");
    QTest::addColumn<QByteArray>("design");

    // The design names the generator writes, and the code the header scan reads from them.
    QTest::newRow("newer tools, model 0") << bitgen::HeaderStyle::Current << 0
                                          << QByteArray("top;UserID=0XFFFFFFFF;Version=2019.1;SW_CRC=");
    // The model goes into the low four hex digits, so 4 becomes FFFF0004. Model 0 is the exception
    // and is written as all F, yet it still reads back as 0.
    QTest::newRow("newer tools, model 4") << bitgen::HeaderStyle::Current << 4
                                          << QByteArray("top;UserID=0XFFFF0004;Version=2019.1;SW_CRC=");
    QTest::newRow("newer tools, model 7") << bitgen::HeaderStyle::Current << 7
                                          << QByteArray("top;UserID=0XFFFF0007;Version=2019.1;SW_CRC=");
    QTest::newRow("newer tools, model 0xABCD") << bitgen::HeaderStyle::Current << 0xABCD
                                               << QByteArray("top;UserID=0XFFFFABCD;Version=2019.1;SW_CRC=");
    // The largest code, written FFFFFFFE, sits one below 0xFFFF, which codesOutOfRange expects to
    // be refused.
    QTest::newRow("newer tools, largest model") << bitgen::HeaderStyle::Current
                                                << bitgen::MaxModelCode << QByteArray("top;UserID=0XFFFFFFFE;Version=2019.1;SW_CRC=");
    // Older-style names use a lowercase 0x and have no fields after the UserID.
    QTest::newRow("older tools, model 0") << bitgen::HeaderStyle::Legacy << 0
                                          << QByteArray("design.ncd;UserID=0xFFFFFFFF");
    QTest::newRow("older tools, model 4") << bitgen::HeaderStyle::Legacy << 4
                                          << QByteArray("design.ncd;UserID=0xFFFF0004");
    QTest::newRow("older tools, model 7") << bitgen::HeaderStyle::Legacy << 7
                                          << QByteArray("design.ncd;UserID=0xFFFF0007");
}

void TestBitgen::modelCodes()
{
    QFETCH(bitgen::HeaderStyle, style);
    QFETCH(int, model);
    QFETCH(QByteArray, design);

    bitgen::Bitstream bitstream;
    bitstream.designName = bitgen::designName(style, model);
    // Only the prefix is compared, because what follows SW_CRC= is left out of the rows.
    QVERIFY(QByteArray::fromStdString(bitstream.designName).startsWith(design));
    const std::optional<std::int32_t> code = modelCodeOf(toBytes(bitgen::generate(bitstream)));
    QVERIFY(code.has_value());
    QCOMPARE(*code, model);
}

void TestBitgen::codesOutOfRange()
{
    // A negative code, 0xFFFF and 0x10000 all give empty strings. A NoUserId design name leaves
    // nothing for the scan to find, so no code is reported.
    QVERIFY(bitgen::userIdValue(-1).empty());
    QVERIFY(bitgen::userIdValue(0xFFFF).empty());
    QVERIFY(bitgen::designName(bitgen::HeaderStyle::Current, 0x10000).empty());

    bitgen::Bitstream bitstream;
    bitstream.designName = bitgen::designName(bitgen::HeaderStyle::NoUserId, 4);
    QVERIFY(!modelCodeOf(toBytes(bitgen::generate(bitstream))).has_value());
}

void TestBitgen::seeds()
{
    bitgen::Bitstream bitstream;
    bitstream.configurationBytes = 2000;
    // Generating twice with the same seed must give identical bytes. A different seed must change
    // the file but not its size.
    const QByteArray first = toBytes(bitgen::generate(bitstream));
    QCOMPARE(toBytes(bitgen::generate(bitstream)), first);
    bitstream.seed = 2;
    const QByteArray second = toBytes(bitgen::generate(bitstream));
    QCOMPARE(second.size(), first.size());
    QVERIFY(second != first);
    // The header and the first packets do not depend on the seed.
    const int words = static_cast<int>(bitgen::syncWordIndex(bitstream)) + 4 + 48;
    // The compared prefix runs through the sync word's four bytes and 48 bytes more, and the seed
    // must leave it unchanged.
    QCOMPARE(second.left(words), first.left(words));
}

void TestBitgen::fileSize_data()
{
    QTest::addColumn<bool>("sync");
    QTest::addColumn<int>("size");

    // 0x100001 is one byte past a power of two. The 500-byte row checks the size arithmetic when
    // there is no sync word.
    QTest::newRow("1 MiB") << true << 0x100000;
    QTest::newRow("1 MiB and one byte") << true << 0x100001;
    QTest::newRow("4 MiB") << true << 0x400000;
    QTest::newRow("small, no synchronisation word") << false << 500;
}

void TestBitgen::fileSize()
{
    QFETCH(bool, sync);
    QFETCH(int, size);

    bitgen::Bitstream bitstream;
    bitstream.syncWord = sync;
    // configurationBytesForFileSize gives the configuration length that makes the whole file
    // exactly the requested size.
    bitstream.configurationBytes =
        bitgen::configurationBytesForFileSize(bitstream, static_cast<std::size_t>(size));
    QCOMPARE(static_cast<int>(bitgen::generate(bitstream).size()), size);
    // A target of 50 bytes, below the header length, yields zero configuration bytes.
    QCOMPARE(bitgen::configurationBytesForFileSize(bitstream, 50), std::size_t(0));
}

// Runs the built tool with every option set and compares its output, byte for byte, with the
// library's generate for the same settings.
void TestBitgen::tool()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("out.bit"));
    QProcess process;
    process.start(binaryDir() + QStringLiteral("/bin/vozavi-bitgen"),
                  {QStringLiteral("--model"), QStringLiteral("7"), QStringLiteral("--style"),
                   QStringLiteral("legacy"), QStringLiteral("--part"),
                   QStringLiteral("6slx9tqg144"), QStringLiteral("--config-bytes"),
                   QStringLiteral("3000"), QStringLiteral("--seed"), QStringLiteral("9"), path});
    // waitForFinished returns false if the tool does not end within its default timeout, so a hung
    // tool fails here.
    QVERIFY(process.waitForFinished());
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);

    bitgen::Bitstream bitstream;
    // For these options, the tool writes the design name that designName gives when the seed is
    // passed as a third argument.
    bitstream.designName = bitgen::designName(bitgen::HeaderStyle::Legacy, 7, 9);
    bitstream.partName = "6slx9tqg144";
    bitstream.configurationBytes = 3000;
    bitstream.seed = 9;
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), toBytes(bitgen::generate(bitstream)));
}

void TestBitgen::toolRefusesBadArguments_data()
{
    QTest::addColumn<QStringList>("arguments");

    // Each row holds a single bad option, and the output path is appended when the test runs.
    QTest::newRow("model out of range") << QStringList{"--model", "65535"};
    QTest::newRow("model not a number") << QStringList{"--model", "four"};
    QTest::newRow("unknown style") << QStringList{"--style", "fancy"};
    QTest::newRow("file size below the header") << QStringList{"--file-size", "40"};
    QTest::newRow("seed not a number") << QStringList{"--seed", "-"};
}

void TestBitgen::toolRefusesBadArguments()
{
    QFETCH(QStringList, arguments);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("out.bit"));
    QProcess process;
    // arguments << path appends to the fetched copy, so the output path is always the last
    // argument.
    process.start(binaryDir() + QStringLiteral("/bin/vozavi-bitgen"), arguments << path);
    QVERIFY(process.waitForFinished());
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    // A refused run must end normally with a nonzero code, write something to standard error, and
    // create no file.
    QVERIFY(process.exitCode() != 0);
    QVERIFY(!process.readAllStandardError().isEmpty());
    QVERIFY(!QFile::exists(path));
}

void TestBitgen::samples_data()
{
    // Rows name a sample file, the model its header must carry, and the largest region it must fit
    // in.
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("model");
    QTest::addColumn<int>("largestRegion");

    // One file for each demo camera and one that both refuse for its model, small enough for
    // either camera's region so that the refusal names the model, not the size.
    QTest::newRow("for the USB camera QL-20417") << "quorl-model0.bit" << 0 << 0x100000;
    QTest::newRow("for the network camera GX-30112") << "glimmerix-model4.bit" << 4 << 0x400000;
    QTest::newRow("for another model") << "other-model7.bit" << 7 << 0x100000;
}

void TestBitgen::samples()
{
    QFETCH(QString, name);
    QFETCH(int, model);
    QFETCH(int, largestRegion);

    QFile file(binaryDir() + QStringLiteral("/bin/firmware-samples/") + name);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    const QByteArray bytes = file.readAll();
    // Each sample must parse, fit its region, carry its model code, and contain the sync word
    // exactly once.
    QVERIFY(parse(bytes).valid);
    QVERIFY(bytes.size() <= largestRegion);
    QCOMPARE(modelCodeOf(bytes), std::optional<std::int32_t>(model));
    QCOMPARE(bytes.count(SyncWord), 1);
}

// The moc include compiles the meta-object code for the class declared in this .cpp.
QTEST_GUILESS_MAIN(TestBitgen)
#include "tst_bitgen.moc"
