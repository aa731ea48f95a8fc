// SPDX-License-Identifier: GPL-3.0-or-later
#include "diagnostics/supportreport.h"

#include "sdk/fileversion.h"
#include "diagnostics/statusfiles.h"

#include <QCoreApplication>

#include <QDir>

#include <QSysInfo>
#include <QtGlobal>

#include <algorithm>

namespace {

// Empty fields read "unknown", so that every labelled line of the report has a value.
QString orUnknown(const QString& text)
{
    return text.isEmpty() ? QStringLiteral("unknown") : text;
}

// Chosen at build time; Clang is tested before GCC because Clang also defines __GNUC__.
QString compilerDescription()
{
#if defined(__clang__)
    return QStringLiteral("Clang ") + QStringLiteral(__clang_version__);
#elif defined(__GNUC__)
    return QStringLiteral("GCC ") + QStringLiteral(__VERSION__);
#elif defined(_MSC_VER)
    return QStringLiteral("MSVC ") + QString::number(_MSC_FULL_VER);
#else
    return QStringLiteral("unknown compiler");
#endif
}

void heading(QString& text, const QString& title)
{
    // A blank line, the title, and a line of "=" exactly as long as the title underneath it.
    text += QLatin1Char('\n') + title + QLatin1Char('\n') + QString(title.size(), QLatin1Char('='))
          + QLatin1Char('\n');
}

}   // namespace

QString buildDescription()
{
    // The Qt version built against stands next to the one loaded at run time, so that a mismatch
    // between them shows.
    return QStringLiteral("%1, Qt %2 (running on Qt %3), %4")
        .arg(compilerDescription(), QStringLiteral(QT_VERSION_STR), QString::fromLatin1(qVersion()),
             QSysInfo::buildAbi());
}

QString systemDescription()
{
    return QStringLiteral("%1 (%2 %3, %4)")
        .arg(QSysInfo::prettyProductName(), QSysInfo::kernelType(), QSysInfo::kernelVersion(),
             QSysInfo::currentCpuArchitecture());
}

QString supportReportFileName(const QDateTime& time)
{
    // The name has minute precision, so a time of 14:05 ends in "-1405", and two reports made in
    // the same minute get the same name.
    return QStringLiteral("VAVozavi-support-%1.txt")
        .arg(time.toString(QStringLiteral("yyyyMMdd-HHmm")));
}

QString supportReportText(const SupportReportInput& input)
{
    QString text;
    text += QStringLiteral("VA Vozavi support report\n");
    // The "t" in the format adds the time zone's abbreviation.
    text += QStringLiteral("Created: %1\n")
                .arg(input.created.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss t")));

    heading(text, QStringLiteral("Program"));
    text += QStringLiteral("Program: VA Vozavi %1\n").arg(orUnknown(input.programVersion));
    // The line is left out when no program name was given.
    if (!input.programName.isEmpty())
        text += QStringLiteral("Report made by: %1\n").arg(input.programName);
    text += QStringLiteral("Build: %1\n").arg(buildDescription());
    text += QStringLiteral("Operating system: %1\n").arg(systemDescription());

    heading(text, QStringLiteral("Camera SDK"));
    text += QStringLiteral("SDK library: %1\n").arg(orUnknown(input.sdkLibraryPath));
    text += QStringLiteral("SDK library version: %1\n").arg(orUnknown(input.sdkLibraryVersion));
    text += QStringLiteral("Driver version: %1\n").arg(orUnknown(input.driverVersion));

    heading(text, QStringLiteral("System Status"));
    // The lines of the about box's Copy to Clipboard, each on a line of its own here.
    QString status = statusClipboardText(input.statusRows);
    // The clipboard text separates lines with CR LF, and the report uses LF only;
    // statusClipboardText ends without a line break, so one is appended.
    status.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text += status.isEmpty() ? QStringLiteral("(no files)\n") : status + QLatin1Char('\n');

    heading(text, QStringLiteral("Cameras"));
    if (input.cameras.isEmpty())
        text += QStringLiteral("No cameras found\n");
    for (const CameraReadout& camera : input.cameras)
        text += cameraReadoutText(camera);

    // Written only when both the camera and its region are known.
    if (!input.cameraShown.isEmpty() && input.cameraShownRegion)
        text += QStringLiteral("Update region of camera %1: %2\n")
                    .arg(input.cameraShown, *input.cameraShownRegion);

    heading(text, QStringLiteral("Camera twin"));
    // Support opens the owner's camera on the simulator from a twin.
    text += QStringLiteral("A camera twin lets support open this camera on the camera simulator. "
                           "Save one with Help > Save Camera Twin... or with\n"
                           "  vozavi-cli twin --camera SERIAL --output twin.json --flash region\n"
                           "and send it with this report.\n");
    if (input.twinsSaved.isEmpty())
        text += QStringLiteral("No camera twin saved since the program started\n");
    for (const QString& twin : input.twinsSaved)
        text += QStringLiteral("Camera twin saved: %1\n").arg(twin);

    heading(text, QStringLiteral("Update history (newest last)"));
    // The index of the oldest record shown: with five more records than
    // SupportReportHistoryRecords, first is 5 and only the newest SupportReportHistoryRecords are
    // listed; with that many or fewer, first is 0.
    const int first = std::max(0, input.history.size() - SupportReportHistoryRecords);
    // True only for an empty history, since first is 0 whenever the limit is not exceeded.
    if (input.history.size() == first)
        text += QStringLiteral("No firmware updates recorded\n");
    if (first > 0)
        text += QStringLiteral("%1 earlier runs are in the update history; the newest %2 follow.\n")
                    .arg(first)
                    .arg(SupportReportHistoryRecords);
    for (int i = first; i < input.history.size(); ++i)
        text += updateRecordText(input.history.at(i));

    heading(text, QStringLiteral("Activity log"));
    if (input.activity.isEmpty())
        text += QStringLiteral("(empty)\n");
    for (const ActivityEntry& entry : input.activity)
        text += ActivityLog::lineOf(entry) + QLatin1Char('\n');
    // Done last, over the whole text, so that paths in every section are shortened.
    if (!input.homeFolder.isEmpty()) {
        // The owner's name is often the name of the home folder: paths in it are shown from ~.
        QString home = QDir::cleanPath(input.homeFolder);
        // The trailing slash keeps the match to whole folders: "/home/user" becomes "/home/user/",
        // so "/home/user/x" turns into "~/x" while "/home/user2/x" is left unchanged.
        if (!home.endsWith(QLatin1Char('/')))
            home += QLatin1Char('/');
        // A home folder of "/" would turn every slash in the text into "~/", so it is skipped.
        if (home != QLatin1String("/"))
            text.replace(home, QStringLiteral("~/"));
    }
    return text;
}

SupportReportInput collectSupportReport(const QString& programName, const QString& sdkLibraryPath,
                                        const QVector<CameraReadout>& cameras,
                                        const UpdateHistory& history)
{
    SupportReportInput input;
    input.created = QDateTime::currentDateTime();
    input.programName = programName;
    input.programVersion = QCoreApplication::applicationVersion();
    input.sdkLibraryPath = sdkLibraryPath;
    // The version is read only when a library path was given; otherwise the field stays empty and
    // the report shows "unknown".
    if (!sdkLibraryPath.isEmpty())
        input.sdkLibraryVersion =
            QString::fromStdString(fileVersionString(sdkLibraryPath.toStdString()));
    // The driver version is read from kvapi.dll in the system folder, whichever SDK library was
    // loaded.
    input.driverVersion =
        QString::fromStdString(fileVersionString(systemFolder() + "\\kvapi.dll"));
    input.statusRows = installedStatusRows();
    input.cameras = cameras;
    input.history = history.read();
    // The activity entries as they stand when the report is collected.
    input.activity = ActivityLog::instance().entries();
    input.homeFolder = QDir::homePath();
    return input;
}
