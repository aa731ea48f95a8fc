#include "simsdk.h"

#include <QFile>
#include <QJsonDocument>
#include <QTest>

#include <dlfcn.h>
#include <cstdlib>

SimSdk::SimSdk(const QByteArray& scenarioJson)
{
    load(scenarioJson);
}

SimSdk::SimSdk(const QJsonObject& scenario)
{
    load(QJsonDocument(scenario).toJson());
}

SimSdk::~SimSdk()
{
    unload();
    if (handle_)
        dlclose(handle_);
    qunsetenv("KVSIM_SCENARIO");
    qunsetenv("KVSIM_TRACE");
}

QString SimSdk::libraryPath()
{
    return QStringLiteral(KVSIM_LIBRARY_PATH);
}

void SimSdk::load(const QByteArray& scenarioJson)
{
    if (!dir_.isValid())
        qFatal("SimSdk: no temporary folder");
    tracePath_ = dir_.filePath(QStringLiteral("trace.txt"));
    if (scenarioJson.isEmpty()) {
        qunsetenv("KVSIM_SCENARIO");
    } else {
        const QString scenarioPath = dir_.filePath(QStringLiteral("scenario.json"));
        QFile file(scenarioPath);
        if (!file.open(QIODevice::WriteOnly) || file.write(scenarioJson) != scenarioJson.size())
            qFatal("SimSdk: cannot write the scenario");
        file.close();
        qputenv("KVSIM_SCENARIO", QFile::encodeName(scenarioPath));
    }
    qputenv("KVSIM_TRACE", QFile::encodeName(tracePath_));

    handle_ = dlopen(QFile::encodeName(libraryPath()).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_)
        qFatal("SimSdk: cannot load %s: %s", qPrintable(libraryPath()), dlerror());
    auto get = reinterpret_cast<kv::GetGatewayFunction>(dlsym(handle_, "getGateway"));
    deleteGateway_ = reinterpret_cast<kv::DeleteGatewayFunction>(dlsym(handle_, "deleteGateway"));
    if (!get || !deleteGateway_)
        qFatal("SimSdk: the simulator lacks an export");
    gateway_ = get();
}

void SimSdk::unload()
{
    if (gateway_ && deleteGateway_)
        deleteGateway_(gateway_);
    gateway_ = nullptr;
}

kv::ICamera* SimSdk::usbCamera(unsigned index)
{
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
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

void SimSdk::clearTrace()
{
    QFile file(tracePath_);
    if (file.exists() && !file.resize(0))
        qFatal("SimSdk: cannot clear the trace");
}

QStringList SimSdk::traceMatching(const QString& text) const
{
    return trace().filter(text);
}
