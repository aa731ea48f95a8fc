// SPDX-License-Identifier: GPL-3.0-or-later
#include "commandtable.h"

namespace cli {

// The options every command but help accepts. They are added by Command::options, not written into
// each command's allowed list, so commandHelp does not list them; globalHelp describes them once
// for all.
const QList<Option> Everywhere{Verbose, Log};


// Built once, on the first call, as a function-local static, and kept for the life of the program,
// so the references spec returns stay valid.
const std::vector<OptionSpec>& optionSpecs()
{
    // spec indexes this vector by the Option's numeric value, so the entries must follow the
    // enumerators' order exactly; a moved entry makes spec return another option's names and help,
    // and a missing one at the end makes at() throw. Each entry gives the option, its long name
    // without the dashes, a short form such as -y, the placeholder for a value (empty for a flag)
    // and its help line.
    static const std::vector<OptionSpec> all{
        {Json, QStringLiteral("json"), {}, {}, QStringLiteral("print one JSON document on standard output and nothing else there")},
        {Camera, QStringLiteral("camera"), {}, QStringLiteral("SERIAL"), QStringLiteral("the camera with exactly this serial number")},
        {Usb, QStringLiteral("usb"), {}, {}, QStringLiteral("only a camera on USB")},
        {Network, QStringLiteral("network"), {}, {}, QStringLiteral("only a camera on the network")},
        {Yes, QStringLiteral("yes"), QStringLiteral("-y"), {}, QStringLiteral("do not ask before writing to the flash; needed without a terminal")},
        {Output, QStringLiteral("output"), {}, QStringLiteral("FILE"), QStringLiteral("the file to write; - for standard output")},
        {Quiet, QStringLiteral("quiet"), {}, {}, QStringLiteral("print only errors and the final result")},
        {Force, QStringLiteral("force"), {}, {}, QStringLiteral("replace existing output files")},
        {Image, QStringLiteral("image"), {}, QStringLiteral("BACKUP"), QStringLiteral("compare the camera with a backup made by 'backup'")},
        {Count, QStringLiteral("count"), QStringLiteral("-n"), QStringLiteral("N"),
         QStringLiteral("only the newest N runs")},
        {Region, QStringLiteral("region"), {}, {}, QStringLiteral("also what the camera boots (one read of its update region)")},
        {Flash, QStringLiteral("flash"), {}, QStringLiteral("PART"), QStringLiteral("what of the flash the twin holds: none (default), region or all")},
        {Help, QStringLiteral("help"), QStringLiteral("-h"), {}, QStringLiteral("show the help and do nothing else")},
        {Version, QStringLiteral("version"), {}, {}, QStringLiteral("show the program's version and do nothing else")},
        {Verbose, QStringLiteral("verbose"), {}, {}, QStringLiteral("also print each step of the program on standard error")},
        {Log, QStringLiteral("log"), {}, QStringLiteral("FILE"), QStringLiteral("append a timestamped log of the steps and SDK calls to FILE, with the "
                                                                                "SDK's own logging on")},
        {Serials, QStringLiteral("serials"), {}, {}, QStringLiteral("only the serial numbers, each ended by a NUL byte (shell completion)")},
        {Foreign, QStringLiteral("foreign"), {}, {}, QStringLiteral("restore a backup this program's history does not hold for the camera "
                                                                    "(data of unknown origin)")},
    };
    return all;
}

const OptionSpec& spec(Option option)
{
    // at() is bounds-checked: an Option value beyond the table throws std::out_of_range instead of
    // reading past the vector.
    return optionSpecs().at(static_cast<std::size_t>(option));
}

QString longName(Option option)
{
    // E.g. Count gives "--count"; the short form "-n" is kept apart and added by commandHelp.
    return QStringLiteral("--") + spec(option).name;
}


namespace {

// The options that choose a camera: --camera by exact serial number, and --usb or --network when
// the same serial is found on both. They open the allowed list of every command that works on one
// camera.
const QList<Option> Choose{Camera, Usb, Network};

}   // namespace

// The commands, in the order the help lists them. Adding a command takes three things:
//  1. an entry here: its name, arguments, options, usage, help texts and examples, whether it
//     holds the camera's lock and asks before writing, and its handler;
//  2. the handler, declared in commands.h, in a file of its own in commands/ (or beside its
//     family there), listed in CMakeLists.txt;
//  3. its documentation: an entry in the man page's COMMANDS section (vozavi-cli.1) and a branch
//     in each shell completion (completion/), which the clicommandtable test holds to this table.
const std::vector<Command>& commands()
{
    // The table is built once, like optionSpecs; its order is the order of globalHelp and of
    // commandNames. findCommand returns the first entry with a name, so names must be unique. The
    // boolean after the camera use is true only for flash and restore, the two commands that run
    // an update. history and help use no camera (None); twin alone has FlashWhenSaved, matching
    // its --flash choice of none, region or all. help's entry has empty details, so commandHelp
    // prints no detail block for it.
    static const std::vector<Command> all{
        {QStringLiteral("list"), {}, {Json, Serials}, {}, QStringLiteral("[--json | --serials]"), QStringLiteral("cameras found on USB, then on the network"), QStringLiteral("One line per camera in aligned columns: connection, index, serial number,\n"
                                                                                                                                                                              "model code, firmware revision, and 'unavailable' for a camera that says\n"
                                                                                                                                                                              "so. Spaces in a serial number are shown as \\x20. --json is the stable\n"
                                                                                                                                                                              "interface for scripts. With --serials only the serial numbers as the\n"
                                                                                                                                                                              "cameras give them, each ended by a NUL byte, asking the cameras nothing\n"
                                                                                                                                                                              "more: what the shell completions read."),
         {QStringLiteral("vozavi-cli list"), QStringLiteral("vozavi-cli list --json")},
         CameraUse::Settings,
         false,
         listCameras},
        {QStringLiteral("info"), {}, Choose + QList<Option>{Region, Json}, {}, QStringLiteral("--camera SERIAL [--usb|--network] [--region] [--json]"), QStringLiteral("everything the window shows for a camera and its sensors"), QStringLiteral("Everything the camera panel and the sensor tabs show for the camera,\n"
                                                                                                                                                                                                                                                   "never the Wi-Fi passphrase. The serial number may also be given as the\n"
                                                                                                                                                                                                                                                   "only argument: vozavi-cli info SERIAL."),
         {QStringLiteral("vozavi-cli info --camera QL-20417 --region"), QStringLiteral("vozavi-cli info --camera GX-30112 --network --json")},
         CameraUse::Settings,
         false,
         showCameraInfo},
        {QStringLiteral("check"), {QStringLiteral("FILE")}, Choose + QList<Option>{Json}, {Camera}, QStringLiteral("FILE --camera SERIAL [--json]"), QStringLiteral("every check of FILE the update makes; writes nothing"), QStringLiteral("Makes every check of FILE that an update makes before it touches the\n"
                                                                                                                                                                                                                                            "flash, for that camera's model. FILE may also be a backup: it is then\n"
                                                                                                                                                                                                                                            "checked as restore checks it. Writes nothing."),
         {QStringLiteral("vozavi-cli check quorl-model0.bit --camera QL-20417"), QStringLiteral("vozavi-cli check ql-20417.vzb --camera QL-20417")},
         CameraUse::Settings,
         false,
         checkFirmwareFile},
        {QStringLiteral("flash"), {QStringLiteral("FILE")}, Choose + QList<Option>{Yes, Quiet, Json}, {Camera}, QStringLiteral("FILE --camera SERIAL [--yes] [--quiet] [--json]"), QStringLiteral("the whole firmware update; asks first unless --yes is given"), QStringLiteral("Updates the camera's FPGA firmware with FILE: every check, then the\n"
                                                                                                                                                                                                                                                                                 "question on the terminal, then unlock, invalidate the old image, erase,\n"
                                                                                                                                                                                                                                                                                 "write, read back, write the synchronisation word last and restore the\n"
                                                                                                                                                                                                                                                                                 "protection. Ctrl+C stops it at the next safe point."),
         {QStringLiteral("vozavi-cli flash quorl-model0.bit --camera QL-20417"), QStringLiteral("vozavi-cli flash quorl-model0.bit --camera QL-20417 --yes --json")},
         CameraUse::Flash,
         true,
         flashFirmware},
        {QStringLiteral("verify"), {QStringLiteral("FILE")}, Choose + QList<Option>{Image, Quiet, Json}, {Camera}, QStringLiteral("FILE --camera SERIAL [--json]\n"
                                                                                                                                  "       vozavi-cli verify --image BACKUP --camera SERIAL [--json]"),
         QStringLiteral("whether the camera holds FILE or a backup; writes nothing"),
         QStringLiteral("Whether the camera's update region holds FILE as an update leaves it,\n"
                        "or with --image the whole region a backup saved. Names the first\n"
                        "differing flash address. Writes nothing."),
         {QStringLiteral("vozavi-cli verify quorl-model0.bit --camera QL-20417"), QStringLiteral("vozavi-cli verify --image ql-20417.vzb --camera QL-20417")},
         CameraUse::Flash,
         false,
         verifyFirmware},
        {QStringLiteral("backup"), {}, Choose + QList<Option>{Output, Force, Quiet, Json}, {Camera, Output}, QStringLiteral("--camera SERIAL --output FILE|- [--force] [--json]"), QStringLiteral("saves the camera's update region with a describing header"), QStringLiteral("Saves the camera's whole update region to FILE (or standard output\n"
                                                                                                                                                                                                                                                                               "with -), behind a header naming the camera, its model, the region and\n"
                                                                                                                                                                                                                                                                               "the SHA-256 of the data. An existing FILE is kept unless --force is\n"
                                                                                                                                                                                                                                                                               "given. Writes nothing to the camera."),
         {QStringLiteral("vozavi-cli backup --camera QL-20417 --output ql-20417.vzb")},
         CameraUse::Flash,
         false,
         backupFlash},
        {QStringLiteral("restore"), {QStringLiteral("BACKUP")}, Choose + QList<Option>{Yes, Foreign, Quiet, Json}, {Camera}, QStringLiteral("BACKUP --camera SERIAL [--yes] [--foreign] [--quiet] [--json]"), QStringLiteral("writes a backup back through the same update as flash"), QStringLiteral("Writes the image a backup saved back into the camera, through the same\n"
                                                                                                                                                                                                                                                                                                      "update as flash: the same question, checks and order. A backup whose\n"
                                                                                                                                                                                                                                                                                                      "data does not match its SHA-256, one cut short and one of another model\n"
                                                                                                                                                                                                                                                                                                      "are refused before the question. So is a backup that the history does\n"
                                                                                                                                                                                                                                                                                                      "not hold as taken from this camera by 'backup', unless --foreign is\n"
                                                                                                                                                                                                                                                                                                      "given; the question then says that the data's origin is unknown."),
         {QStringLiteral("vozavi-cli restore ql-20417.vzb --camera QL-20417")},
         CameraUse::Flash,
         true,
         restoreBackup},
        {QStringLiteral("twin"), {}, Choose + QList<Option>{Output, Flash, Force, Json}, {Camera, Output}, QStringLiteral("--camera SERIAL --output FILE [--flash none|region|all] [--force] "
                                                                                                                          "[--json]"),
         QStringLiteral("saves the camera as a simulator scenario (a camera twin)"),
         QStringLiteral("Saves the camera as a simulator scenario that KVSIM_SCENARIO replays;\n"
                        "--flash also saves the update region or the whole flash beside it.\n"
                        "Existing files are kept unless --force is given."),
         {QStringLiteral("vozavi-cli twin --camera QL-20417 --output ql-20417.json"), QStringLiteral("vozavi-cli twin --camera QL-20417 --output ql.json --flash region")},
         CameraUse::FlashWhenSaved,
         false,
         saveTwin},
        {QStringLiteral("status"), {}, Choose + QList<Option>{Json}, {Camera}, QStringLiteral("--camera SERIAL [--usb|--network] [--json]"), QStringLiteral("the flash protection, what the camera boots and its last update"), QStringLiteral("Whether the flash protection is on (off means that an earlier update did\n"
                                                                                                                                                                                                                                               "not finish), what the camera boots, its last update and whether that\n"
                                                                                                                                                                                                                                               "update's file (or the image a restored backup held) still matches the\n"
                                                                                                                                                                                                                                               "camera. Exits 0 when the protection is on and the camera boots an\n"
                                                                                                                                                                                                                                               "image or its factory firmware as shipped, 7 when it needs attention."),
         {QStringLiteral("vozavi-cli status --camera QL-20417"), QStringLiteral("vozavi-cli status --camera QL-20417 --json")},
         CameraUse::Flash,
         false,
         showStatus},
        {QStringLiteral("report"), {}, {Output, Json}, {}, QStringLiteral("[--output FILE] [--json]"), QStringLiteral("the support report of the window's Help menu"), QStringLiteral("The support report, on standard output or into FILE. Written also when\n"
                                                                                                                                                                                      "the camera SDK does not start (exit code 4)."),
         {QStringLiteral("vozavi-cli report --output support.txt")},
         CameraUse::Settings,
         false,
         writeSupportReport},
        {QStringLiteral("history"), {}, {Camera, Count, Json}, {}, QStringLiteral("[--camera SERIAL] [-n N] [--json]"), QStringLiteral("the firmware update history, newest last"), QStringLiteral("The firmware runs of the window and of vozavi-cli, newest last; with\n"
                                                                                                                                                                                                   "--camera only that camera's, with -n only the newest N."),
         {QStringLiteral("vozavi-cli history --camera QL-20417 -n 3")},
         CameraUse::None,
         false,
         showHistory},
        {QStringLiteral("help"), {}, {}, {}, QStringLiteral("[COMMAND]"), QStringLiteral("the help, or a command's usage, options and examples"), QString(), {QStringLiteral("vozavi-cli help flash")}, CameraUse::None, false, showHelp},
    };
    return all;
}

// A linear, exact and case-sensitive match over the table, e.g. "Flash" or "flas" gives nullptr;
// callers must check for it before using the result.
const Command* findCommand(const QString& name)
{
    // Returns a pointer into the static table, valid for the rest of the program.
    for (const Command& command : commands()) {
        if (command.name == name)
            return &command;
    }
    // No command has that name.
    return nullptr;
}

// Names in table order, so help comes last.
QStringList commandNames()
{
    QStringList names;
    for (const Command& command : commands())
        names.append(command.name);
    return names;
}

// Plain text only: the numbers handlers return are defined elsewhere, and nothing here derives
// this text from them, so both must be changed together. The 128+N examples follow from the signal
// numbers: SIGINT 2 gives 130, SIGTERM 15 gives 143, SIGHUP 1 gives 129.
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

// The help without a command: the introduction, one line per command from the table, the global
// options and the exit codes.
QString globalHelp()
{
    QString text = QStringLiteral(
        "Usage: vozavi-cli COMMAND [ARGUMENTS] [OPTIONS]\n"
        "\n"
        "Finds VA Vozavi cameras on USB and on the network, checks firmware files and updates a\n"
        "camera's FPGA firmware with the same safety rules as the window.\n"
        "\n"
        "Commands:\n");
    // arg(name, -10) pads the name with spaces on the right to 10 characters, e.g. "list" is
    // followed by six spaces and then its summary. The longest names now, restore and history,
    // have 7 characters; a name of 10 or more would run straight into its summary. The second arg
    // fills %2, the lowest placeholder left.
    for (const Command& command : commands())
        text += QStringLiteral("  %1%2\n").arg(command.name, -10).arg(command.summary);
    // These global options are written by hand, not taken from optionSpecs, so a changed name or
    // help line there must be changed here too.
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
    // The exit codes always close the global help.
    return text + ExitCodes;
}

QString commandHelp(const Command& command)
{
    // The three values are substituted in one call, so a % sequence inside the usage or the
    // summary is not replaced again.
    QString text = QStringLiteral("Usage: vozavi-cli %1 %2\n\n%3\n")
                       .arg(command.name, command.usage, command.summary);
    // Skipped for a command with empty details, such as help.
    if (!command.details.isEmpty())
        text += QLatin1Char('\n') + command.details + QLatin1Char('\n');
    // A copy of the allowed options with Help added; the Everywhere options are accepted but not
    // listed here.
    QList<Option> options = command.allowed;
    options.append(Help);
    text += QStringLiteral("\nOptions:\n");
    for (const Option option : options) {
        const OptionSpec& o = spec(option);
        // E.g. Yes gives "-y, --yes", Output gives "--output FILE" and Count gives "-n, --count
        // N".
        QString names = o.shortName.isEmpty() ? longName(option)
                                              : o.shortName + QStringLiteral(", ") + longName(option);
        if (!o.value.isEmpty())
            names += QLatin1Char(' ') + o.value;
        // The names are padded to 18 characters; the longest now, "--camera SERIAL", has 15, so
        // the help lines start in one column. A longer name would touch its help text.
        text += QStringLiteral("  %1%2\n").arg(names, -18).arg(o.help);
    }
    text += QStringLiteral("\nExamples:\n");
    // Each command in the table has at least one example, so this block is never empty.
    for (const QString& example : command.examples)
        text += QStringLiteral("  ") + example + QLatin1Char('\n');
    return text;
}

QList<Option> Command::options() const
{
    // help alone takes no --verbose or --log: its options are exactly its allowed list, which is
    // empty. Every other command gets its allowed options plus Everywhere, e.g. list accepts
    // --json, --serials, --verbose and --log.
    return name == QLatin1String("help") ? allowed : allowed + Everywhere;
}

}   // namespace cli
