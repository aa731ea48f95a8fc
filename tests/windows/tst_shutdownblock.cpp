// SPDX-License-Identifier: GPL-3.0-or-later
// The window's hold on a logout or shutdown on Windows (gui/mainwindow/shutdownblock_win.cpp and
// the window's answer to the session), with Qt's windows platform: while an update runs on the
// simulated camera, the system's question WM_QUERYENDSESSION to the window is answered no and
// Windows is given the reason for its shutdown screen; once the update has ended it is answered
// yes and the reason is taken back.
//
// Wine's user32 has ShutdownBlockReasonCreate and ShutdownBlockReasonDestroy only as stubs that
// fail with ERROR_CALL_NOT_IMPLEMENTED, and no ShutdownBlockReasonQuery at all: the test reads
// what the window gives Windows at the program's import table, where the calls into user32
// pass, and asks ShutdownBlockReasonQuery as well where a real user32 answers.

#include "bitgen.h"
#include "camerainfoview.h"
#include "mainwindow.h"
#include "shutdownblock.h"
#include "simsdk.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <windows.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace {

// What the program asked of user32, in order.
QStringList& calls()
{
    static QStringList list;
    return list;
}

QString handleText(HWND window)
{
    return QStringLiteral("0x%1").arg(reinterpret_cast<quintptr>(window), 0, 16);
}

BOOL WINAPI recordCreate(HWND window, LPCWSTR reason)
{
    calls() << QStringLiteral("create %1 %2").arg(handleText(window), QString::fromWCharArray(reason));
    return TRUE;
}

BOOL WINAPI recordDestroy(HWND window)
{
    calls() << QStringLiteral("destroy %1").arg(handleText(window));
    return TRUE;
}

// Points the program's import of `name` from user32.dll at `replacement`; false when the
// program does not import it.
bool redirectImport(const char* name, void* replacement)
{
    auto* const base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    const auto* import = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
    for (; import->Name; ++import) {
        if (_stricmp(reinterpret_cast<const char*>(base + import->Name), "user32.dll") != 0)
            continue;
        const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + import->OriginalFirstThunk);
        auto* entries = reinterpret_cast<IMAGE_THUNK_DATA*>(base + import->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++entries) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                continue;
            const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), name) != 0)
                continue;
            DWORD old = 0;
            if (!VirtualProtect(&entries->u1.Function, sizeof entries->u1.Function, PAGE_READWRITE, &old))
                return false;
            entries->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
            VirtualProtect(&entries->u1.Function, sizeof entries->u1.Function, old, &old);
            return true;
        }
    }
    return false;
}

// Under Wine, ntdll exports its version.
bool underWine()
{
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// The reason Windows holds for the window, where user32 can say; empty for none.
QString reasonHeld(HWND window)
{
    using Query = BOOL(WINAPI*)(HWND, LPWSTR, DWORD*);
    const auto query = reinterpret_cast<Query>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "ShutdownBlockReasonQuery")));
    wchar_t text[256] = {};
    DWORD size = 256;
    return query && query(window, text, &size) ? QString::fromWCharArray(text) : QString();
}

QByteArray bitFile(int dataBytes)
{
    bitgen::Bitstream bitstream;
    bitstream.designName = bitgen::designName(bitgen::HeaderStyle::Current, 0);
    bitstream.configurationBytes = static_cast<std::size_t>(dataBytes);
    const std::vector<std::uint8_t> bytes = bitgen::generate(bitstream);
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()));
}

// The system asks the window whether the session may end, and then tells it that the session
// goes on (as when another program refused): the window's answer.
bool sessionMayEnd(HWND window)
{
    const LRESULT answer = SendMessageW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
    SendMessageW(window, WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF);
    return answer != 0;
}

class TestShutdownBlock : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void heldExactlyWhileAnUpdateRuns();
};

void TestShutdownBlock::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("windows"));
    QVERIFY(redirectImport("ShutdownBlockReasonCreate", reinterpret_cast<void*>(recordCreate)));
    QVERIFY(redirectImport("ShutdownBlockReasonDestroy", reinterpret_cast<void*>(recordDestroy)));
}

void TestShutdownBlock::heldExactlyWhileAnUpdateRuns()
{
    const QJsonObject camera{{"serial", "SB-1"}, {"model", 0}, {"capabilities", QJsonArray{0, 7}}};
    SimSdk sdk(QJsonObject{{"usb", QJsonArray{camera}}, {"network", QJsonArray{}}});
    QVERIFY(sdk.isLoaded());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QSettings settings(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    QFile file(dir.filePath(QStringLiteral("update.bit")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bitFile(1500));
    file.close();

    MainWindow window(sdk.gateway(), &settings);
    window.findChild<QTimer*>(QStringLiteral("appReadyTimer"))->stop();
    QMetaObject::invokeMethod(&window, "on_appReady");
    window.show();
    const auto handle = reinterpret_cast<HWND>(window.winId());
    QVERIFY(IsWindow(handle));
    auto* panel = window.findChild<CameraInfoView*>(QStringLiteral("CameraInfoWidget"));
    QVERIFY(panel);
    panel->chooseFirmwareFile = [&](QWidget*, const QString&, const QString&, const QString&) {
        return file.fileName();
    };
    panel->firmwareController().askConfirmation = [] { return true; };
    panel->firmwareController().sleepMilliseconds = [](int) {};
    auto* status = window.findChild<QLabel*>(QStringLiteral("statusLabel"));
    QVERIFY(status);

    // Before the update: nothing held.
    QCOMPARE(calls(), QStringList());

    bool asked = false;
    bool mayEndMidRun = true;
    HWND handleMidRun = nullptr;
    QStringList callsMidRun;
    QString reasonMidRun;
    QString statusMidRun;
    const QMetaObject::Connection connection = connect(
        panel, &CameraInfoView::statusNotification, this, [&](const QString& message) {
            if (asked || !message.startsWith(QLatin1String("Uploading Flash Sectors")))
                return;
            asked = true;
            // The window's handle as it is now: Qt may have made the native window anew since.
            handleMidRun = reinterpret_cast<HWND>(window.winId());
            mayEndMidRun = sessionMayEnd(handleMidRun);
            callsMidRun = calls();
            if (!underWine())
                reasonMidRun = reasonHeld(handleMidRun);
            statusMidRun = status->text();
        });
    window.findChild<QPushButton*>(QStringLiteral("btnSelectFileUpdateFPGA"))->click();
    disconnect(connection);
    QVERIFY2(asked, "the update never reached its upload");

    // Mid-run: refused, with the reason given for the window itself.
    QVERIFY(!mayEndMidRun);
    const QString created = QStringLiteral("create %1 %2")
                                .arg(handleText(handleMidRun), QString::fromWCharArray(ShutdownBlockReason));
    QCOMPARE(callsMidRun, QStringList{created});
    // The window says why (after the session's request, Qt's fallback asks the window to close,
    // and its refusal is the text that stays).
    QVERIFY2(statusMidRun.startsWith(QStringLiteral("A firmware update is in progress.")),
             qPrintable(statusMidRun));
    if (!underWine())
        QCOMPARE(reasonMidRun, QString::fromWCharArray(ShutdownBlockReason));

    // After it: allowed again, the reason taken back from the window it was given for.
    const auto handleAfter = reinterpret_cast<HWND>(window.winId());
    QCOMPARE(handleAfter, handleMidRun);
    QVERIFY(sessionMayEnd(handleAfter));
    QCOMPARE(calls(), (QStringList{created, QStringLiteral("destroy %1").arg(handleText(handleAfter))}));
    if (!underWine())
        QCOMPARE(reasonHeld(handleAfter), QString());
    // The update itself went through.
    QCOMPARE(sdk.traceMatching(QStringLiteral("SB-1 writeFlash(1048580,4) -> ok")).size(), 2);
}

}   // namespace

QTEST_MAIN(TestShutdownBlock)
#include "tst_shutdownblock.moc"
