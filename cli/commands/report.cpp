// SPDX-License-Identifier: GPL-3.0-or-later
#include "commandsupport.h"

#include "sdk/activitylog.h"
#include "readouts/camerareadout.h"
#include "diagnostics/supportreport.h"

#include <QFileInfo>
#include <QSaveFile>

using namespace cli;

int writeSupportReport(CommandContext& context)
{
    const CommandOptions& options = context.options;
    const QString& output = options.output;
    // A report is wanted most when something is wrong: without the SDK it is still written, with
    // the reason in its activity section, and the exit code says that the SDK did not start.
    QString failure;
    const std::unique_ptr<SdkSession> session = SdkSession::start(failure);
    QVector<CameraReadout> cameras;
    if (session) {
        // The cameras as the window lists them: those that say they are available.
        const QVector<FoundCamera> listed = discover(session->gateway());
        for (const FoundCamera& found : listed) {
            if (found.available)
                cameras.append(readCamera(found.camera, found.connection));
        }
    } else {
        report(context, failure);
        ActivityLog::instance().add(failure);
    }
    const SupportReportInput input =
        collectSupportReport(QStringLiteral("vozavi-cli"),
                             session ? session->libraryPath() : QString(), cameras);
    const QString text = supportReportText(input);

    const int code = session ? ExitSuccess : ExitSdkUnavailable;
    if (output.isEmpty()) {
        if (options.json)
            return writeJsonDocument(QJsonObject{{QStringLiteral("output"), QJsonValue()},
                                                 {QStringLiteral("report"), text}},
                                     code);
        writeText(stdout, text);
    } else {
        QSaveFile file(output);
        const QByteArray bytes = text.toUtf8();
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()
            || !file.commit()) {
            report(context, QStringLiteral("Could not save the support report to %1: %2")
                                .arg(printable(output), file.errorString()));
            return ExitFailed;
        }
        if (options.json)
            return writeJsonDocument(
                QJsonObject{{QStringLiteral("output"), QFileInfo(output).absoluteFilePath()},
                            {QStringLiteral("report"), QJsonValue()}},
                code);
        writeLine(stdout, QStringLiteral("Support report saved to %1.").arg(printable(output)));
    }
    return code;
}
