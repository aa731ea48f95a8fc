// SPDX-License-Identifier: GPL-3.0-or-later
// The terminal program's command table against what it is described by outside the program: the
// man page's list of commands and the bash and zsh completions. The help is made from the table
// itself; these three are written by hand, so each must name every command with its usage, and
// each completion offer exactly the options the table gives a command (short and long names,
// --verbose and --log, and --json where the command takes it).

#include "commandtable.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

#include <vector>

using namespace cli;

namespace {

QString readText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// A roff line as the reader sees it: the macro's words joined (.BR alternates fonts without
// spaces), quotes, font changes and escaped dashes taken away.
QString renderRoff(const QString& line)
{
    QString text = line;
    const bool joined = text.startsWith(QLatin1String(".BR ")) || text.startsWith(QLatin1String(".B "))
                     || text.startsWith(QLatin1String(".IR ")) || text.startsWith(QLatin1String(".RB "));
    if (joined)
        text = text.section(QLatin1Char(' '), 1);
    QString out;
    bool quoted = false;
    for (const QChar c : text) {
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (c == QLatin1Char(' ') && !quoted && joined)
            continue;
        else
            out += c;
    }
    out.remove(QRegularExpression(QStringLiteral("\\\\f[BIRP]")));
    out.replace(QStringLiteral("\\-"), QStringLiteral("-"));
    return out.simplified();
}

// The usage lines the man page's COMMANDS section gives, one per entry.
QStringList manUsages(const QString& page)
{
    QStringList usages;
    const QStringList lines = page.split(QLatin1Char('\n'));
    bool inCommands = false;
    for (int i = 0; i < lines.size(); ++i) {
        if (lines.at(i).startsWith(QLatin1String(".SH ")))
            inCommands = lines.at(i) == QLatin1String(".SH COMMANDS");
        else if (inCommands && lines.at(i) == QLatin1String(".TP") && i + 1 < lines.size())
            usages.append(renderRoff(lines.at(i + 1)));
    }
    return usages;
}

// Every option name written in `text`: --long and -x, leaving out zsh's lists of the options
// that one excludes ('(--json)--serials[...]').
QSet<QString> optionNames(QString text)
{
    static const QRegularExpression excluded(QStringLiteral("'\\([^)]*\\)"));
    text.replace(excluded, QStringLiteral("'"));
    QSet<QString> names;
    static const QRegularExpression option(
        QStringLiteral("(?<![\\w-])(--[a-z][a-z-]*|-[a-z])(?![\\w-])"));
    auto it = option.globalMatch(text);
    while (it.hasNext())
        names.insert(it.next().captured(1));
    return names;
}

QString sorted(const QSet<QString>& names)
{
    QStringList list = names.values();
    list.sort();
    return list.join(QLatin1Char(' '));
}

// What the table says a command's completion offers: every option it takes, by each of its
// names, and the options every command takes.
QSet<QString> expectedOptions(const Command& command)
{
    QSet<QString> names;
    for (const Option option : command.options()) {
        names.insert(longName(option));
        if (!spec(option).shortName.isEmpty())
            names.insert(spec(option).shortName);
    }
    return names;
}

// The options that take a value, by each of their names.
QSet<QString> valueOptions()
{
    QSet<QString> names;
    for (const OptionSpec& o : optionSpecs()) {
        if (o.value.isEmpty())
            continue;
        names.insert(QStringLiteral("--") + o.name);
        if (!o.shortName.isEmpty())
            names.insert(o.shortName);
    }
    return names;
}

// The words of a shell array `name=(...)`: written on one line (bash), or one quoted
// 'word:description' a line (zsh), of which the word.
QStringList arrayWords(const QString& text, const QString& name)
{
    const int start = text.indexOf(name + QStringLiteral("=("));
    if (start < 0)
        return {};
    const int end = text.indexOf(QLatin1Char(')'), start);
    const QString inside = text.mid(start + name.size() + 2, end - start - name.size() - 2);
    QStringList words;
    for (const QString& line : inside.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QLatin1Char('\'')))
            words.append(trimmed.mid(1).section(QLatin1Char(':'), 0, 0));
        else
            words.append(trimmed.split(QLatin1Char(' '), Qt::SkipEmptyParts));
    }
    return words;
}

// The branches of the first `case` after `marker`: each command a branch names, with the text of
// the branch up to its ';;'.
QMap<QString, QString> caseBranches(const QString& text, const QString& marker)
{
    QMap<QString, QString> branches;
    const int start = text.indexOf(marker);
    if (start < 0)
        return branches;
    const int end = text.indexOf(QStringLiteral("esac"), start);
    const QString body = text.mid(start + marker.size(), end - start - marker.size());
    static const QRegularExpression branch(
        QStringLiteral("^\\s*([a-z|]+)\\)(.*?);;"),
        QRegularExpression::MultilineOption | QRegularExpression::DotMatchesEverythingOption);
    auto it = branch.globalMatch(body);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        for (const QString& name : match.captured(1).split(QLatin1Char('|')))
            branches.insert(name, match.captured(2));
    }
    return branches;
}

// Where the table and its three descriptions disagree, one line each; none when they agree.
QStringList disagreements(const std::vector<Command>& table, const QString& page,
                          const QString& bash, const QString& zsh)
{
    QStringList found;
    QStringList names;
    for (const Command& command : table)
        names.append(command.name);

    // The man page: one entry per usage line of the help, and nothing else.
    QStringList expectedUsages;
    for (const Command& command : table) {
        for (const QString& usage :
             command.usage.split(QStringLiteral("\n       vozavi-cli "))) {
            expectedUsages.append(usage.startsWith(command.name + QLatin1Char(' '))
                                      ? usage
                                      : command.name + QLatin1Char(' ') + usage);
        }
    }
    const QStringList onPage = manUsages(page);
    for (const QString& usage : qAsConst(expectedUsages)) {
        if (!onPage.contains(usage))
            found.append(QStringLiteral("man page: no entry '%1'").arg(usage));
    }
    for (const QString& usage : onPage) {
        if (!expectedUsages.contains(usage))
            found.append(QStringLiteral("man page: entry '%1' is not in the table").arg(usage));
    }

    // The completions: the same commands.
    const QStringList bashCommands = arrayWords(bash, QStringLiteral("local -a commands"));
    const QStringList zshCommands = arrayWords(zsh, QStringLiteral("commands"));
    if (bashCommands != names)
        found.append(QStringLiteral("bash: commands '%1'").arg(bashCommands.join(QLatin1Char(' '))));
    if (zshCommands != names)
        found.append(QStringLiteral("zsh: commands '%1'").arg(zshCommands.join(QLatin1Char(' '))));

    // Each command's options; zsh's $camera stands for the options that choose a camera.
    const QMap<QString, QString> bashOptions =
        caseBranches(bash, QStringLiteral("_vozavi_cli_options()"));
    const QMap<QString, QString> zshOptions =
        caseBranches(zsh, QStringLiteral("case $command in"));
    // The option lists zsh gives names to: $camera (choosing a camera) and $common.
    const auto zshList = [&zsh](const QString& name) {
        const int start = zsh.indexOf(QStringLiteral("\n    ") + name + QStringLiteral("=("));
        return start < 0 ? QSet<QString>()
                         : optionNames(zsh.mid(start, zsh.indexOf(QStringLiteral("\n    )"), start)
                                                          - start));
    };
    const QSet<QString> zshCamera = zshList(QStringLiteral("camera"));
    const QSet<QString> zshCommon = zshList(QStringLiteral("common"));
    for (const Command& command : table) {
        if (command.name == QLatin1String("help"))
            continue;   // completes command names, as both completions do for it
        const QSet<QString> expected = expectedOptions(command);
        const QSet<QString> inBash = optionNames(bashOptions.value(command.name));
        if (inBash != expected)
            found.append(QStringLiteral("bash: %1 offers '%2', the table gives '%3'")
                             .arg(command.name, sorted(inBash), sorted(expected)));
        const QString branch = zshOptions.value(command.name);
        QSet<QString> inZsh = optionNames(branch);
        if (branch.contains(QLatin1String("$camera")))
            inZsh.unite(zshCamera);
        if (branch.contains(QLatin1String("$common")))
            inZsh.unite(zshCommon);
        if (inZsh != expected)
            found.append(QStringLiteral("zsh: %1 offers '%2', the table gives '%3'")
                             .arg(command.name, sorted(inZsh), sorted(expected)));
    }

    // The options whose value follows them are skipped when both completions look for the
    // command's name.
    static const QRegularExpression skipped(
        QStringLiteral("^\\s*(--camera\\|[^)]*)\\)"), QRegularExpression::MultilineOption);
    for (const auto& [shell, text] : {std::pair<QString, QString>(QStringLiteral("bash"), bash),
                                      std::pair<QString, QString>(QStringLiteral("zsh"), zsh)}) {
        const QSet<QString> inShell = optionNames(skipped.match(text).captured(1));
        if (inShell != valueOptions())
            found.append(QStringLiteral("%1: skips the values of '%2', the table's are '%3'")
                             .arg(shell, sorted(inShell), sorted(valueOptions())));
    }
    return found;
}

// The text with `from` replaced by `to`, failing the test when `from` is not there: a planted
// disagreement that misses its mark would prove nothing.
QString plant(const QString& text, const QString& from, const QString& to)
{
    if (!text.contains(from))
        qFatal("planted change misses: %s", qPrintable(from));
    QString changed = text;
    changed.replace(changed.indexOf(from), from.size(), to);
    return changed;
}

}   // namespace

class TestCliCommandTable : public QObject {
    Q_OBJECT

private slots:
    void descriptionsAgree_data();
    void descriptionsAgree();
    void entriesComplete();
};

void TestCliCommandTable::descriptionsAgree_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("bash");
    QTest::addColumn<QString>("zsh");
    QTest::addColumn<bool>("extraCommand");   // a command in the table that nothing describes
    QTest::addColumn<QString>("named");       // empty: they agree; else what a line names

    const QString dir = QStringLiteral(VOZAVI_CLI_DIR);
    const QString page = readText(dir + QStringLiteral("/vozavi-cli.1"));
    const QString bash = readText(dir + QStringLiteral("/completion/vozavi-cli.bash"));
    const QString zsh = readText(dir + QStringLiteral("/completion/_vozavi-cli"));
    QVERIFY(!page.isEmpty() && !bash.isEmpty() && !zsh.isEmpty());

    QTest::newRow("as shipped") << page << bash << zsh << false << QString();
    QTest::newRow("a command the descriptions lack")
        << page << bash << zsh << true << QStringLiteral("align");
    QTest::newRow("man page without an entry")
        << plant(page, QStringLiteral(".TP\n.BR report "), QStringLiteral(".PP\n.BR report "))
        << bash << zsh << false << QStringLiteral("report [--output FILE] [--json]");
    QTest::newRow("man page with another usage")
        << plant(page, QStringLiteral("\\-\\-serials ]"), QStringLiteral("\\-\\-serial ]")) << bash
        << zsh << false << QStringLiteral("list [--json | --serial]");
    QTest::newRow("bash offers an option the command does not take")
        << page
        << plant(bash, QStringLiteral("report) echo \""), QStringLiteral("report) echo \"--force "))
        << zsh << false << QStringLiteral("bash: report");
    QTest::newRow("zsh lacks --json")
        << page << bash
        << plant(zsh, QStringLiteral("'(--serials)--json[one JSON document]' "), QString())
        << false << QStringLiteral("zsh: list");
    QTest::newRow("bash lacks a command")
        << page << plant(bash, QStringLiteral(" twin status"), QStringLiteral(" status")) << zsh
        << false << QStringLiteral("bash: commands");
    QTest::newRow("zsh does not skip --log's value")
        << page << bash
        << plant(zsh, QStringLiteral("|--log)"), QStringLiteral(")")) << false
        << QStringLiteral("zsh: skips");
}

void TestCliCommandTable::descriptionsAgree()
{
    QFETCH(QString, page);
    QFETCH(QString, bash);
    QFETCH(QString, zsh);
    QFETCH(bool, extraCommand);
    QFETCH(QString, named);

    std::vector<Command> table = commands();
    if (extraCommand) {
        Command added = table.front();
        added.name = QStringLiteral("align");
        table.push_back(added);
    }
    const QStringList found = disagreements(table, page, bash, zsh);
    if (named.isEmpty()) {
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
    } else {
        QVERIFY2(!found.isEmpty() && found.join(QLatin1Char('\n')).contains(named),
                 qPrintable(found.join(QLatin1Char('\n'))));
    }
}

// Every entry runs something, and its usage names only options it takes.
void TestCliCommandTable::entriesComplete()
{
    QStringList names;
    for (const Command& command : commands()) {
        QVERIFY2(command.run != nullptr, qPrintable(command.name));
        QVERIFY2(!names.contains(command.name), qPrintable(command.name));
        names.append(command.name);
        QVERIFY2(!command.summary.isEmpty() && !command.examples.isEmpty(),
                 qPrintable(command.name));
        QSet<QString> taken;
        for (const Option option : command.options()) {
            taken.insert(longName(option));
            taken.insert(spec(option).shortName);
        }
        for (const QString& used : optionNames(command.usage))
            QVERIFY2(taken.contains(used), qPrintable(command.name + QLatin1Char(' ') + used));
    }
}

QTEST_GUILESS_MAIN(TestCliCommandTable)
#include "tst_clicommandtable.moc"
