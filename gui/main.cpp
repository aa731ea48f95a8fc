// SPDX-License-Identifier: GPL-3.0-or-later
// The program's entry point: loads the camera SDK, opens the settings store, creates the one SDK
// gateway and applies the stored logging choice before any Qt object exists, then runs the main
// window. Shutdown undoes it in reverse: the window (and with it every panel holding SDK
// pointers) goes before the gateway, the gateway before the library, the application before the
// settings store.
//
// Start-up failures end the process with an exit code and no main window: 1 when the SDK library
// cannot be loaded, 2 when it lacks either export, 3 when it hands out no gateway. Each writes
// one line to standard error saying what failed, and shows a message box saying the same in the
// program's language, for an owner who started the program from a menu.

#include "sdk/activitylog.h"
#include "buildconfig.h"
#include "firmware/cameralock.h"
#include "icontheme.h"
#include "sdk/kv.h"
#include "language.h"
#include "sdk/libraryloader.h"
#include "sdk/localnames.h"
#include "mainwindow.h"
#include "nightvision.h"
#include "sdk/programidentity.h"
#include "sdk/sdklogging.h"
#include "sdk/sdkstartup.h"
#include "startupfailure.h"
#include "systemsleep.h"
#include "firmware/updatehistory.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QLocale>
#include <QMessageBox>
#include <QSettings>

#include <cstdio>

namespace {

// The one line on standard error and the exit code, as scripts know them; before that a message
// box for an owner who started the program from a menu. A test, which cannot answer a box in
// another process, names a file in VAVOZAVI_STARTUP_BOX_RECORD: the box's texts go there and the
// box is not run.
int startupFailed(const SdkStartup& sdk, int& argc, char** argv)
{
    std::fprintf(stderr, "VAVozavi: %s\n", qUtf8Printable(sdk.failure()));
    std::fflush(stderr);
    if (canShowStartupFailure()) {
        QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
        QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
        QApplication application(argc, argv);
        installTranslations(QLocale());
        useInstalledIconTheme();
        StartupFailure failure;
        failure.exitCode = sdk.exitCode();
        failure.libraryName = QString::fromLatin1(sdkLibraryName());
        failure.libraryPath = sdk.libraryPath();
        for (const std::string& folder : sdkLibraryFolders())
            failure.folders << QString::fromLocal8Bit(folder.c_str());
        failure.detail = sdk.failure();
        QMessageBox box;
        setUpStartupFailureBox(box, failure);
        const QString record = qEnvironmentVariable("VAVOZAVI_STARTUP_BOX_RECORD");
        if (record.isEmpty()) {
            box.exec();
        } else {
            QFile file(record);
            if (file.open(QIODevice::WriteOnly))
                file.write(QStringList{box.windowTitle(), box.text(), box.informativeText()}
                               .join(QLatin1Char('\n'))
                               .toUtf8());
        }
    }
    return sdk.exitCode();
}

}   // namespace

int main(int argc, char** argv)
{
    SdkStartup sdk;
    if (!sdk.loadLibrary())
        return startupFailed(sdk, argc, argv);

    // Opened before the application object, closed after it: the window uses it for the whole run.
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Korvane"),
                       QStringLiteral("VAVozavi"));
    const bool enableLog = sdkLoggingEnabled(settings);

    // Both exports are looked up before the gateway is asked for.
    if (!sdk.bindExports() || !sdk.createGateway())
        return startupFailed(sdk, argc, argv);
    kv::IGateway* const gateway = sdk.gateway();

    applySdkLogging(gateway, enableLog);

    // Both must be set before the application object exists: on a screen of twice the usual
    // density the window is drawn at twice the size, with pictures at the screen's resolution.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);

    int result = 0;
    {
        QApplication application(argc, argv);
        // File names that are not valid UTF-8 keep their bytes (arguments, folders, the dialog).
        useEscapingLocaleCodec();
        // The system's language, read from the environment (LANG, LC_ALL) on Linux.
        installTranslations(QLocale());
        useInstalledIconTheme();
        QApplication::setWindowIcon(logoIcon());
#ifndef Q_OS_WIN
        // Windows reads the version from the executable's version resource.
        QCoreApplication::setApplicationVersion(QStringLiteral(VOZAVI_VERSION));
#endif
        setProgramIdentity();
        // --night starts in night vision, chosen for this and later starts as with View > Night
        // Vision; the window applies it before it is first drawn.
        QCommandLineParser parser;
        parser.addHelpOption();
        parser.addVersionOption();
        const QCommandLineOption night(
            QStringLiteral("night"),
            QCoreApplication::translate("main", "Start in night vision (red on black)."));
        parser.addOption(night);
        parser.process(application);
        if (parser.isSet(night))
            settings.setValue(QStringLiteral("view/nightVision"), true);
        // A history grown past its limit is cut to its newest half before this run adds to it.
        UpdateHistory().rotateIfLarger();
        // A run that a program left unfinished (killed, power lost) is closed as interrupted,
        // and the activity log of this start says so.
        const QVector<UpdateRecord> interrupted =
            UpdateHistory().markInterrupted([](const UpdateRecord& record) {
                return CameraLock::isHeldElsewhere(record.serial);
            });
        for (const UpdateRecord& record : interrupted)
            ActivityLog::instance().add(interruptedRunText(record));
        {
            MainWindow window(gateway, &settings);
            window.setSleepInhibitor(systemSleepInhibitor);
            window.setSdkLibraryPath(sdk.libraryPath());
            window.show();
            result = application.exec();
        }
        sdk.close();   // the gateway, then the library
    }                  // the application goes after the library, the settings store when main returns
    return result;
}
