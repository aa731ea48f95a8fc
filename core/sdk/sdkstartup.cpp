// SPDX-License-Identifier: GPL-3.0-or-later
#include "sdk/sdkstartup.h"

#include <QStringList>

// Closing here deletes the gateway and unloads the library even when start() stopped partway.
SdkStartup::~SdkStartup()
{
    close();
}

// The first failure sticks: with exitCode_ nonzero, every later step returns false at once, so its
// code and text are what the caller sees.
bool SdkStartup::fail(int code, const QString& text)
{
    exitCode_ = code;
    failure_ = text;
    return false;
}

bool SdkStartup::loadLibrary()
{
    // A loaded library or an earlier failure makes a repeated call return the same answer without
    // loading again.
    if (exitCode_ || load_.library)
        return !exitCode_;
    load_ = loadSdkLibrary();
    if (load_.library)
        return true;
    // An error text means the library was found but would not load; none means it was found
    // nowhere, so the message lists the folders searched.
    if (!load_.error.empty()) {
        return fail(ExitNoLibrary, QStringLiteral("The camera SDK library could not be loaded: %1")
                                       .arg(QString::fromLocal8Bit(load_.error.c_str())));
    }
    QStringList folders;
    for (const std::string& folder : sdkLibraryFolders())
        folders << QString::fromLocal8Bit(folder.c_str());
    return fail(ExitNoLibrary, QStringLiteral("The camera SDK library %1 was not found in: %2")
                                   .arg(QLatin1String(sdkLibraryName()),
                                        folders.join(QLatin1String(", "))));
}

bool SdkStartup::bindExports()
{
    if (!loadLibrary())
        return false;
    getGateway_ = reinterpret_cast<kv::GetGatewayFunction>(sdkSymbol(load_.library, "getGateway"));
    deleteGateway_ =
        reinterpret_cast<kv::DeleteGatewayFunction>(sdkSymbol(load_.library, "deleteGateway"));
    if (getGateway_ && deleteGateway_)
        return true;
    // Names whichever of the two exports is missing, or both.
    const QString what = !getGateway_ && !deleteGateway_
                           ? QStringLiteral("exports neither getGateway nor deleteGateway")
                           : QStringLiteral("does not export %1")
                                 .arg(getGateway_ ? QStringLiteral("deleteGateway") : QStringLiteral("getGateway"));
    return fail(ExitMissingExport, QStringLiteral("The camera SDK library %1 %2")
                                       .arg(QString::fromLocal8Bit(load_.path.c_str()), what));
}

bool SdkStartup::createGateway()
{
    if (gateway_)
        return true;
    // Exports are bound here only when start() has not bound them yet, so createGateway works on
    // its own too.
    if (exitCode_ || (!getGateway_ && !bindExports()))
        return false;
    gateway_ = getGateway_();
    // Every camera query goes through the gateway; without one there is nothing either program
    // could do, so this ends like the other start-up failures.
    if (gateway_)
        return true;
    return fail(ExitNoGateway,
                QStringLiteral("The camera SDK library %1 created no gateway (getGateway returned none)")
                    .arg(QString::fromLocal8Bit(load_.path.c_str())));
}

// Each step runs only after the one before it succeeded.
bool SdkStartup::start()
{
    return loadLibrary() && bindExports() && createGateway();
}

void SdkStartup::close()
{
    // The gateway is deleted through the library's own function, so this has to happen before the
    // library is unloaded.
    if (gateway_ && deleteGateway_)
        deleteGateway_(gateway_);
    gateway_ = nullptr;
    getGateway_ = nullptr;
    deleteGateway_ = nullptr;
    unloadSdkLibrary(load_.library);
    load_.library = nullptr;
}
