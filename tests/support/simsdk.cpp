// SPDX-License-Identifier: GPL-3.0-or-later
#include "simsdk.h"

#include <QFile>
#include <QJsonDocument>
#include <QLibrary>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

// The JSON text is written to the fixture's folder by load.
SimSdk::SimSdk(const QByteArray& scenarioJson)
{
    load(scenarioJson);
}

// The object becomes JSON text and then goes the same way as a text scenario.
SimSdk::SimSdk(const QJsonObject& scenario)
{
    load(QJsonDocument(scenario).toJson());
}

// An empty text with a path makes load point KVSIM_SCENARIO at that file without writing or
// checking it.
SimSdk::SimSdk(const ScenarioFile& scenario)
{
    load(QByteArray(), scenario.path);
}

// The gateway is deleted before the library is unloaded, because deleteGateway comes from that
// library; the variables are then cleared so that the next fixture starts without them.
SimSdk::~SimSdk()
{
    unload();
    if (library_)
        library_->unload();
    qunsetenv("KVSIM_SCENARIO");
    qunsetenv("KVSIM_TRACE");
    qunsetenv("KVSIM_DATA_DIR");
}

QString SimSdk::libraryPath()
{
    // KVSIM_LIBRARY_PATH is a macro that must expand to a string literal.
    return QStringLiteral(KVSIM_LIBRARY_PATH);
}

void SimSdk::load(const QByteArray& scenarioJson, const QString& scenarioPath)
{
    // Without the folder there is nowhere for the trace and scenario files, so the whole run
    // stops.
    if (!dir_.isValid())
        qFatal("SimSdk: no temporary folder");
    tracePath_ = dir_.filePath(QStringLiteral("trace.txt"));
    // A given path is used as it is; no text means the built-in demo, with its data kept in this
    // folder; otherwise the text is written to scenario.json.
    if (!scenarioPath.isEmpty()) {
        qputenv("KVSIM_SCENARIO", QFile::encodeName(scenarioPath));
        qunsetenv("KVSIM_DATA_DIR");
    } else if (scenarioJson.isEmpty()) {
        qunsetenv("KVSIM_SCENARIO");
        qputenv("KVSIM_DATA_DIR", QFile::encodeName(dir_.filePath(QStringLiteral("data"))));
    } else {
        qunsetenv("KVSIM_DATA_DIR");
        const QString path = dir_.filePath(QStringLiteral("scenario.json"));
        QFile file(path);
        // A short write fails the run, just as a failed open does.
        if (!file.open(QIODevice::WriteOnly) || file.write(scenarioJson) != scenarioJson.size())
            qFatal("SimSdk: cannot write the scenario");
        file.close();
        qputenv("KVSIM_SCENARIO", QFile::encodeName(path));
    }
    qputenv("KVSIM_TRACE", QFile::encodeName(tracePath_));

    library_ = std::make_unique<QLibrary>(libraryPath());
    if (!library_->load())
        qFatal("SimSdk: cannot load %s: %s", qPrintable(libraryPath()),
               qPrintable(library_->errorString()));
    // Both exports are looked up by name, and a missing one stops the run.
    getGateway_ = reinterpret_cast<kv::GetGatewayFunction>(library_->resolve("getGateway"));
    deleteGateway_ = reinterpret_cast<kv::DeleteGatewayFunction>(library_->resolve("deleteGateway"));
    if (!getGateway_ || !deleteGateway_)
        qFatal("SimSdk: the simulator lacks an export");
    createGateway();
}

void SimSdk::createGateway()
{
    // Standard error goes to a file while the simulator reads its scenario.
    const QByteArray capturePath = QFile::encodeName(dir_.filePath(QStringLiteral("stderr.txt")));
    // Flushing before the swap keeps earlier output out of the file; flushing after it keeps the
    // simulator's buffered output from reaching the real stream unrecorded.
    std::fflush(stderr);
    // The duplicate keeps the real standard error open so it can be put back; the capture file is
    // truncated for each gateway, with owner-only rights.
    const int saved = dup(STDERR_FILENO);
    const int capture = open(capturePath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (saved < 0 || capture < 0 || dup2(capture, STDERR_FILENO) < 0)
        qFatal("SimSdk: cannot capture standard error");
    // Descriptor 2 now holds the file open, so the extra descriptor can go.
    close(capture);

    gateway_ = getGateway_();

    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);

    QFile file(QFile::decodeName(capturePath));
    // A capture file that cannot be read counts as no messages.
    const QByteArray text = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    if (!text.isEmpty()) {
        std::fputs(text.constData(), stderr);
        std::fflush(stderr);
    }
    // For example, the text "bad key\n\n" gives the single message "bad key".
    loadMessages_ = QString::fromUtf8(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void SimSdk::reload()
{
    // The environment variables are still set, so the new gateway reads the same scenario.
    unload();
    createGateway();
}

void SimSdk::unload()
{
    if (gateway_ && deleteGateway_)
        deleteGateway_(gateway_);
    // Clearing the pointer keeps a second unload, or the destructor after it, from deleting the
    // gateway again.
    gateway_ = nullptr;
}

kv::ICamera* SimSdk::usbCamera(unsigned index)
{
    // The query runs on every call, so the list is current; an index past the end gives null.
    gateway_->queryUsbCameras();
    return index < gateway_->getUsbCameraCount() ? gateway_->getUsbCamera(index) : nullptr;
}

kv::ICamera* SimSdk::networkCamera(unsigned index)
{
    gateway_->queryNetworkCameras();
    return index < gateway_->getNetworkCameraCount() ? gateway_->getNetworkCamera(index)
                                                     : nullptr;
}

QStringList SimSdk::trace() const
{
    QFile file(tracePath_);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A missing trace gives an empty list; the empty piece after the final newline is dropped, so
    // "a\nb\n" gives two lines.
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

void SimSdk::clearTrace()
{
    QFile file(tracePath_);
    // A trace that does not exist yet is left alone; an existing one is truncated to zero bytes.
    if (file.exists() && !file.resize(0))
        qFatal("SimSdk: cannot clear the trace");
}

QStringList SimSdk::traceMatching(const QString& text) const
{
    // A line matches when it contains the text, case-sensitively.
    return trace().filter(text);
}
