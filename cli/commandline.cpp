// SPDX-License-Identifier: GPL-3.0-or-later
#include "commandline.h"

#include "commands.h"
#include "exitcode.h"
#include "terminal.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <functional>

namespace {

const QString Description = QStringLiteral(
    "Finds VA Vozavi cameras on USB and on the network, checks firmware files and updates a\n"
    "camera's FPGA firmware with the same safety rules as the window.\n"
    "\n"
    "Commands:\n"
    "  list [--json]                    cameras found on USB, then on the network\n"
    "  info SERIAL [--json] [--region]  everything the window shows for that camera and its\n"
    "                                   sensors (never the Wi-Fi passphrase); --region adds what\n"
    "                                   the camera boots (one read of its update region)\n"
    "  check FILE --camera SERIAL       every check of FILE the update makes before it touches\n"
    "                                   the flash; writes nothing\n"
    "  flash FILE --camera SERIAL [--yes]\n"
    "                                   the whole update; asks first unless --yes is given\n"
    "  verify FILE --camera SERIAL      whether the camera's update region holds FILE as an\n"
    "                                   update leaves it; writes nothing\n"
    "  backup --camera SERIAL --output FILE\n"
    "                                   saves the camera's whole update region to FILE\n"
    "  twin --camera SERIAL --output FILE [--flash none|region|all] [--force]\n"
    "                                   saves the camera as a simulator scenario (a camera twin)\n"
    "                                   that KVSIM_SCENARIO replays; --flash also saves the update\n"
    "                                   region or the whole flash beside it\n"
    "  status --camera SERIAL           whether the flash protection is on, what the camera\n"
    "                                   boots, its last update and whether that update's file\n"
    "                                   still matches the camera\n"
    "  report [--output FILE]           the support report of the window's Help menu\n"
    "  history [--json]                 the firmware update history, newest last\n"
    "\n"
    "--camera matches the serial number exactly. When the same serial number is found on USB\n"
    "and on the network, --usb or --network chooses.\n"
    "\n"
    "Exit codes:\n"
    "  0  success (verify: the camera holds the file)\n"
    "  1  the operation failed or was refused (a refused file, a failed update, a verify\n"
    "     difference, a camera error)\n"
    "  2  usage error (unknown command or option, missing argument, ambiguous camera, flash\n"
    "     with neither a terminal to ask on nor --yes)\n"
    "  3  no camera with that serial number\n"
    "  4  the camera SDK could not be started\n"
    "  5  the update ended with the flash protection warning (the flash is left unprotected)");

enum Option { Json, Camera, Usb, Network, Yes, Output, Region, Flash, Force };

struct Command {
    QString name;
    QStringList arguments;   // names of the positional arguments, all required
    QList<Option> allowed;
    QList<Option> required;
};

const QList<Command>& commands()
{
    static const QList<Command> all{
        {QStringLiteral("list"), {}, {Json}, {}},
        {QStringLiteral("info"), {QStringLiteral("SERIAL")}, {Json, Usb, Network, Region}, {}},
        {QStringLiteral("check"), {QStringLiteral("FILE")}, {Camera, Usb, Network}, {Camera}},
        {QStringLiteral("flash"), {QStringLiteral("FILE")}, {Camera, Usb, Network, Yes},
         {Camera}},
        {QStringLiteral("verify"), {QStringLiteral("FILE")}, {Camera, Usb, Network}, {Camera}},
        {QStringLiteral("backup"), {}, {Camera, Usb, Network, Output}, {Camera, Output}},
        {QStringLiteral("twin"), {}, {Camera, Usb, Network, Output, Flash, Force},
         {Camera, Output}},
        {QStringLiteral("status"), {}, {Camera, Usb, Network}, {Camera}},
        {QStringLiteral("report"), {}, {Output}, {}},
        {QStringLiteral("history"), {}, {Json}, {}},
    };
    return all;
}

int usageError(const QString& text)
{
    writeLine(stderr, QStringLiteral("vozavi-cli: ") + text);
    writeLine(stderr, QStringLiteral("Try 'vozavi-cli --help' for the commands and options."));
    return ExitUsage;
}

} // namespace

int runCommandLine(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(Description);
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help = parser.addHelpOption();
    // Not the parser's own version option: it would print the name both programs share with
    // Qt, not this program's.
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Displays version information."));
    parser.addOption(version);

    const QList<QCommandLineOption> options{
        {QStringLiteral("json"), QStringLiteral("Prints one JSON document (list, info, history).")},
        {QStringLiteral("camera"), QStringLiteral("The camera with this serial number."),
         QStringLiteral("SERIAL")},
        {QStringLiteral("usb"), QStringLiteral("Only a camera on USB.")},
        {QStringLiteral("network"), QStringLiteral("Only a camera on the network.")},
        {QStringLiteral("yes"),
         QStringLiteral("Updates without asking (flash); needed when standard input is not a "
                        "terminal.")},
        {QStringLiteral("output"), QStringLiteral("The file to write (backup, twin, report)."),
         QStringLiteral("FILE")},
        {QStringLiteral("region"),
         QStringLiteral("Also what the camera boots: reads the head of its update region (info).")},
        {QStringLiteral("flash"),
         QStringLiteral("What of the flash a twin holds: none, region or all (twin)."),
         QStringLiteral("PART"), QStringLiteral("none")},
        {QStringLiteral("force"), QStringLiteral("Replaces existing files (twin).")},
    };
    for (const QCommandLineOption& option : options)
        parser.addOption(option);
    parser.addPositionalArgument(QStringLiteral("command"),
                                 QStringLiteral("list, info, check, flash, verify, backup, "
                                                "twin, status, report or history"));
    parser.addPositionalArgument(QStringLiteral("arguments"),
                                 QStringLiteral("The command's arguments."),
                                 QStringLiteral("[arguments...]"));

    if (!parser.parse(arguments))
        return usageError(parser.errorText());
    if (parser.isSet(help))
        parser.showHelp(ExitSuccess);
    if (parser.isSet(version)) {
        writeLine(stdout, QStringLiteral("vozavi-cli ") + QCoreApplication::applicationVersion());
        return ExitSuccess;
    }

    QStringList positional = parser.positionalArguments();
    if (positional.isEmpty())
        return usageError(QStringLiteral("Name a command."));
    const QString name = positional.takeFirst();
    const Command* command = nullptr;
    for (const Command& candidate : commands()) {
        if (candidate.name == name)
            command = &candidate;
    }
    if (!command)
        return usageError(QStringLiteral("Unknown command '%1'.").arg(name));

    if (positional.size() < command->arguments.size())
        return usageError(QStringLiteral("%1 needs %2.").arg(name, command->arguments.join(
                                                                      QLatin1Char(' '))));
    if (positional.size() > command->arguments.size())
        return usageError(QStringLiteral("%1 takes no argument '%2'.")
                              .arg(name, positional.at(command->arguments.size())));
    for (int i = 0; i < options.size(); ++i) {
        const auto option = static_cast<Option>(i);
        const QString optionName = QStringLiteral("--") + options.at(i).names().first();
        if (parser.isSet(options.at(i)) && !command->allowed.contains(option))
            return usageError(QStringLiteral("%1 does not apply to %2.").arg(optionName, name));
        if (!parser.isSet(options.at(i)) && command->required.contains(option))
            return usageError(QStringLiteral("%1 needs %2.").arg(name, optionName));
    }

    CameraRequest camera;
    // info names its camera as its argument, the others with --camera.
    camera.serial = name == QLatin1String("info") ? positional.value(0)
                                                  : parser.value(options.at(Camera));
    camera.usb = parser.isSet(options.at(Usb));
    camera.network = parser.isSet(options.at(Network));
    if (command->allowed.contains(Camera) || name == QLatin1String("info")) {
        if (camera.serial.isEmpty())
            return usageError(QStringLiteral("%1 needs a serial number.")
                                  .arg(name == QLatin1String("info") ? name
                                                                     : QStringLiteral("--camera")));
        if (camera.usb && camera.network)
            return usageError(QStringLiteral("--usb and --network exclude each other."));
    }
    const QString output = parser.value(options.at(Output));
    if (parser.isSet(options.at(Output)) && output.isEmpty())
        return usageError(QStringLiteral("--output needs a file name."));
    const bool json = parser.isSet(options.at(Json));
    const bool yes = parser.isSet(options.at(Yes));

    // A run that a program left unfinished becomes "interrupted" before anything else reads or
    // writes the history; an update is told, as the camera it is about to touch may be that one.
    closeInterruptedRuns(name == QLatin1String("flash"));

    if (name == QLatin1String("list"))
        return listCameras(json);
    if (name == QLatin1String("check"))
        return checkFirmwareFile(positional.at(0), camera);
    if (name == QLatin1String("flash")) {
        // Decided before the SDK starts: with nobody to answer, the update would either hang on
        // its question or run without consent.
        if (!yes && !isTerminal(stdin))
            return usageError(QStringLiteral(
                "flash asks before it updates, and standard input is not a terminal: "
                "give --yes to update without asking."));
        return flashFirmware(positional.at(0), camera, yes);
    }
    if (name == QLatin1String("verify"))
        return verifyFirmware(positional.at(0), camera);
    if (name == QLatin1String("backup"))
        return backupFlash(camera, output);
    if (name == QLatin1String("info"))
        return showCameraInfo(camera, json, parser.isSet(options.at(Region)));
    if (name == QLatin1String("twin"))
        return saveTwin(camera, output, parser.value(options.at(Flash)),
                        parser.isSet(options.at(Force)));
    if (name == QLatin1String("status"))
        return showStatus(camera);
    if (name == QLatin1String("report"))
        return writeSupportReport(output);
    return showHistory(json);
}
