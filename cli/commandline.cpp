// SPDX-License-Identifier: GPL-3.0-or-later
#include "commandline.h"

#include "commands.h"
#include "exitcode.h"
#include "jsonoutput.h"
#include "runlog.h"
#include "terminal.h"

#include <QCoreApplication>
#include <QMap>

#include <algorithm>
#include <csignal>
#include <vector>

namespace {

enum Option {
    Json, Camera, Usb, Network, Yes, Output, Quiet, Force, Image, Count, Region, Flash, Help,
    Version, Verbose, Log, Serials
};

// Options every command but help takes.
const QList<Option> Everywhere{Verbose, Log};

struct OptionSpec {
    Option option;
    QString name;        // without the dashes
    QString shortName;   // "-h", "-n" or empty
    QString value;       // the value's name; empty for a switch
    QString help;
};

const std::vector<OptionSpec>& optionSpecs()
{
    static const std::vector<OptionSpec> all{
        {Json, QStringLiteral("json"), {}, {},
         QStringLiteral("print one JSON document on standard output and nothing else there")},
        {Camera, QStringLiteral("camera"), {}, QStringLiteral("SERIAL"),
         QStringLiteral("the camera with exactly this serial number")},
        {Usb, QStringLiteral("usb"), {}, {}, QStringLiteral("only a camera on USB")},
        {Network, QStringLiteral("network"), {}, {},
         QStringLiteral("only a camera on the network")},
        {Yes, QStringLiteral("yes"), QStringLiteral("-y"), {},
         QStringLiteral("do not ask before writing to the flash; needed without a terminal")},
        {Output, QStringLiteral("output"), {}, QStringLiteral("FILE"),
         QStringLiteral("the file to write; - for standard output")},
        {Quiet, QStringLiteral("quiet"), {}, {},
         QStringLiteral("print only errors and the final result")},
        {Force, QStringLiteral("force"), {}, {},
         QStringLiteral("replace existing output files")},
        {Image, QStringLiteral("image"), {}, QStringLiteral("BACKUP"),
         QStringLiteral("compare the camera with a backup made by 'backup'")},
        {Count, QStringLiteral("count"), QStringLiteral("-n"), QStringLiteral("N"),
         QStringLiteral("only the newest N runs")},
        {Region, QStringLiteral("region"), {}, {},
         QStringLiteral("also what the camera boots (one read of its update region)")},
        {Flash, QStringLiteral("flash"), {}, QStringLiteral("PART"),
         QStringLiteral("what of the flash the twin holds: none (default), region or all")},
        {Help, QStringLiteral("help"), QStringLiteral("-h"), {},
         QStringLiteral("show the help and do nothing else")},
        {Version, QStringLiteral("version"), {}, {},
         QStringLiteral("show the program's version and do nothing else")},
        {Verbose, QStringLiteral("verbose"), {}, {},
         QStringLiteral("also print each step of the program on standard error")},
        {Log, QStringLiteral("log"), {}, QStringLiteral("FILE"),
         QStringLiteral("append a timestamped log of the steps and SDK calls to FILE, with the "
                        "SDK's own logging on")},
        {Serials, QStringLiteral("serials"), {}, {},
         QStringLiteral("only the serial numbers, each ended by a NUL byte (shell completion)")},
    };
    return all;
}

const OptionSpec& spec(Option option)
{
    return optionSpecs().at(static_cast<std::size_t>(option));
}

QString longName(Option option)
{
    return QStringLiteral("--") + spec(option).name;
}

struct Command {
    QString name;
    QStringList arguments;   // names of the positional arguments, all required
    QList<Option> allowed;
    QList<Option> required;
    QString usage;           // the arguments and options after the command's name
    QString summary;         // one line for the list of commands
    QString details;         // a paragraph for the command's help
    QStringList examples;
};

const QList<Option> Choose{Camera, Usb, Network};

const std::vector<Command>& commands()
{
    static const std::vector<Command> all{
        {QStringLiteral("list"), {}, {Json, Serials}, {}, QStringLiteral("[--json | --serials]"),
         QStringLiteral("cameras found on USB, then on the network"),
         QStringLiteral("One line per camera in aligned columns: connection, index, serial number,\n"
                        "model code, firmware revision, and 'unavailable' for a camera that says\n"
                        "so. Spaces in a serial number are shown as \\x20. --json is the stable\n"
                        "interface for scripts. With --serials only the serial numbers as the\n"
                        "cameras give them, each ended by a NUL byte, asking the cameras nothing\n"
                        "more: what the shell completions read."),
         {QStringLiteral("vozavi-cli list"), QStringLiteral("vozavi-cli list --json")}},
        {QStringLiteral("info"), {}, Choose + QList<Option>{Region, Json}, {},
         QStringLiteral("--camera SERIAL [--usb|--network] [--region] [--json]"),
         QStringLiteral("everything the window shows for a camera and its sensors"),
         QStringLiteral("Everything the camera panel and the sensor tabs show for the camera,\n"
                        "never the Wi-Fi passphrase. The serial number may also be given as the\n"
                        "only argument: vozavi-cli info SERIAL."),
         {QStringLiteral("vozavi-cli info --camera QL-20417 --region"),
          QStringLiteral("vozavi-cli info --camera GX-30112 --network --json")}},
        {QStringLiteral("check"), {QStringLiteral("FILE")}, Choose + QList<Option>{Json},
         {Camera}, QStringLiteral("FILE --camera SERIAL [--json]"),
         QStringLiteral("every check of FILE the update makes; writes nothing"),
         QStringLiteral("Makes every check of FILE that an update makes before it touches the\n"
                        "flash, for that camera's model. FILE may also be a backup: it is then\n"
                        "checked as restore checks it. Writes nothing."),
         {QStringLiteral("vozavi-cli check quorl-model0.bit --camera QL-20417"),
          QStringLiteral("vozavi-cli check ql-20417.vzb --camera QL-20417")}},
        {QStringLiteral("flash"), {QStringLiteral("FILE")},
         Choose + QList<Option>{Yes, Quiet, Json}, {Camera},
         QStringLiteral("FILE --camera SERIAL [--yes] [--quiet] [--json]"),
         QStringLiteral("the whole firmware update; asks first unless --yes is given"),
         QStringLiteral("Updates the camera's FPGA firmware with FILE: every check, then the\n"
                        "question on the terminal, then unlock, invalidate the old image, erase,\n"
                        "write, read back, write the synchronisation word last and restore the\n"
                        "protection. Ctrl+C stops it at the next safe point."),
         {QStringLiteral("vozavi-cli flash quorl-model0.bit --camera QL-20417"),
          QStringLiteral("vozavi-cli flash quorl-model0.bit --camera QL-20417 --yes --json")}},
        {QStringLiteral("verify"), {QStringLiteral("FILE")}, Choose + QList<Option>{Image, Quiet, Json},
         {Camera}, QStringLiteral("FILE --camera SERIAL [--json]\n"
                                  "       vozavi-cli verify --image BACKUP --camera SERIAL [--json]"),
         QStringLiteral("whether the camera holds FILE or a backup; writes nothing"),
         QStringLiteral("Whether the camera's update region holds FILE as an update leaves it,\n"
                        "or with --image the whole region a backup saved. Names the first\n"
                        "differing flash address. Writes nothing."),
         {QStringLiteral("vozavi-cli verify quorl-model0.bit --camera QL-20417"),
          QStringLiteral("vozavi-cli verify --image ql-20417.vzb --camera QL-20417")}},
        {QStringLiteral("backup"), {}, Choose + QList<Option>{Output, Force, Quiet, Json},
         {Camera, Output}, QStringLiteral("--camera SERIAL --output FILE|- [--force] [--json]"),
         QStringLiteral("saves the camera's update region with a describing header"),
         QStringLiteral("Saves the camera's whole update region to FILE (or standard output\n"
                        "with -), behind a header naming the camera, its model, the region and\n"
                        "the SHA-256 of the data. An existing FILE is kept unless --force is\n"
                        "given. Writes nothing to the camera."),
         {QStringLiteral("vozavi-cli backup --camera QL-20417 --output ql-20417.vzb")}},
        {QStringLiteral("restore"), {QStringLiteral("BACKUP")},
         Choose + QList<Option>{Yes, Quiet, Json}, {Camera},
         QStringLiteral("BACKUP --camera SERIAL [--yes] [--quiet] [--json]"),
         QStringLiteral("writes a backup back through the same update as flash"),
         QStringLiteral("Writes the image a backup saved back into the camera, through the same\n"
                        "update as flash: the same question, checks and order. A backup whose\n"
                        "data does not match its SHA-256, one cut short and one of another model\n"
                        "are refused before the question."),
         {QStringLiteral("vozavi-cli restore ql-20417.vzb --camera QL-20417")}},
        {QStringLiteral("twin"), {}, Choose + QList<Option>{Output, Flash, Force, Json},
         {Camera, Output},
         QStringLiteral("--camera SERIAL --output FILE [--flash none|region|all] [--force] "
                        "[--json]"),
         QStringLiteral("saves the camera as a simulator scenario (a camera twin)"),
         QStringLiteral("Saves the camera as a simulator scenario that KVSIM_SCENARIO replays;\n"
                        "--flash also saves the update region or the whole flash beside it.\n"
                        "Existing files are kept unless --force is given."),
         {QStringLiteral("vozavi-cli twin --camera QL-20417 --output ql-20417.json"),
          QStringLiteral("vozavi-cli twin --camera QL-20417 --output ql.json --flash region")}},
        {QStringLiteral("status"), {}, Choose + QList<Option>{Json}, {Camera},
         QStringLiteral("--camera SERIAL [--usb|--network] [--json]"),
         QStringLiteral("the flash protection, what the camera boots and its last update"),
         QStringLiteral("Whether the flash protection is on (off means that an earlier update did\n"
                        "not finish), what the camera boots, its last update and whether that\n"
                        "update's file (or the image a restored backup held) still matches the\n"
                        "camera. Exits 0 when the protection is on and the camera boots an\n"
                        "image or its factory firmware as shipped, 7 when it needs attention."),
         {QStringLiteral("vozavi-cli status --camera QL-20417"),
          QStringLiteral("vozavi-cli status --camera QL-20417 --json")}},
        {QStringLiteral("report"), {}, {Output, Json}, {}, QStringLiteral("[--output FILE] [--json]"),
         QStringLiteral("the support report of the window's Help menu"),
         QStringLiteral("The support report, on standard output or into FILE. Written also when\n"
                        "the camera SDK does not start (exit code 4)."),
         {QStringLiteral("vozavi-cli report --output support.txt")}},
        {QStringLiteral("history"), {}, {Camera, Count, Json}, {},
         QStringLiteral("[--camera SERIAL] [-n N] [--json]"),
         QStringLiteral("the firmware update history, newest last"),
         QStringLiteral("The firmware runs of the window and of vozavi-cli, newest last; with\n"
                        "--camera only that camera's, with -n only the newest N."),
         {QStringLiteral("vozavi-cli history --camera QL-20417 -n 3")}},
        {QStringLiteral("help"), {}, {}, {}, QStringLiteral("[COMMAND]"),
         QStringLiteral("the help, or a command's usage, options and examples"), QString(),
         {QStringLiteral("vozavi-cli help flash")}},
    };
    return all;
}

const Command* findCommand(const QString& name)
{
    for (const Command& command : commands()) {
        if (command.name == name)
            return &command;
    }
    return nullptr;
}

QStringList commandNames()
{
    QStringList names;
    for (const Command& command : commands())
        names.append(command.name);
    return names;
}

const QString ExitCodes = QStringLiteral(
    "Exit codes:\n"
    "  0  success (verify: the camera holds the file)\n"
    "  1  the operation failed or was refused before the old image was invalidated (a refused\n"
    "     file, a declined question, a verify difference, a camera error)\n"
    "  2  usage error (unknown command or option, missing argument, an option that takes a\n"
    "     value given twice, ambiguous camera, an update with neither a terminal to ask on\n"
    "     nor --yes)\n"
    "  3  no camera with that serial number\n"
    "  4  the camera SDK could not be started\n"
    "  5  the update ended with the flash protection warning (the flash is left unprotected)\n"
    "  6  the update failed, was cancelled or was stopped by a signal after the old image was\n"
    "     invalidated: the camera boots its factory firmware until an update succeeds\n"
    "  7  status: the camera needs attention (its flash protection is off, or what it boots\n"
    "     is invalidated or unknown)\n"
    "  128+N  a signal N stopped the command before it changed anything: after the same safe\n"
    "     stop as the window's Cancel the program dies of the signal (130 Ctrl+C, 143\n"
    "     SIGTERM, 129 SIGHUP)\n");

QString globalHelp()
{
    QString text = QStringLiteral(
        "Usage: vozavi-cli COMMAND [ARGUMENTS] [OPTIONS]\n"
        "\n"
        "Finds VA Vozavi cameras on USB and on the network, checks firmware files and updates a\n"
        "camera's FPGA firmware with the same safety rules as the window.\n"
        "\n"
        "Commands:\n");
    for (const Command& command : commands())
        text += QStringLiteral("  %1%2\n").arg(command.name, -10).arg(command.summary);
    text += QStringLiteral(
        "\n"
        "Options:\n"
        "  -h, --help     show the help; with a command, that command's help\n"
        "  --version      show the program's version\n"
        "  --verbose      also print each step on standard error (every command)\n"
        "  --log FILE     append a timestamped log of the steps and SDK calls to FILE, with\n"
        "                 the SDK's own logging on (every command)\n"
        "\n"
        "Run 'vozavi-cli help COMMAND' for a command's options and examples.\n"
        "--camera matches the serial number exactly. When the same serial number is found on USB\n"
        "and on the network, --usb or --network chooses.\n"
        "\n");
    return text + ExitCodes;
}

QString commandHelp(const Command& command)
{
    QString text = QStringLiteral("Usage: vozavi-cli %1 %2\n\n%3\n")
                       .arg(command.name, command.usage, command.summary);
    if (!command.details.isEmpty())
        text += QLatin1Char('\n') + command.details + QLatin1Char('\n');
    QList<Option> options = command.allowed;
    options.append(Help);
    text += QStringLiteral("\nOptions:\n");
    for (const Option option : options) {
        const OptionSpec& o = spec(option);
        QString names = o.shortName.isEmpty() ? longName(option)
                                              : o.shortName + QStringLiteral(", ") + longName(option);
        if (!o.value.isEmpty())
            names += QLatin1Char(' ') + o.value;
        text += QStringLiteral("  %1%2\n").arg(names, -18).arg(o.help);
    }
    text += QStringLiteral("\nExamples:\n");
    for (const QString& example : command.examples)
        text += QStringLiteral("  ") + example + QLatin1Char('\n');
    return text;
}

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

} // namespace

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
        if (positional.isEmpty()) {
            writeText(stdout, globalHelp());
            return ExitSuccess;
        }
        const Command* about = findCommand(positional.first());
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
        writeText(stdout, commandHelp(*about));
        return ExitSuccess;
    }

    // info names its camera with --camera or as its one argument.
    if (name == QLatin1String("info") && !positional.isEmpty() && !given.contains(Camera))
        given.insert(Camera, positional.takeFirst());
    if (name == QLatin1String("verify") && given.contains(Image)) {
        if (!positional.isEmpty())
            return usageError(QStringLiteral("verify takes FILE or --image BACKUP, not both."));
    } else if (positional.size() < command->arguments.size()) {
        return usageError(QStringLiteral("%1 needs %2.").arg(name, command->arguments.join(
                                                                      QLatin1Char(' '))));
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

    CommandOptions options;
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
    if (given.contains(Flash))
        options.flash = given.value(Flash);
    options.json = given.contains(Json);
    options.serials = given.contains(Serials);
    if (options.json && options.serials)
        return usageError(QStringLiteral("--json and --serials exclude each other."));
    // What a shell completion asks while the owner waits: the cameras, and nothing else.
    if (name == QLatin1String("list") && options.serials)
        return listCameras(options);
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
    const bool writes = name == QLatin1String("flash") || name == QLatin1String("restore");
    closeInterruptedRuns(writes);

    if (writes && !options.yes && !hasControllingTerminal()) {
        // Decided before the SDK starts: with nobody to answer, the update would either hang on
        // its question or run without consent.
        return usageError(QStringLiteral(
            "%1 asks before it writes to the flash, and there is no terminal to ask on: give "
            "--yes to go ahead without asking.").arg(name));
    }

    if (name == QLatin1String("list"))
        return listCameras(options);
    if (name == QLatin1String("check"))
        return checkFirmwareFile(positional.at(0), options);
    if (name == QLatin1String("flash"))
        return flashFirmware(positional.at(0), options);
    if (name == QLatin1String("restore"))
        return restoreBackup(positional.at(0), options);
    if (name == QLatin1String("verify"))
        return verifyFirmware(positional.value(0), options);
    if (name == QLatin1String("backup"))
        return backupFlash(options);
    if (name == QLatin1String("info"))
        return showCameraInfo(options);
    if (name == QLatin1String("twin"))
        return saveTwin(options);
    if (name == QLatin1String("status"))
        return showStatus(options);
    if (name == QLatin1String("report"))
        return writeSupportReport(options);
    return showHistory(options);
}

} // namespace
