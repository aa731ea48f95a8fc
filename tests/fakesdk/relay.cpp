// SPDX-License-Identifier: GPL-3.0-or-later
// The simulator seen through a relay, so that a test can run the real program to its normal end.
// The relay forwards both exports to the simulator library and adds what a user would do: once
// the main window is up and its first discovery has finished, it chooses File > Close.
//
// Along the way it appends its own lines to the simulator's call trace (KVSIM_TRACE), so that one
// file tells the order of SDK calls and program milestones:
//   test applicationCreated()
//   test windowShown(<object name>,<application version>)
//   test windowDestroyed(<object name>)
//   test sdkUnloaded()

#include "sdk/kv.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QLibrary>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <memory>

#if defined(_WIN32)
#define RELAY_EXPORT extern "C" __declspec(dllexport)
#else
#define RELAY_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

void note(const QString& line)
{
    const char* path = std::getenv("KVSIM_TRACE");
    if (!path)
        return;
    if (FILE* file = std::fopen(path, "a")) {
        std::fprintf(file, "test %s\n", line.toUtf8().constData());
        std::fclose(file);
    }
}

// Watches the application's windows; closes the main window through its Close action once the
// status bar shows that the first discovery is over.
class Closer : public QObject {
public:
    Closer()
    {
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, this, [this] { closeWhenDiscovered(); });
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType()
            && static_cast<QWidget*>(watched)->isWindow())
            windowShown(static_cast<QWidget*>(watched));
        return false;
    }

private:
    void windowShown(QWidget* window)
    {
        const QString name = window->objectName();
        note(QStringLiteral("windowShown(%1,%2)").arg(name, QCoreApplication::applicationVersion()));
        if (name != QLatin1String("MainWindow") || mainWindow)
            return;
        mainWindow = window;
        QObject::connect(window, &QObject::destroyed, this, [this, name] {
            note(QStringLiteral("windowDestroyed(%1)").arg(name));
            poll.stop();
            qApp->removeEventFilter(this);
        });
        poll.start();
    }

    void closeWhenDiscovered()
    {
        if (!mainWindow)
            return;
        auto* status = mainWindow->findChild<QLabel*>(QStringLiteral("statusLabel"));
        const QString text = status ? status->text() : QString();
        if (text != QLatin1String("Ready") && text != QLatin1String("No cameras found"))
            return;
        poll.stop();
        if (auto* close = mainWindow->findChild<QAction*>(QStringLiteral("actionClose")))
            close->trigger();
    }

    QTimer poll;
    QPointer<QWidget> mainWindow;
};

struct Relay {
    ~Relay()
    {
        closer.reset();
        note(QStringLiteral("sdkUnloaded()"));
        if (simulator)
            simulator->unload();
    }

    std::unique_ptr<QLibrary> simulator;
    kv::GetGatewayFunction getGateway = nullptr;
    kv::DeleteGatewayFunction deleteGateway = nullptr;
    std::unique_ptr<Closer> closer;
};

Relay relay;

bool loadSimulator()
{
    if (!relay.simulator) {
        auto simulator = std::make_unique<QLibrary>(QStringLiteral(KVSIM_LIBRARY_PATH));
        if (!simulator->load())
            return false;
        relay.getGateway =
            reinterpret_cast<kv::GetGatewayFunction>(simulator->resolve("getGateway"));
        relay.deleteGateway =
            reinterpret_cast<kv::DeleteGatewayFunction>(simulator->resolve("deleteGateway"));
        relay.simulator = std::move(simulator);
    }
    return relay.getGateway && relay.deleteGateway;
}

void applicationCreated()
{
    note(QStringLiteral("applicationCreated()"));
    relay.closer = std::make_unique<Closer>();
    qApp->installEventFilter(relay.closer.get());
}

}   // namespace

Q_COREAPP_STARTUP_FUNCTION(applicationCreated)

RELAY_EXPORT kv::IGateway* getGateway()
{
    return loadSimulator() ? relay.getGateway() : nullptr;
}

RELAY_EXPORT void deleteGateway(kv::IGateway* gateway)
{
    if (loadSimulator())
        relay.deleteGateway(gateway);
}
