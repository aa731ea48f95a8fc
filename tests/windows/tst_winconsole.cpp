// SPDX-License-Identifier: GPL-3.0-or-later
// The terminal program on a Windows console: the question answered by keys typed into the
// console, and Ctrl+C sent to the console's processes with GenerateConsoleCtrlEvent during the
// question and during an update. The test makes a console of its own and hands its input to
// vozavi-cli.exe as standard input, as cmd.exe does; what the program writes goes to files.
// Wine's console takes typed keys only when it has a display (Xvfb here): without one the
// console's input handle refuses every call, and the test fails saying so.

#include "bitgen.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <windows.h>

#include <memory>
#include <optional>
#include <vector>

namespace {

const QString BinDir = QStringLiteral(VOZAVI_BIN_DIR);
const QByteArray SyncWord("\xAA\x99\x55\x66", 4);
constexpr int SmallRegion = 0x100000;   // the factory half of a model 0 camera's flash

// What Windows ends a console program with when Ctrl+C stops it.
constexpr DWORD ControlCExit = 0xC000013A;

// The console's own handler in this process: the test sends Ctrl+C to every process on its
// console, itself included, and stays.
BOOL WINAPI keepTest(DWORD event)
{
    return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
}

QByteArray firmwareFile(int model, std::size_t configurationBytes)
{
    bitgen::Bitstream bitstream;
    bitstream.designName = bitgen::designName(bitgen::HeaderStyle::Current, model);
    bitstream.configurationBytes = configurationBytes;
    const std::vector<std::uint8_t> bytes = bitgen::generate(bitstream);
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()));
}

// vozavi-cli.exe with the console as standard input and files as standard output and error.
class ConsoleRun {
public:
    ConsoleRun(HANDLE input, const QString& folder, const QStringList& args)
        : outPath(QDir(folder).filePath(QStringLiteral("out.txt"))),
          errPath(QDir(folder).filePath(QStringLiteral("err.txt")))
    {
        SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        const auto create = [&](const QString& path) {
            return CreateFileW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()),
                               GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        };
        HANDLE out = create(outPath);
        HANDLE err = create(errPath);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = input;
        startup.hStdOutput = out;
        startup.hStdError = err;

        QString command = QLatin1Char('"')
                        + QDir::toNativeSeparators(QDir(BinDir).filePath(QStringLiteral("vozavi-cli.exe")))
                        + QLatin1Char('"');
        for (const QString& arg : args)
            command += QStringLiteral(" \"") + QDir::toNativeSeparators(arg) + QLatin1Char('"');
        std::wstring line = command.toStdWString();

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("KVSIM_SCENARIO"),
                           QDir(folder).filePath(QStringLiteral("scenario.json")));
        environment.insert(QStringLiteral("KVSIM_DATA_DIR"), QDir(folder).filePath(QStringLiteral("data")));
        std::wstring block;
        for (const QString& entry : environment.toStringList())
            block += entry.toStdWString() + L'\0';
        block += L'\0';

        started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                                 CREATE_UNICODE_ENVIRONMENT, block.data(), nullptr, &startup,
                                 &process)
               != 0;
        CloseHandle(out);
        CloseHandle(err);
    }
    ~ConsoleRun()
    {
        if (!started)
            return;
        if (WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT)
            TerminateProcess(process.hProcess, 99);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }
    ConsoleRun(const ConsoleRun&) = delete;
    ConsoleRun& operator=(const ConsoleRun&) = delete;

    QByteArray err() const { return read(errPath); }
    QByteArray out() const { return read(outPath); }
    QString all() const { return QString::fromUtf8(out() + err()); }

    // Waits until standard error holds `text`; false when the program ended first or after a
    // minute without it.
    bool waitForError(const QByteArray& text) const
    {
        QElapsedTimer waited;
        waited.start();
        while (!err().contains(text)) {
            if (WaitForSingleObject(process.hProcess, 5) == WAIT_OBJECT_0 || waited.hasExpired(60000))
                return err().contains(text);
        }
        return true;
    }

    // The exit code, or nothing while it runs after two minutes.
    std::optional<DWORD> finish() const
    {
        if (WaitForSingleObject(process.hProcess, 120000) != WAIT_OBJECT_0)
            return std::nullopt;
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        return code;
    }

    bool started = false;

private:
    static QByteArray read(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QString outPath;
    QString errPath;
    PROCESS_INFORMATION process{};
};

class TestWinConsole : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void answerOnTheConsole_data();
    void answerOnTheConsole();
    void ctrlCDuringTheQuestion();
    void ctrlCDuringAnUpdate_data();
    void ctrlCDuringAnUpdate();

private:
    // Types `text` into the console, key by key ('\r' is Enter).
    bool type(const QString& text);
    void setScenario(int latencyUs);
    QByteArray flashImage() const;
    QString writeFirmware(std::size_t configurationBytes);
    QJsonArray history();
    // The scenario, the firmware file and the camera's flash (made by a first run that lists
    // the cameras); the firmware file's path, empty when something failed.
    QString prepare(int latencyUs, std::size_t configurationBytes);

    HANDLE input = INVALID_HANDLE_VALUE;
    std::unique_ptr<QTemporaryDir> folder;
};

void TestWinConsole::initTestCase()
{
    // A console of the test's own, whatever started it.
    FreeConsole();
    QVERIFY2(AllocConsole(), "no console could be made");
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        &inherited, OPEN_EXISTING, 0, nullptr);
    QVERIFY(input != INVALID_HANDLE_VALUE);
    DWORD mode = 0;
    QVERIFY2(GetConsoleMode(input, &mode),
             "the console's input takes no calls: Wine's console needs a display (run under Xvfb)");
    QVERIFY(SetConsoleCtrlHandler(keepTest, TRUE));
}

void TestWinConsole::init()
{
    folder = std::make_unique<QTemporaryDir>();
    QVERIFY(folder->isValid());
    QVERIFY(FlushConsoleInputBuffer(input));
}

bool TestWinConsole::type(const QString& text)
{
    std::vector<INPUT_RECORD> records;
    for (const QChar c : text) {
        for (const BOOL down : {TRUE, FALSE}) {
            INPUT_RECORD record{};
            record.EventType = KEY_EVENT;
            record.Event.KeyEvent.bKeyDown = down;
            record.Event.KeyEvent.wRepeatCount = 1;
            record.Event.KeyEvent.wVirtualKeyCode = c == QLatin1Char('\r') ? VK_RETURN : 0;
            record.Event.KeyEvent.uChar.UnicodeChar = c.unicode();
            records.push_back(record);
        }
    }
    DWORD written = 0;
    return WriteConsoleInputW(input, records.data(), static_cast<DWORD>(records.size()), &written)
        && written == records.size();
}

void TestWinConsole::setScenario(int latencyUs)
{
    QDir(folder->path()).mkpath(QStringLiteral("data"));
    const QJsonObject camera{{"serial", "WC-1"},
                             {"model", 0},
                             {"latencyUs", latencyUs},
                             {"flash", QJsonObject{{"image", "WC-1.flash"}}}};
    QFile file(folder->filePath(QStringLiteral("scenario.json")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(QJsonObject{{"usb", QJsonArray{camera}}, {"network", QJsonArray{}}})
                   .toJson());
}

QByteArray TestWinConsole::flashImage() const
{
    QFile file(folder->filePath(QStringLiteral("WC-1.flash")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString TestWinConsole::writeFirmware(std::size_t configurationBytes)
{
    QFile file(folder->filePath(QStringLiteral("model0.bit")));
    const QByteArray bytes = firmwareFile(0, configurationBytes);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QString();
    return file.fileName();
}

QJsonArray TestWinConsole::history()
{
    // The history is the prefix user's, shared with the other tests: this test's camera only.
    ConsoleRun run(input, folder->path(), {"history", "--camera", "WC-1", "--json"});
    if (!run.started || run.finish() != DWORD(0))
        return {};
    return QJsonDocument::fromJson(run.out()).object().value(QStringLiteral("updates")).toArray();
}

QString TestWinConsole::prepare(int latencyUs, std::size_t configurationBytes)
{
    setScenario(latencyUs);
    ConsoleRun list(input, folder->path(), {QStringLiteral("list")});
    if (!list.started || list.finish() != DWORD(0))
        return QString();
    return writeFirmware(configurationBytes);
}

void TestWinConsole::answerOnTheConsole_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("updated");
    QTest::newRow("yes") << QStringLiteral("yes\r") << 0 << true;
    QTest::newRow("Y") << QStringLiteral("Y\r") << 0 << true;
    QTest::newRow("no") << QStringLiteral("no\r") << 1 << false;
    QTest::newRow("Enter alone") << QStringLiteral("\r") << 1 << false;
}

void TestWinConsole::answerOnTheConsole()
{
    QFETCH(QString, answer);
    QFETCH(int, code);
    QFETCH(bool, updated);
    const QString firmware = prepare(0, 3000);
    QVERIFY(!firmware.isEmpty());
    const QByteArray before = flashImage();
    QVERIFY(!before.isEmpty());

    ConsoleRun run(input, folder->path(), {"flash", firmware, "--camera", "WC-1"});
    QVERIFY(run.started);
    // The question, on standard error: the console is the program's standard input.
    QVERIFY2(run.waitForError("[y/N] "), qPrintable(run.all()));
    QVERIFY2(run.err().contains("Do not unplug the camera or let the computer sleep until the update ends."),
             qPrintable(run.all()));
    QVERIFY(type(answer));
    const std::optional<DWORD> exit = run.finish();
    QVERIFY2(exit == DWORD(code), qPrintable(QStringLiteral("exit %1\n").arg(exit.value_or(~0u), 0, 16) + run.all()));
    const QByteArray after = flashImage();
    QCOMPARE(after != before, updated);
    QCOMPARE(after.left(SmallRegion), before.left(SmallRegion));
    if (updated)
        QCOMPARE(after.mid(SmallRegion + 4, 4), SyncWord);
}

void TestWinConsole::ctrlCDuringTheQuestion()
{
    setScenario(0);
    const QString firmware = writeFirmware(3000);
    QVERIFY(!firmware.isEmpty());
    ConsoleRun run(input, folder->path(), {"flash", firmware, "--camera", "WC-1"});
    QVERIFY(run.started);
    QVERIFY2(run.waitForError("[y/N] "), qPrintable(run.all()));
    const QByteArray before = flashImage();
    QVERIFY(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
    // Ends without an answer, nothing changed, as Windows ends a program that Ctrl+C stops.
    const std::optional<DWORD> exit = run.finish();
    QVERIFY2(exit == ControlCExit,
             qPrintable(QStringLiteral("exit %1\n").arg(exit.value_or(~0u), 0, 16) + run.all()));
    QCOMPARE(flashImage(), before);
    const QJsonArray updates = history();
    QVERIFY(!updates.isEmpty());
    QCOMPARE(updates.last().toObject().value("outcome").toString(), QStringLiteral("aborted"));
}

void TestWinConsole::ctrlCDuringAnUpdate_data()
{
    QTest::addColumn<int>("event");
    QTest::addColumn<QByteArray>("during");   // the step whose message the key follows
    QTest::newRow("Ctrl+C during the erase")
        << int(CTRL_C_EVENT) << QByteArray("Bulk erasing relevant Flash sectors...");
    QTest::newRow("Ctrl+C during the upload") << int(CTRL_C_EVENT) << QByteArray("Uploading Firmware...");
    QTest::newRow("Ctrl+Break during the upload")
        << int(CTRL_BREAK_EVENT) << QByteArray("Uploading Firmware...");
}

void TestWinConsole::ctrlCDuringAnUpdate()
{
    // Every call on the camera takes a few milliseconds: the update lasts long enough to be
    // stopped half-way.
    QFETCH(int, event);
    QFETCH(QByteArray, during);
    const QString firmware = prepare(3000, 40000);
    QVERIFY(!firmware.isEmpty());
    const QByteArray before = flashImage();

    ConsoleRun run(input, folder->path(), {"flash", firmware, "--camera", "WC-1", "--yes"});
    QVERIFY(run.started);
    QVERIFY2(run.waitForError(during), qPrintable(run.all()));
    if (!GenerateConsoleCtrlEvent(static_cast<DWORD>(event), 0) && event == CTRL_BREAK_EVENT)
        QSKIP("Wine's GenerateConsoleCtrlEvent refuses CTRL_BREAK_EVENT for all the console's "
              "processes (it returns FALSE)");
    const std::optional<DWORD> exit = run.finish();
    // The update stops at the next safe point with the protection back on; the old image was
    // invalidated, so the camera boots its factory firmware: exit code 6, as for SIGINT on Linux.
    QVERIFY2(exit == DWORD(6), qPrintable(QStringLiteral("exit %1\n").arg(exit.value_or(~0u), 0, 16) + run.all()));
    QVERIFY2(run.err().contains("Update cancelled - the camera keeps its factory firmware until a "
                                "new update succeeds."),
             qPrintable(run.all()));
    QVERIFY2(!run.err().contains("Validate Upload: 100%"), qPrintable(run.all()));
    const QByteArray after = flashImage();
    QVERIFY(after.mid(SmallRegion + 4, 4) != SyncWord);
    QCOMPARE(after.left(SmallRegion), before.left(SmallRegion));
    const QJsonArray updates = history();
    QVERIFY(!updates.isEmpty());
    QCOMPARE(updates.last().toObject().value("outcome").toString(), QStringLiteral("cancelled"));

    // status: the protection is on again, the region invalidated.
    ConsoleRun status(input, folder->path(), {"status", "--camera", "WC-1", "--json"});
    QVERIFY(status.started);
    QCOMPARE(status.finish(), std::optional<DWORD>(7));
    const QJsonObject fields = QJsonDocument::fromJson(status.out()).object();
    QCOMPARE(fields.value("protection").toString(), QStringLiteral("on"));
    QCOMPARE(fields.value("updateRegion").toString(), QStringLiteral("invalidated"));
}

}   // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    TestWinConsole test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_winconsole.moc"
