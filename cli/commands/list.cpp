// SPDX-License-Identifier: GPL-3.0-or-later
#include "commandsupport.h"

using namespace cli;

int listCameras(CommandContext& context)
{
    const CommandOptions& options = context.options;
    const std::unique_ptr<SdkSession> session = startSdk(context);
    if (!session)
        return ExitSdkUnavailable;

    if (options.serials) {
        // As the cameras give them, for a program to read: a serial number may hold any
        // character but NUL, a newline or an escape sequence among them.
        QByteArray bytes;
        const QVector<FoundCamera> cameras = discoverCameras(session->gateway());
        for (const FoundCamera& found : cameras)
            bytes += found.serial.toUtf8() + '\0';
        std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
        std::fflush(stdout);
        return ExitSuccess;
    }

    QJsonArray entries;
    QVector<QStringList> rows;
    const QVector<FoundCamera> cameras = discover(session->gateway());
    for (const FoundCamera& found : cameras) {
        QJsonObject entry{{QStringLiteral("connection"), connectionName(found.connection)},
                          {QStringLiteral("index"), static_cast<int>(found.index)},
                          {QStringLiteral("serial"), found.serial},
                          {QStringLiteral("available"), found.available},
                          {QStringLiteral("model"), QJsonValue()},
                          {QStringLiteral("firmwareRevision"), QJsonValue()}};
        QString model = QStringLiteral("-");
        QString firmware = QStringLiteral("-");
        // A camera that says it is not available is asked nothing more, as the window asks it
        // nothing at all.
        if (found.available) {
            if (auto* factory = kv::interfaceCast<kv::Factory::IFactoryCamera>(found.camera)) {
                const std::int32_t code = factory->getCameraModel();
                entry[QStringLiteral("model")] = code;
                model = QString::number(code);
            }
            const std::uint32_t revision = firmwareRevision(found.camera);
            entry[QStringLiteral("firmwareRevision")] = static_cast<qint64>(revision);
            firmware = QString::number(revision);
        }
        entries.append(entry);
        // A space in a serial number is escaped too, so that every column is one word.
        QStringList row{connectionName(found.connection), QString::number(found.index),
                        printable(found.serial).replace(QLatin1Char(' '), QStringLiteral("\\x20")),
                        QStringLiteral("model ") + model, QStringLiteral("firmware ") + firmware};
        if (!found.available)
            row.append(QStringLiteral("unavailable"));
        rows.append(row);
    }
    if (InterruptGuard::requested())
        return InterruptGuard::exitCode();
    const QStringList lines = alignedColumns(rows);

    if (options.json) {
        writeJsonDocument(QJsonObject{{QStringLiteral("cameras"), entries}}, ExitSuccess);
    } else if (lines.isEmpty()) {
        writeLine(stderr, QStringLiteral("No cameras found"));
    } else {
        for (const QString& line : qAsConst(lines))
            writeLine(stdout, line);
    }
    return ExitSuccess;
}
