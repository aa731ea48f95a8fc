// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the commands of vozavi-cli share: their result for --json, their lines on standard error,
// the files they are given, and the camera they work with.

#include "cameras.h"
#include "clitext.h"
#include "commands.h"
#include "exitcode.h"
#include "firmware/firmwarecontroller.h"
#include "firmware/firmwarefile.h"
#include "firmware/firmwareimage.h"
#include "firmware/flashbackup.h"
#include "firmware/flashreader.h"
#include "jsonoutput.h"
#include "runlog.h"
#include "sdksession.h"
#include "terminal.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class CameraLock;
class ProgressLine;

namespace cli {

// The result of a command that reads or writes a camera's flash, for --json: every key always
// present, null when it does not apply or is not known.
struct CommandResult {
    QString command;
    QString outcome;   // the update history's outcome names
    int exitCode = ExitFailed;
    QJsonValue camera;        // serial, connection, model, firmwareRevision
    QJsonValue file;          // path, sizeBytes, sha256
    QJsonValue regionState;   // flash and restore: untouched, invalid, programmed
    QJsonValue difference;    // verify: the first differing address and bytes
    QStringList messages;     // every line said on standard error

    QJsonObject json() const
    {
        return QJsonObject{{QStringLiteral("command"), command},
                           {QStringLiteral("outcome"), outcome},
                           {QStringLiteral("exitCode"), exitCode},
                           {QStringLiteral("camera"), camera},
                           {QStringLiteral("file"), file},
                           {QStringLiteral("regionState"), regionState},
                           {QStringLiteral("difference"), difference},
                           {QStringLiteral("messages"), QJsonArray::fromStringList(messages)}};
    }
};

void say(CommandContext& context, const QString& text);
// An error of the command itself: one line starting with the program's name (as every line on
// standard error does), and the error of the JSON document when it is the first.
void report(CommandContext& context, const QString& text);
// A line for standard output, which carries the JSON document alone with --json.
void tell(CommandContext& context, const QString& text);
int finishResult(CommandContext& context, CommandResult& result, int exitCode,
                 const QString& outcome);
QJsonObject cameraJson(const FoundCamera& camera, std::optional<std::int32_t> model,
                       std::optional<std::uint32_t> revision);
QString sha256Of(const QByteArray& bytes);
QJsonObject fileJson(const QString& path, const QByteArray& bytes);
QJsonObject fileJson(const QString& path, const FirmwareImageSource& source);
// What a command takes its file for; FirmwareOrBackup goes by the backup's magic at its start.
enum class GivenFile { Firmware,
                       Backup,
                       FirmwareOrBackup };
// The file a command was given at `path`, read once (whole, and only an ordinary file: a named
// pipe would block, a device could deliver bytes without end) into a source named `stored`, and
// described in result.file. No value, with a line naming the path and the reason, when it cannot
// be read or when a backup is not one this program restores.
std::optional<FirmwareImageSource> readGivenFile(CommandContext& context, const QString& path,
                                                 const QString& stored, GivenFile given,
                                                 CommandResult& result);
// The SDK, started for one command; null (with the reason on standard error) when it could not
// be.
std::unique_ptr<SdkSession> startSdk(CommandContext& context);
// The cameras as the window finds them, with the steps logged.
QVector<FoundCamera> discover(kv::IGateway* gateway);
// The camera a command works with, chosen by serial number; on failure `exitCode` says why.
bool findCamera(CommandContext& context, kv::IGateway* gateway, const CameraRequest& request, FoundCamera& camera,
                int& exitCode);
// Reads the whole of `length` bytes from `address` into `bytes`, showing the share read.
bool readRegion(CommandContext& context, firmware::FlashReader& reader, std::uint32_t address, std::int64_t length,
                QByteArray& bytes, ProgressLine* progress);
// Takes the camera's lock for a command that reads or writes its flash.
bool lockCamera(CommandContext& context, CameraLock& lock);
// Starts the SDK and finds the camera the command asks for, which is marked active while `work`
// runs with it, holding the camera's lock as context.cameraUse says (commandsupport.cpp tells
// when it is taken).
int withCamera(CommandContext& context, const std::function<int(const FoundCamera&)>& work,
               bool* refusedByLock = nullptr);
kv::Factory::IFactoryCamera* flashAccess(CommandContext& context, const FoundCamera& camera);
QString hexAddress(std::uint32_t address);
QString hexByte(std::uint8_t byte);
// The camera's firmware revision as it reports it now.
std::uint32_t firmwareRevision(kv::ICamera* camera);
// The image of `source` for the camera, with every check the update makes before it touches the
// flash; the camera's model is left in *modelRead.
FirmwareImage loadFile(CommandContext& context, kv::Factory::IFactoryCamera* camera,
                       const FirmwareImageSource& source,
                       std::optional<std::int32_t>* modelRead = nullptr, bool readsFlash = false);

}   // namespace cli
