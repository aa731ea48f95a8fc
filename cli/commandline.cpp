// SPDX-License-Identifier: GPL-3.0-or-later
#include "commandline.h"

#include "commands.h"
#include "commandtable.h"
#include "exitcode.h"
#include "jsonoutput.h"
#include "runlog.h"
#include "terminal.h"

#include <QCoreApplication>
#include <QMap>

#include <algorithm>
#include <csignal>
#include <vector>

using namespace cli;

namespace {

int usageError(const QString& text)
{
    writeError(text);
    writeLine(stderr, QStringLiteral("Try 'vozavi-cli --help' for the commands and options."));
    return ExitUsage;
}

// Whether the arguments ask for JSON, and the command they name, before they are checked: a
// script that asked for JSON gets its document also for a command line that is refused.
bool asksForJson(const QStringList& arguments, QString& command)
{
    bool json = false;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == QLatin1String("--"))
            break;
        if (argument == QLatin1String("--json"))
            json = true;
        else if (command.isEmpty() && findCommand(argument))
            command = argument;
    }
    return json;
}

int runArguments(const QStringList& arguments);

QString unknownOption(const QString& typed)
{
    QString text = QStringLiteral("Unknown option '%1'").arg(printable(typed));
    if (typed == QLatin1String("-v") || typed == QLatin1String("-V"))
        return text + QStringLiteral(": did you mean --version?");
    QStringList names;
    for (const OptionSpec& o : optionSpecs())
        names.append(o.name);
    QString bare = typed;
    while (bare.startsWith(QLatin1Char('-')))
        bare.remove(0, 1);
    bare = bare.section(QLatin1Char('='), 0, 0);
    const QString near = nearest(bare, names);
    if (!near.isEmpty())
        return text + QStringLiteral(": did you mean --%1?").arg(near);
    return text + QLatin1Char('.');
}

}   // namespace

int editDistance(const QString& a, const QString& b)
{
    const int n = a.size();
    const int m = b.size();
    std::vector<std::vector<int>> d(static_cast<std::size_t>(n + 1),
                                    std::vector<int>(static_cast<std::size_t>(m + 1), 0));
    const auto at = [&d](int i, int j) -> int& {
        return d[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
    };
    for (int i = 0; i <= n; ++i)
        at(i, 0) = i;
    for (int j = 0; j <= m; ++j)
        at(0, j) = j;
    for (int i = 1; i <= n; ++i) {
        for (int j = 1; j <= m; ++j) {
            const int cost = a.at(i - 1).toLower() == b.at(j - 1).toLower() ? 0 : 1;
            at(i, j) = std::min({at(i - 1, j) + 1, at(i, j - 1) + 1, at(i - 1, j - 1) + cost});
            if (i > 1 && j > 1 && a.at(i - 1).toLower() == b.at(j - 2).toLower()
                && a.at(i - 2).toLower() == b.at(j - 1).toLower())
                at(i, j) = std::min(at(i, j), at(i - 2, j - 2) + 1);
        }
    }
    return at(n, m);
}

QString nearest(const QString& typed, const QStringList& candidates)
{
    if (typed.isEmpty())
        return QString();
    // In half steps: the beginning of a name (or a name with more after it) is nearer than any
    // typo, a typo counts a whole step per letter.
    QString best;
    int bestScore = 0;
    for (const QString& candidate : candidates) {
        const bool prefix =
            (typed.size() >= 2 && candidate.startsWith(typed, Qt::CaseInsensitive))
            || (candidate.size() >= 3 && typed.startsWith(candidate, Qt::CaseInsensitive));
        const int distance = editDistance(typed, candidate);
        const int score = prefix ? 1 : 2 * distance;
        if (best.isEmpty() || score < bestScore) {
            best = candidate;
            bestScore = score;
        }
    }
    // Near enough: at most a third of the word changed, and never the whole of a short one.
    const int allowed = std::max(1, static_cast<int>(std::max(typed.size(), best.size())) / 3);
    return bestScore == 1 || (bestScore <= 2 * allowed && bestScore < 2 * typed.size())
             ? best
             : QString();
}

int runCommandLine(const QStringList& arguments)
{
    installMessageHandler();
    errorHook = [](const QString& text) {
        noteErrorLine(text);
        logMessage(text);
    };
    QString command;
    if (asksForJson(arguments, command))
        beginJsonOutput(command);
    int exitCode = ExitFailed;
    {
        // From the start: a signal while the SDK starts or the cameras are found stops the
        // command there, with its JSON document, instead of killing it.
        const InterruptGuard interrupts;
        exitCode = finishJsonOutput(runArguments(arguments));
    }
    closeRunLog();
    // A signal that stopped the command before it changed anything ends the program as that
    // signal would have, now that it has stopped safely: the calling shell or script sees the
    // death by the signal (and stops too, as it would for Ctrl+C).
    if (exitCode > 128 && InterruptGuard::signalNumber() == exitCode - 128) {
#ifdef Q_OS_WIN
        // Windows ends a console program that Ctrl+C or Ctrl+Break stops with this status (the C
        // library's own default for the signal is exit code 3, one of the program's codes).
        constexpr unsigned long ControlCExit = 0xC000013AUL;   // STATUS_CONTROL_C_EXIT
        return static_cast<int>(ControlCExit);
#else
        std::signal(exitCode - 128, SIG_DFL);
        std::raise(exitCode - 128);
#endif
    }
    return exitCode;
}

namespace {

int runArguments(const QStringList& arguments)
{
    QStringList positional;
    QMap<Option, QString> given;   // the options given, with their values
    bool optionsEnd = false;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (optionsEnd || !argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("-")) {
            positional.append(argument);
            continue;
        }
        if (argument == QLatin1String("--")) {
            optionsEnd = true;
            continue;
        }
        const OptionSpec* found = nullptr;
        QString value;
        bool inlineValue = false;
        for (const OptionSpec& o : optionSpecs()) {
            if (argument.startsWith(QLatin1String("--"))) {
                const QString name = argument.mid(2).section(QLatin1Char('='), 0, 0);
                if (name == o.name) {
                    found = &o;
                    inlineValue = argument.contains(QLatin1Char('='));
                    value = argument.section(QLatin1Char('='), 1, -1);
                }
            } else if (!o.shortName.isEmpty() && argument == o.shortName) {
                found = &o;
            }
        }
        if (!found)
            return usageError(unknownOption(argument));
        // A value given twice is a mistake whichever one was meant: the command would quietly
        // act on the last (another camera, another file).
        if (!found->value.isEmpty() && given.contains(found->option))
            return usageError(QStringLiteral("%1 is given twice.").arg(longName(found->option)));
        if (found->value.isEmpty()) {
            if (inlineValue)
                return usageError(QStringLiteral("%1 takes no value.").arg(longName(found->option)));
        } else if (!inlineValue) {
            if (i + 1 >= arguments.size())
                return usageError(QStringLiteral("%1 needs %2.")
                                      .arg(longName(found->option), found->value));
            value = arguments.at(++i);
        }
        given.insert(found->option, value);
    }

    if (given.contains(Help) || (given.contains(Version) && given.size() == 1 && positional.isEmpty()))
        endJsonOutput();   // help and the version are text, whatever else was asked
    if (given.contains(Version)) {
        if (!positional.isEmpty() || given.size() > 1)
            return usageError(QStringLiteral("--version takes no command and no other option."));
        writeLine(stdout, QStringLiteral("vozavi-cli ") + QCoreApplication::applicationVersion());
        return ExitSuccess;
    }
    if (positional.isEmpty()) {
        if (given.contains(Help)) {
            writeText(stdout, globalHelp());
            return ExitSuccess;
        }
        return usageError(QStringLiteral("Name a command."));
    }

    const QString name = positional.takeFirst();
    const Command* command = findCommand(name);
    if (!command) {
        const QString near = nearest(name, commandNames());
        return usageError(near.isEmpty()
                              ? QStringLiteral("Unknown command '%1'.").arg(printable(name))
                              : QStringLiteral("Unknown command '%1': did you mean '%2'?")
                                    .arg(printable(name), near));
    }
    if (given.contains(Help)) {
        writeText(stdout, commandHelp(*command));
        return ExitSuccess;
    }
    if (name == QLatin1String("help")) {
        endJsonOutput();
        const Command* about = positional.isEmpty() ? command : findCommand(positional.first());
        if (!about) {
            const QString near = nearest(positional.first(), commandNames());
            return usageError(near.isEmpty()
                                  ? QStringLiteral("Unknown command '%1'.")
                                        .arg(printable(positional.first()))
                                  : QStringLiteral("Unknown command '%1': did you mean '%2'?")
                                        .arg(printable(positional.first()), near));
        }
        if (positional.size() > 1)
            return usageError(QStringLiteral("help takes one command."));
        CommandContext context;
        context.arguments = positional;
        return command->run(context);
    }

    // info names its camera with --camera or as its one argument.
    if (name == QLatin1String("info") && !positional.isEmpty() && !given.contains(Camera))
        given.insert(Camera, positional.takeFirst());
    if (name == QLatin1String("verify") && given.contains(Image)) {
        if (!positional.isEmpty())
            return usageError(QStringLiteral("verify takes FILE or --image BACKUP, not both."));
    } else if (positional.size() < command->arguments.size()) {
        return usageError(QStringLiteral("%1 needs %2.").arg(name, command->arguments.join(QLatin1Char(' '))));
    }
    if (positional.size() > command->arguments.size())
        return usageError(QStringLiteral("%1 takes no argument '%2'.")
                              .arg(name, printable(positional.at(command->arguments.size()))));
    for (auto it = given.cbegin(); it != given.cend(); ++it) {
        if (!command->allowed.contains(it.key()) && !Everywhere.contains(it.key()))
            return usageError(QStringLiteral("%1 does not apply to %2.")
                                  .arg(longName(it.key()), name));
    }
    for (const Option option : command->required) {
        if (!given.contains(option))
            return usageError(QStringLiteral("%1 needs %2.").arg(name, longName(option)));
    }
    if (name == QLatin1String("info") && !given.contains(Camera))
        return usageError(QStringLiteral("info needs --camera."));

    CommandContext context;
    context.arguments = positional;
    context.cameraUse = command->cameraUse;
    CommandOptions& options = context.options;
    options.camera.serial = given.value(Camera);
    options.camera.usb = given.contains(Usb);
    options.camera.network = given.contains(Network);
    if (given.contains(Camera) && options.camera.serial.isEmpty())
        return usageError(QStringLiteral("--camera needs a serial number."));
    if (options.camera.usb && options.camera.network)
        return usageError(QStringLiteral("--usb and --network exclude each other."));
    options.output = given.value(Output);
    if (given.contains(Output) && options.output.isEmpty())
        return usageError(QStringLiteral("--output needs a file name."));
    if (options.output == QLatin1String("-") && given.contains(Json))
        return usageError(QStringLiteral("--json and --output - both want standard output."));
    options.image = given.value(Image);
    if (given.contains(Image) && options.image.isEmpty())
        return usageError(QStringLiteral("--image needs a file name."));
    if (given.contains(Count)) {
        bool number = false;
        options.count = given.value(Count).toInt(&number);
        if (!number || options.count < 1)
            return usageError(QStringLiteral("-n needs a whole number of at least 1."));
    }
    options.region = given.contains(Region);
    options.foreign = given.contains(Foreign);
    options.foreign = given.contains(Foreign);
    if (given.contains(Flash))
        options.flash = given.value(Flash);
    options.json = given.contains(Json);
    options.serials = given.contains(Serials);
    if (options.json && options.serials)
        return usageError(QStringLiteral("--json and --serials exclude each other."));
    // What a shell completion asks while the owner waits: the cameras, and nothing else.
    if (name == QLatin1String("list") && options.serials)
        return command->run(context);
    options.yes = given.contains(Yes);
    options.quiet = given.contains(Quiet);
    options.force = given.contains(Force);

    setVerboseSteps(given.contains(Verbose));
    if (given.contains(Log)) {
        if (given.value(Log).isEmpty())
            return usageError(QStringLiteral("--log needs a file name."));
        QString problem;
        if (!openRunLog(given.value(Log), &problem)) {
            writeError(problem);
            return ExitFailed;
        }
    }
    logStep(QStringLiteral("vozavi-cli %1: %2")
                .arg(QCoreApplication::applicationVersion(),
                     arguments.mid(1).join(QLatin1Char(' '))));

    // A run that a program left unfinished becomes "interrupted" before anything else reads or
    // writes the history; an update is told, as the camera it is about to touch may be that one.
    const bool writes = command->asksFirst;
    // list reads nothing of the history.
    if (command->name != QLatin1String("list"))
        closeInterruptedRuns(writes);

    if (writes && !options.yes && !hasControllingTerminal()) {
        // Decided before the SDK starts: with nobody to answer, the update would either hang on
        // its question or run without consent.
        return usageError(QStringLiteral(
                              "%1 asks before it writes to the flash, and there is no terminal to ask on: give "
                              "--yes to go ahead without asking.")
                              .arg(name));
    }

    return command->run(context);
}

}   // namespace
