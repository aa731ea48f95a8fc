// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The table of vozavi-cli's commands and options: what the command line accepts, what the help
// says, which handler runs a command and how it treats the camera. The command line
// (commandline.cpp) reads nothing else, so a command cannot run another's handler.

#include "commands.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

namespace cli {

enum Option {
    Json,
    Camera,
    Usb,
    Network,
    Yes,
    Output,
    Quiet,
    Force,
    Image,
    Count,
    Region,
    Flash,
    Help,
    Version,
    Verbose,
    Log,
    Serials,
    Foreign
};

// Options every command but help takes.
extern const QList<Option> Everywhere;

struct OptionSpec {
    Option option;
    QString name;        // without the dashes
    QString shortName;   // "-h", "-n" or empty
    QString value;       // the value's name; empty for a switch
    QString help;
};

const std::vector<OptionSpec>& optionSpecs();
const OptionSpec& spec(Option option);
QString longName(Option option);

struct Command {
    QString name;
    QStringList arguments;   // names of the positional arguments, all required
    QList<Option> allowed;   // Json among them when the command takes --json
    QList<Option> required;
    QString usage;     // the arguments and options after the command's name
    QString summary;   // one line for the list of commands
    QString details;   // a paragraph for the command's help
    QStringList examples;
    CameraUse cameraUse;   // whether it holds the camera's lock
    bool asksFirst;        // asks before it writes to the flash: needs a terminal or --yes
    CommandHandler run;

    bool takesJson() const { return allowed.contains(Json); }
    // Every option the command takes: its own, then those every command takes.
    QList<Option> options() const;
};

const std::vector<Command>& commands();
const Command* findCommand(const QString& name);
QStringList commandNames();

QString globalHelp();
QString commandHelp(const Command& command);

}   // namespace cli
