// The program's entry point: loads the camera SDK, opens the settings store, creates the one SDK
// gateway and applies the stored logging choice before any Qt object exists, then runs the main
// window. Shutdown undoes it in reverse: the window (and with it every panel holding SDK
// pointers) goes before the gateway, the gateway before the library, the application before the
// settings store.
//
// Start-up failures end the process silently with an exit code: 1 when the SDK library cannot be
// loaded, 2 when it lacks either export, 3 when it hands out no gateway.

#include "buildconfig.h"
#include "kv.h"
#include "libraryloader.h"
#include "mainwindow.h"

#include <QApplication>
#include <QSettings>

namespace {
constexpr int ExitNoLibrary = 1;
constexpr int ExitMissingExport = 2;
constexpr int ExitNoGateway = 3;
} // namespace

int main(int argc, char** argv)
{
    SdkLibrary library = loadSdkLibrary();
    if (!library)
        return ExitNoLibrary;

    // Opened before the application object, closed after it: the window uses it for the whole run.
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Korvane"),
                       QStringLiteral("VAVozavi"));
    const bool enableLog = settings.value(QStringLiteral("enablelog"), false).toBool();

    const auto getGateway = reinterpret_cast<kv::GetGatewayFunction>(sdkSymbol(library, "getGateway"));
    const auto deleteGateway =
        reinterpret_cast<kv::DeleteGatewayFunction>(sdkSymbol(library, "deleteGateway"));
    if (!getGateway || !deleteGateway)
        return ExitMissingExport;

    kv::IGateway* const gateway = getGateway();
    // Every camera query goes through the gateway; without one there is nothing the window
    // could show, so this ends like the other start-up failures.
    if (!gateway)
        return ExitNoGateway;

    if (auto* debug = dynamic_cast<kv::IDebugControl*>(gateway))
        debug->setLogLevel(0, enableLog ? 5 : 0);

    int result = 0;
    {
        QApplication application(argc, argv);
#ifndef Q_OS_WIN
        // Windows reads the version from the executable's version resource.
        QCoreApplication::setApplicationVersion(QStringLiteral(VOZAVI_VERSION));
#endif
        {
            MainWindow window(gateway, &settings);
            window.show();
            result = application.exec();
        }
        deleteGateway(gateway);
        unloadSdkLibrary(library);
    } // the application goes after the library, the settings store when main returns
    return result;
}
