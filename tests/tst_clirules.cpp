// SPDX-License-Identifier: GPL-3.0-or-later
// The terminal program's rules that need no process: the suggestion for a mistyped name, camera
// texts made safe to print, the progress line's pace, size and width, the backup's own checks,
// the history's collapsed percentages and aligned columns.

#include "clitext.h"
#include "commandline.h"
#include "commands.h"
#include "firmware/firmwarefile.h"
#include "firmware/flashbackup.h"
#include "flashprogress.h"
#include "terminal.h"

#include <QtTest>

#include <QCryptographicHash>

#include <cstdio>

namespace {

// What a ProgressLine wrote into a temporary file.
QByteArray written(std::FILE* file)
{
    // Flushing pushes anything still buffered into the file, so ftell then reports the full size
    // written; rewind moves back to the start so fread reads from the first byte.
    std::fflush(file);
    const long size = std::ftell(file);
    std::rewind(file);
    QByteArray bytes(static_cast<int>(size), '\0');
    const std::size_t read = std::fread(bytes.data(), 1, static_cast<std::size_t>(size), file);
    // The buffer was sized from ftell; cutting it to what fread returned keeps the result exact if
    // fewer bytes come back.
    bytes.truncate(static_cast<int>(read));
    return bytes;
}

// A region of `size` bytes, every byte 0xFF, with `head` over its first bytes; e.g. region(4096,
// BootableHead + "configuration") holds 21 chosen bytes, then 4075 bytes of 0xFF.
QByteArray region(int size, const QByteArray& head)
{
    QByteArray bytes(size, '\xFF');
    bytes.replace(0, head.size(), head);
    return bytes;
}

// The eight-byte head that restorableImage below accepts; the three other heads tried there, each
// differing from it, are refused.
const QByteArray BootableHead("\xFF\xFF\xFF\xFF\xAA\x99\x55\x66", 8);

}   // namespace

// Each slot tests one rule through the functions the program uses, with no process started; each
// *_data slot supplies the rows its slot of the same name runs.
class TestCliRules : public QObject {
    Q_OBJECT
private slots:
    void suggestion_data();
    void suggestion();
    void printableText_data();
    void printableText();
    void progressLines();
    void progressRedrawPace();
    void backupChecks_data();
    void backupChecks();
    void restorableImage();
    void backupAgainstCamera_data();
    void backupAgainstCamera();
    void expectedDuration();
    void percentagesCollapsed_data();
    void percentagesCollapsed();
    void columnsAligned();
    void progressFitsColumns_data();
    void progressFitsColumns();
};

// One-letter mistakes, the start of a name, a name with more after it and capitals each lead to
// one name; a word far from all names, a single letter or an empty word must give no suggestion,
// shown as an empty QString.
void TestCliRules::suggestion_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("suggested");   // empty: none

    const QStringList commands{"list", "info", "check", "flash", "verify", "backup", "restore",
                               "status", "report", "history", "help"};
    QTest::newRow("letter left out") << "lst"
                                     << "list";
    QTest::newRow("letters swapped") << "hisotry"
                                     << "history";
    QTest::newRow("letter changed") << "flesh"
                                    << "flash";
    QTest::newRow("beginning of a name") << "hist"
                                         << "history";
    QTest::newRow("name with more after it") << "help-all"
                                             << "help";
    QTest::newRow("capitals") << "LIST"
                              << "list";
    QTest::newRow("far from every name") << "xyzzy" << QString();
    QTest::newRow("one letter") << "q" << QString();
    QTest::newRow("empty") << QString() << QString();
}

void TestCliRules::suggestion()
{
    QFETCH(QString, typed);
    QFETCH(QString, suggested);
    // The same eleven names as the rows expect; nearest picks among exactly these.
    const QStringList names{"list", "info", "check", "flash", "verify", "backup", "restore",
                            "status", "report", "history", "help"};
    QCOMPARE(nearest(typed, names), suggested);
}

// The rows show the rules: a control character, DEL or C1 code becomes \x and two lowercase hex
// digits, a backslash is doubled so a written "\x1b" stays apart from an escaped one, and letters
// beyond ASCII pass unchanged.
void TestCliRules::printableText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");

    QTest::newRow("plain") << "QL-20417"
                           << "QL-20417";
    QTest::newRow("escape sequence") << "A\x1b[2JB"
                                     << "A\\x1b[2JB";
    QTest::newRow("line break and tab") << "A\nB\tC"
                                        << "A\\x0aB\\x09C";
    QTest::newRow("carriage return") << "A\rB"
                                     << "A\\x0dB";
    QTest::newRow("delete and C1 control") << QString("A\x7f") + QChar(0x9b) << "A\\x7f\\x9b";
    QTest::newRow("backslash itself") << "A\\x1b"
                                      << "A\\\\x1b";
    QTest::newRow("letters beyond ASCII") << QString::fromUtf8("Kamera Süd") << QString::fromUtf8("Kamera Süd");
    // A low surrogate from 0xDC80 to 0xDCFF stands for a byte that was not valid UTF-8 and is
    // shown as that byte, so 0xDCFF becomes \xff.
    QTest::newRow("byte outside UTF-8") << QChar(0xDCFF) + QString(".bit") << "\\xff.bit";
    QTest::newRow("bytes of a cut sequence")
        << QString(QChar(0xDCE2)) + QChar(0xDC82) + "x"
        << "\\xe2\\x82x";
    // U+10080: its low half alone would stand for the byte 0x80.
    const QString beyond = QString::fromUtf8("\xf0\x90\x82\x80 \xf0\x9f\x93\xb7");
    QTest::newRow("characters beyond 16 bits") << beyond << beyond;
    QTest::newRow("surrogates without their pair")
        << QString(QChar(0xD800)) + "a" + QChar(0xDC10) << "\\ud800a\\udc10";
}

// printable alone escapes a line break as \x0a, while printableLines keeps the breaks between
// lines, so rows with a '\n' are left out of the second check.
void TestCliRules::printableText()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(printable(text), shown);
    // Lines of a longer text each: the line breaks between them stay.
    if (!text.contains('\n'))
        QCOMPARE(printableLines(text + "\n" + text), shown + "\n" + shown);
}

// Each phase runs percentages 0 to 100 over 40001 calls, yet prints only 0%, 10%, ... 100%: 11
// lines plus "next step" makes 12 a phase, 36 in all.
void TestCliRules::progressLines()
{
    // Not a terminal: a line as a phase begins and one per tenth, whatever the number of
    // percentages; a 4 MiB update reports tens of thousands.
    std::FILE* file = std::tmpfile();
    QVERIFY(file);
    {
        // The braces end the ProgressLine's life before written() reads the file.
        ProgressLine line(file, ProgressLine::Mode::Lines);
        for (const char* phase : {"Erasing", "Uploading", "Validating"}) {
            for (int step = 0; step <= 40000; ++step)
                line.show(QString::fromLatin1(phase), step * 100 / 40000, " - 0:01 elapsed");
            line.line(QStringLiteral("next step"));
        }
    }
    const QByteArray log = written(file);
    std::fclose(file);
    // The log ends with '\n', so split leaves one empty element after it, hence the size minus
    // one.
    const QList<QByteArray> lines = log.split('\n');
    QCOMPARE(lines.size() - 1, 3 * 12);
    QCOMPARE(lines.at(0), QByteArray("Erasing 0%"));
    QCOMPARE(lines.at(10), QByteArray("Erasing 100%"));
    QCOMPARE(lines.at(11), QByteArray("next step"));
    QVERIFY(!log.contains("elapsed") && !log.contains('\r'));

    // Quiet: nothing of the progress.
    file = std::tmpfile();
    {
        // In Quiet mode not even a percentage of 50 writes a byte.
        ProgressLine quiet(file, ProgressLine::Mode::Quiet);
        quiet.show(QStringLiteral("Erasing"), 50);
    }
    QCOMPARE(written(file), QByteArray());
    std::fclose(file);
}

void TestCliRules::progressRedrawPace()
{
    // On a terminal: at most one redraw per 100 ms, and none with the same text.
    std::FILE* file = std::tmpfile();
    QVERIFY(file);
    // The test owns the clock: clockMs reads this counter, so time moves only where the loop below
    // adds to it.
    std::int64_t now = 0;
    int draws = 0;
    {
        ProgressLine line(file, ProgressLine::Mode::Redraw);
        // Captured by reference, the lambda sees each later change to `now`.
        line.clockMs = [&now] { return now; };
        // 101 percentages times 50 calls at 1 ms each spans 5050 ms, so a 100 ms pace allows draws
        // at 0, 100, ... 5000 ms: at most 51.
        for (int percent = 0; percent <= 100; ++percent) {
            for (int chunk = 0; chunk < 50; ++chunk) {
                line.show(QStringLiteral("Uploading"), percent, " - 0:01 elapsed");
                now += 1;   // a chunk a millisecond: 50 ms per percent
            }
        }
        // Time passes with nothing new: no redraw of the same text.
        now += 1000;
        line.show(QStringLiteral("Uploading"), 100, " - 0:01 elapsed");
        line.line(QStringLiteral("Validating upload..."));
    }
    const QByteArray out = written(file);
    std::fclose(file);
    // Each redraw starts with a carriage return and the terminal's erase-to-end-of-line sequence,
    // so counting that prefix with the phase counts the redraws.
    draws = out.count("\r\x1b[KUploading");
    // 101 percentages over 5.05 s: at most 51 redraws.
    QVERIFY2(draws >= 40 && draws <= 51, qPrintable(QString::number(draws)));
    // line() replaces the progress text with its own, redrawn the same way and ended by a newline.
    QVERIFY(out.endsWith("\r\x1b[KValidating upload...\n"));
}

// Every bad row is a copy of one good backup of 4096 bytes with a single change; the expected
// messages show the header is longer than 65 bytes, byte 8 holds the format, byte 12 the header
// length, and byte 30 lies inside the SHA-256.
void TestCliRules::backupChecks_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("problem");   // empty: accepted

    const QByteArray data = region(4096, BootableHead + "configuration");
    const QByteArray good = firmware::backupBytes("QL-20417", 0, 0x100000, data);
    QTest::newRow("whole") << good << QString();
    QTest::newRow("empty file") << QByteArray() << "is not a VA Vozavi backup (no backup header)";
    QTest::newRow("a firmware file") << QByteArray("\x00\x09\x0f\xf0", 4)
                                     << "is not a VA Vozavi backup (no backup header)";
    QTest::newRow("header cut") << good.left(40) << "is cut short: its header is incomplete";
    QTest::newRow("serial cut") << good.left(65) << "is cut short: its header is incomplete";
    // Dropping 96 bytes leaves 4000 of the 4096, and the message gives both numbers.
    QTest::newRow("data cut") << good.chopped(96)
                              << "is cut short: it holds 4000 of the 4096 bytes of its region";
    QTest::newRow("bytes after the data") << good + "xy"
                                          << "is damaged: 2 bytes follow the region its header names";
    QByteArray flipped = good;
    flipped[200] = static_cast<char>(flipped.at(200) ^ 0x10);
    QTest::newRow("one bit of the data") << flipped
                                         << "is damaged: its data does not match the SHA-256 in its header";
    QByteArray sha = good;
    sha[30] = static_cast<char>(sha.at(30) ^ 0x01);
    QTest::newRow("one bit of the SHA-256")
        << sha << "is damaged: its data does not match the SHA-256 in its header";
    QByteArray newer = good;
    newer[8] = 2;
    QTest::newRow("a newer format") << newer
                                    << "has backup format 2, which this program does not read (it reads format 1)";
    QByteArray length = good;
    length[12] = static_cast<char>(length.at(12) + 1);
    QTest::newRow("header length wrong") << length << "is damaged: its header length does not add up";
}

// The message must match word for word, and a Backup comes back exactly when there is none; for
// the good file every header field and the data must survive the round trip.
void TestCliRules::backupChecks()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, problem);
    QString found;
    const std::optional<firmware::Backup> backup = firmware::parseBackup(bytes, &found);
    QCOMPARE(found, problem);
    QCOMPARE(backup.has_value(), problem.isEmpty());
    if (!backup)
        return;
    QCOMPARE(backup->header.serial, QStringLiteral("QL-20417"));
    QCOMPARE(backup->header.model, 0);
    QCOMPARE(backup->header.regionStart, 0x100000u);
    QCOMPARE(backup->header.regionLength, 4096u);
    QCOMPARE(backup->data, region(4096, BootableHead + "configuration"));
}

// The lambda writes a backup of `data`, reads it back and asks for the image, so each call covers
// backupBytes, parseBackup and restorableImage together.
void TestCliRules::restorableImage()
{
    const auto image = [](const QByteArray& data, QString* problem) {
        const std::optional<firmware::Backup> backup =
            firmware::parseBackup(firmware::backupBytes("S", 0, 0x100000, data));
        return firmware::restorableImage(*backup, problem);
    };
    QString problem;
    // Up to the last byte that is not erased: the erase leaves the rest.
    const std::optional<QByteArray> bootable =
        image(region(4096, BootableHead + "abc\xFF"
                                          "d"),
              &problem);
    QVERIFY(bootable);
    QCOMPARE(*bootable, BootableHead + "abc\xFF"
                                       "d");
    // All 0xFF, four 0xFF and then zeros, and a head sharing only BootableHead's last four bytes:
    // each is refused with the same opening words.
    for (const QByteArray& head :
         {QByteArray(8, '\xFF'), QByteArray("\xFF\xFF\xFF\xFF\0\0\0\0", 8),
          QByteArray("\x3C\x5A\x00\x11\xAA\x99\x55\x66", 8)}) {
        QVERIFY(!image(region(4096, head + "abc"), &problem));
        QVERIFY2(problem.startsWith("holds no image the camera boots"), qPrintable(problem));
    }
    // The head alone, with only 0xFF after it, fails for a different reason than a wrong head.
    QVERIFY(!image(region(4096, BootableHead), &problem));
    QCOMPARE(problem, QStringLiteral("holds no configuration data after the synchronisation word"));
}

// The rows fix the order of the checks: another model wins over another region, another region
// length wins over another camera, and another camera wins over another region start.
void TestCliRules::backupAgainstCamera_data()
{
    QTest::addColumn<int>("model");             // the backup's; the camera is QL-20417, model 0
    QTest::addColumn<QString>("serial");        // the backup's
    QTest::addColumn<int>("startShift");        // added to the region's start in the header
    QTest::addColumn<int>("lengthShift");       // added to the region's length in the header
    QTest::addColumn<bool>("sameCameraOnly");   // restore: true; verify: false
    QTest::addColumn<int>("fit");
    QTest::addColumn<QString>("text");

    const QString model = QStringLiteral("B is a backup of a model 4 camera (%1); camera "
                                         "QL-20417 is model 0.");
    const QString region =
        QStringLiteral("B saved another part of the flash than this camera's update region.");
    const int fits = int(firmware::BackupFit::Fits);
    const int otherModel = int(firmware::BackupFit::OtherModel);
    const int otherCamera = int(firmware::BackupFit::OtherCamera);
    const int otherRegion = int(firmware::BackupFit::OtherRegion);
    QTest::newRow("its own backup") << 0 << "QL-20417" << 0 << 0 << true << fits << QString();
    QTest::newRow("another model") << 4 << "QL-20417" << 0 << 0 << false << otherModel
                                   << model.arg("QL-20417");
    QTest::newRow("another model and region") << 4 << "GX-2" << 4096 << 0 << false << otherModel
                                              << model.arg("GX-2");
    QTest::newRow("another start of the region")
        << 0 << "QL-20417" << 4096 << 0 << false << otherRegion << region;
    // Model 0's region is 1048576 bytes, so a shift of -4096 names a 1044480-byte region.
    QTest::newRow("another length of the region")
        << 0 << "QL-20417" << 0 << -4096 << false << int(firmware::BackupFit::OtherModelsRegion)
        << QStringLiteral("B holds the 1044480-byte update region of another camera model; "
                          "camera QL-20417 is model 0, whose update region is 1048576 bytes.");
    QTest::newRow("another camera and length of region, restored")
        << 0 << "QL-1" << 0 << -4096 << true << int(firmware::BackupFit::OtherModelsRegion)
        << QStringLiteral("B holds the 1044480-byte update region of another camera model; "
                          "camera QL-20417 is model 0, whose update region is 1048576 bytes.");
    QTest::newRow("another camera, restored")
        << 0 << "QL-1" << 0 << 0 << true << otherCamera
        << QStringLiteral("B is a backup of camera QL-1; this is camera QL-20417.");
    // With sameCameraOnly false, as verify uses, a different serial alone still fits.
    QTest::newRow("another camera, compared") << 0 << "QL-1" << 0 << 0 << false << fits
                                              << QString();
    QTest::newRow("another camera and region, restored")
        << 0 << "QL-1" << 4096 << 0 << true << otherCamera
        << QStringLiteral("B is a backup of camera QL-1; this is camera QL-20417.");
}

// The one check of a backup against a camera, for restore and verify alike: what differs is
// named, the model before the camera before the region.
void TestCliRules::backupAgainstCamera()
{
    QFETCH(int, model);
    QFETCH(QString, serial);
    QFETCH(int, startShift);
    QFETCH(int, lengthShift);
    QFETCH(bool, sameCameraOnly);
    QFETCH(int, fit);
    QFETCH(QString, text);

    // The camera is always model 0; the backup's header starts from that model's layout and is
    // moved by the row's shifts.
    const firmware::RegionLayout layout =
        firmware::regionLayout(firmware::flashGeometryForModel(0));
    firmware::Backup backup;
    backup.header.model = model;
    backup.header.serial = serial;
    backup.header.regionStart = layout.regionStart + static_cast<std::uint32_t>(startShift);
    backup.header.regionLength = static_cast<std::uint32_t>(layout.regionSize + lengthShift);
    // The data's length follows the shifted header length, so only the header fields differ from
    // the camera.
    backup.data = region(layout.regionSize + lengthShift, BootableHead);
    const firmware::BackupFit found =
        firmware::backupFit(backup, 0, QStringLiteral("QL-20417"), sameCameraOnly);
    QCOMPARE(int(found), fit);
    QCOMPARE(firmware::backupFitText(found, backup, 0, QStringLiteral("B"), serial,
                                     QStringLiteral("QL-20417")),
             text);
}

void TestCliRules::expectedDuration()
{
    // The erase dominates: 64 sectors of a 4 MiB region at over 300 ms each.
    const std::int64_t large = expectedUpdateMs(firmware::flashGeometryForModel(4), 2'100'000);
    QVERIFY2(large > 19'000 && large < 40'000, qPrintable(QString::number(large)));
    // The same model with a larger image must take longer, so size counts and not only the erase.
    const std::int64_t small = expectedUpdateMs(firmware::flashGeometryForModel(0), 3000);
    QVERIFY2(small > 4'800 && small < 6'000, qPrintable(QString::number(small)));
    QVERIFY(expectedUpdateMs(firmware::flashGeometryForModel(0), 600'000) > small);
}


// Only messages ending in ": " and a number with '%' collapse, and only while the same phase
// follows itself; the last of a run stands for it, and "Done 5%" without a colon stays as it is.
void TestCliRules::percentagesCollapsed_data()
{
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("a phase's percentages: the last one")
        << QStringList{"Bulk erasing...", "Erasing Flash Sectors: 0%", "Erasing Flash Sectors: 6%",
                       "Erasing Flash Sectors: 93%", "Flash Sectors Erased."}
        << QStringList{"Bulk erasing...", "Erasing Flash Sectors: 93%", "Flash Sectors Erased."};
    QTest::newRow("two phases back to back")
        << QStringList{"Uploading Flash Sectors: 50%", "Uploading Flash Sectors: 100%",
                       "Validate Upload: 10%", "Validate Upload: 100%"}
        << QStringList{"Uploading Flash Sectors: 100%", "Validate Upload: 100%"};
    QTest::newRow("the same phase again after a message stays apart")
        << QStringList{"Validate Upload: 10%", "Retrying...", "Validate Upload: 20%"}
        << QStringList{"Validate Upload: 10%", "Retrying...", "Validate Upload: 20%"};
    QTest::newRow("a message that only ends in a number is kept")
        << QStringList{"Invalid firmware file - 12 bytes follow: 5%x", "Done 5%", "Done 6%"}
        << QStringList{"Invalid firmware file - 12 bytes follow: 5%x", "Done 5%", "Done 6%"};
    QTest::newRow("nothing") << QStringList() << QStringList();
}

void TestCliRules::percentagesCollapsed()
{
    QFETCH(QStringList, messages);
    QFETCH(QStringList, shown);
    QCOMPARE(collapsePercentages(messages), shown);
}

// Each column is padded to its widest entry plus two spaces, e.g. "network" is 7 wide, so "usb"
// gets 6 spaces; the last column of a row gets no padding, and rows may have different numbers of
// columns.
void TestCliRules::columnsAligned()
{
    const QStringList lines = alignedColumns(
        {{"usb", "9", "QL-9", "model 0"}, {"usb", "10", "QL-10", "model 0", "unavailable"}, {"network", "0", "GX-1", "model 4"}});
    QCOMPARE(lines, (QStringList{"usb      9   QL-9   model 0",
                                 "usb      10  QL-10  model 0  unavailable",
                                 "network  0   GX-1   model 4"}));
    QCOMPARE(alignedColumns({}), QStringList());
}

// The text is 45 characters; the room it gets is the columns less 12 for the name and 1 for the
// free last column, so 40 columns leave 27, and 58 is the narrowest width that keeps it whole.
void TestCliRules::progressFitsColumns_data()
{
    QTest::addColumn<int>("columns");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("fitted");
    const QString text = QStringLiteral("Uploading 45% - 0:03 elapsed, about 0:04 left");
    // The program's name (12 columns) comes first, the last column stays free.
    QTest::newRow("wide") << 80 << text << text;
    QTest::newRow("exactly") << 12 + text.size() + 1 << text << text;
    QTest::newRow("one short") << 12 + text.size() << text << text.left(text.size() - 1);
    QTest::newRow("40 columns") << 40 << text << text.left(27);
    // Even with fewer columns than the name takes, one character is kept.
    QTest::newRow("narrower than the name") << 5 << text << text.left(1);
}

void TestCliRules::progressFitsColumns()
{
    QFETCH(int, columns);
    QFETCH(QString, text);
    QFETCH(QString, fitted);
    QCOMPARE(fitColumns(text, columns), fitted);
}

// Runs the slots with a QCoreApplication, which needs no display.
QTEST_GUILESS_MAIN(TestCliRules)
#include "tst_clirules.moc"
