// SPDX-License-Identifier: GPL-3.0-or-later
// The programs' settings where a Windows program keeps them: the registry, under
// HKEY_CURRENT_USER\Software\Korvane\VAVozavi. What VAVozavi.exe writes lands in that key (and in
// no settings file), and what the key holds is what both programs read: the SDK logging the
// owner chose in View > Enable Logging reaches the library from the window and from
// vozavi-cli.exe alike.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <windows.h>

#include <optional>
#include <string>

namespace {

const QString BinDir = QStringLiteral(VOZAVI_BIN_DIR);
const wchar_t* const StoreKey = L"Software\\Korvane\\VAVozavi";

// A text value under HKEY_CURRENT_USER\Software\Korvane\VAVozavi[\<subkey>]; no value when
// there is none.
std::optional<QString> storedText(const wchar_t* subkey, const wchar_t* name)
{
    std::wstring key = StoreKey;
    if (subkey)
        key += std::wstring(L"\\") + subkey;
    wchar_t text[256] = {};
    DWORD size = sizeof text;
    if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name, RRF_RT_REG_SZ, nullptr, text, &size)
        != ERROR_SUCCESS)
        return std::nullopt;
    return QString::fromWCharArray(text);
}

bool storeText(const wchar_t* name, const wchar_t* value)
{
    const auto bytes = static_cast<DWORD>((wcslen(value) + 1) * sizeof(wchar_t));
    return RegSetKeyValueW(HKEY_CURRENT_USER, StoreKey, name, REG_SZ, value, bytes) == ERROR_SUCCESS;
}

void forget(const wchar_t* subkey, const wchar_t* name)
{
    std::wstring key = StoreKey;
    if (subkey)
        key += std::wstring(L"\\") + subkey;
    RegDeleteKeyValueW(HKEY_CURRENT_USER, key.c_str(), name);
}

class TestWinSettings : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void windowWritesToTheRegistry();
    void bothProgramsReadTheRegistry_data();
    void bothProgramsReadTheRegistry();

private:
    void start(QProcess& process, const QString& program, const QStringList& args);
    QTemporaryDir data;
};

void TestWinSettings::init()
{
    QVERIFY(data.isValid());
    forget(L"view", L"nightVision");
    forget(nullptr, L"enablelog");
}

void TestWinSettings::cleanup()
{
    forget(L"view", L"nightVision");
    forget(nullptr, L"enablelog");
}

void TestWinSettings::start(QProcess& process, const QString& program, const QStringList& args)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("KVSIM_SCENARIO"));
    environment.insert(QStringLiteral("KVSIM_DATA_DIR"), data.filePath(QStringLiteral("sim")));
    environment.insert(QStringLiteral("KVSIM_TRACE"), data.filePath(QStringLiteral("trace.txt")));
    QFile::remove(data.filePath(QStringLiteral("trace.txt")));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QDir(BinDir).filePath(program), args);
}

void TestWinSettings::windowWritesToTheRegistry()
{
    // --night chooses night vision for this and later starts, as View > Night Vision does: the
    // window stores it before its first picture.
    QVERIFY(!storedText(L"view", L"nightVision"));
    QProcess window;
    start(window, QStringLiteral("VAVozavi.exe"), {QStringLiteral("--night")});
    QVERIFY(window.waitForStarted());
    QElapsedTimer waited;
    waited.start();
    std::optional<QString> stored;
    while (!(stored = storedText(L"view", L"nightVision")) && !waited.hasExpired(60000)
           && window.state() == QProcess::Running)
        QTest::qWait(50);
    window.kill();
    window.waitForFinished();
    QVERIFY2(stored, window.readAll().constData());
    QCOMPARE(*stored, QStringLiteral("true"));

    // In the registry only: no settings file beside the history in the roaming application data.
    const QDir roaming(qEnvironmentVariable("APPDATA"));
    QVERIFY(roaming.exists());
    for (const QString& file : {QStringLiteral("Korvane/VAVozavi.ini"),
                                QStringLiteral("Korvane/VAVozavi.conf"),
                                QStringLiteral("Korvane/VAVozavi/VAVozavi.ini")})
        QVERIFY2(!roaming.exists(file), qPrintable(roaming.filePath(file)));
}

void TestWinSettings::bothProgramsReadTheRegistry_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("stored");   // "enablelog" as the window writes it; empty for none
    QTest::addColumn<QString>("level");

    const QStringList list{QStringLiteral("list")};
    QTest::newRow("vozavi-cli.exe, logging on") << "vozavi-cli.exe" << list << "true"
                                                << "5";
    QTest::newRow("vozavi-cli.exe, logging off") << "vozavi-cli.exe" << list << "false"
                                                 << "0";
    QTest::newRow("vozavi-cli.exe, never chosen") << "vozavi-cli.exe" << list << ""
                                                  << "0";
    QTest::newRow("VAVozavi.exe, logging on") << "VAVozavi.exe" << QStringList() << "true"
                                              << "5";
    QTest::newRow("VAVozavi.exe, logging off") << "VAVozavi.exe" << QStringList() << "false"
                                               << "0";
}

void TestWinSettings::bothProgramsReadTheRegistry()
{
    QFETCH(QString, program);
    QFETCH(QStringList, args);
    QFETCH(QString, stored);
    QFETCH(QString, level);
    if (!stored.isEmpty())
        QVERIFY(storeText(L"enablelog", reinterpret_cast<const wchar_t*>(stored.utf16())));

    QProcess process;
    start(process, program, args);
    QVERIFY(process.waitForStarted());
    // The library is told the level before the first camera is looked for; the window keeps
    // running, and ends when the trace has it.
    QFile trace(data.filePath(QStringLiteral("trace.txt")));
    QElapsedTimer waited;
    waited.start();
    QByteArray traced;
    while (!traced.contains("queryUsbCameras") && !waited.hasExpired(60000)) {
        if (process.waitForFinished(50) || process.state() != QProcess::Running) {
            if (trace.open(QIODevice::ReadOnly))
                traced = trace.readAll();
            break;
        }
        if (trace.open(QIODevice::ReadOnly)) {
            traced = trace.readAll();
            trace.close();
        }
    }
    process.kill();
    process.waitForFinished();
    const QList<QByteArray> levels = [&] {
        QList<QByteArray> found;
        for (const QByteArray& line : traced.split('\n'))
            if (line.contains("setLogLevel("))
                found << line.trimmed();
        return found;
    }();
    QCOMPARE(levels, QList<QByteArray>{"gateway setLogLevel(0," + level.toLatin1() + ")"});
}

}   // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    TestWinSettings test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_winsettings.moc"
