// SPDX-License-Identifier: GPL-3.0-or-later
// The about box: its text (version, notes and the two licences cut where they must be), the
// System Status table read from a Wine prefix holding real PE files (outside Windows, the loaded
// SDK library in its place), and Copy to Clipboard.

#include "abouttext.h"
#include "buildconfig.h"
#include "dlgabout.h"
#include "diagnostics/statustext.h"
#include "tableedit.h"

#include <QtTest>
#include <QtWidgets>

#include <memory>

// Registers the vector type with Qt's meta-type system, which QTest::addColumn and QFETCH need in
// order to carry a whole list of status rows through a data column.
Q_DECLARE_METATYPE(std::vector<StatusRow>)

namespace {

// The nine files as a Wine prefix might hold them: where they lie under drive_c (with letter
// cases other than the dialog asks for), which fixture stands in for them (none: not there) and
// what the table must show.
struct InstalledFile {
    // The file name as the dialog lists it in the Filename column; row order in kInstalled must
    // match the table's row order, which nothingInstalled checks index by index.
    const char* name;
    // Path below drive_c, deliberately in other letter cases than name, so the Version cell is
    // right only if the dialog finds the file regardless of case; nullptr means no file is
    // created.
    const char* hostPath;
    // File name under the fixtures' pe directory that initTestCase copies to hostPath; nullptr
    // only together with a null hostPath.
    const char* fixture;
    // Expected Version cell once the prefix is populated; a fixture that yields no usable version
    // shows "Not Installed", just like an absent file.
    const char* shown;
};

// The populated prefix built from these entries is used only by the tests that set WINEPREFIX to
// prefix_; every other test sees the empty prefix set by init.
const InstalledFile kInstalled[] = {
    {"kvapi.dll", "windows/system32/KVAPI.dll", "version-x64.dll", "10.0.19041.1"},
    {"KVAPIWrapper.dll", "windows/system32/kvapiwrapper.DLL", "noversion-x64.dll", "Not Installed"},
    {"ASCOM.RUVavidav.Camera.dll",
     "program files (x86)/common files/ascom/CAMERA/ASCOM.RUVavidav.Camera.dll",
     "languages-de-en-x86.dll", "4.9.0.9"},
    {"ASCOM.RUVavidav.CameraExt.dll",
     "program files (x86)/common files/ascom/CAMERA/ascom.ruvavidav.cameraext.dll",
     "languages-neutral-x64.dll", "1.0.0.0"},
    {"ASCOM.RUVavidav.FilterWheel.dll",
     "program files (x86)/common files/ascom/filterwheel/ASCOM.RUVAVIDAV.FILTERWHEEL.DLL",
     "languages-de-fr-x64.dll", "7.0.0.7"},
    {"ftd2xx.dll", "windows/system32/FTD2XX.DLL", "zero-x64.dll", "0.0.0.0"},
    {"ftd3xx.dll", nullptr, nullptr, "Not Installed"},
    {"wpcap.dll", "windows/system32/NPCAP/WPCAP.dll", "version-x86.dll", "65535.65534.256.1"},
    {"packet.dll", "windows/system32/NPCAP/Packet.dll", "noresources-x86.dll", "Not Installed"},
};

// Expected clipboard text for the empty prefix: rows joined by CRLF with no line break after the
// last, and every version starting at the same column, set by the longest name.
const char kNothingInstalledText[] =
    "kvapi.dll ......................... Not Installed\r\n"
    "KVAPIWrapper.dll .................. Not Installed\r\n"
    "ASCOM.RUVavidav.Camera.dll ........ Not Installed\r\n"
    "ASCOM.RUVavidav.CameraExt.dll ..... Not Installed\r\n"
    "ASCOM.RUVavidav.FilterWheel.dll ... Not Installed\r\n"
    "ftd2xx.dll ........................ Not Installed\r\n"
    "ftd3xx.dll ........................ Not Installed\r\n"
    "wpcap.dll ......................... Not Installed\r\n"
    "packet.dll ........................ Not Installed";

// Same layout as the text above, with the versions from kInstalled's shown column; the dot runs do
// not change because the column depends only on the names.
const char kInstalledText[] =
    "kvapi.dll ......................... 10.0.19041.1\r\n"
    "KVAPIWrapper.dll .................. Not Installed\r\n"
    "ASCOM.RUVavidav.Camera.dll ........ 4.9.0.9\r\n"
    "ASCOM.RUVavidav.CameraExt.dll ..... 1.0.0.0\r\n"
    "ASCOM.RUVavidav.FilterWheel.dll ... 7.0.0.7\r\n"
    "ftd2xx.dll ........................ 0.0.0.0\r\n"
    "ftd3xx.dll ........................ Not Installed\r\n"
    "wpcap.dll ......................... 65535.65534.256.1\r\n"
    "packet.dll ........................ Not Installed";

// Builds a status row where a null pointer leaves that field unset, which the clipboard tests
// treat as a missing item; an empty string is still an item (see "empty texts are items too").
StatusRow row(const char* name, const char* version)
{
    StatusRow r;
    if (name)
        r.name = QString::fromUtf8(name);
    if (version)
        r.version = QString::fromUtf8(version);
    return r;
}

// Finds a child by object name and type and aborts the whole run with qFatal rather than returning
// null, so callers dereference the result without checking.
template <typename T>
T* child(const QWidget& parent, const char* name)
{
    T* found = parent.findChild<T*>(QLatin1String(name));
    if (!found)
        qFatal("no %s named %s", T::staticMetaObject.className(), name);
    return found;
}

// The full text shown in the dialog's read-only text box, licences included.
QString shownText(const DlgAbout& dialog)
{
    return child<QPlainTextEdit>(dialog, "plainTextEdit")->toPlainText();
}

// Seeds the clipboard with other text first, so a Copy that writes nothing, or writes only into
// another clipboard mode, shows up as the leftover text instead of passing.
QString clipboardAfterCopy(DlgAbout& dialog)
{
    QGuiApplication::clipboard()->setText(QStringLiteral("left over from before"));
    QTest::mouseClick(child<QPushButton>(dialog, "pushButton_copy"), Qt::LeftButton);
    return QGuiApplication::clipboard()->text(QClipboard::Clipboard);
}

// Strips every trailing whitespace character, newlines included; an empty or all-blank text
// becomes empty.
QString withoutTrailingSpace(QString text)
{
    while (!text.isEmpty() && text.back().isSpace())
        text.chop(1);
    return text;
}

// Reads one of Debian's shipped licence texts; an unreadable or absent file yields an empty
// string, which licencesAreTheDebianCopies turns into a skip.
QString systemLicence(const char* name)
{
    QFile file(QStringLiteral("/usr/share/common-licenses/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

}   // namespace

// Each dialog reads the status files in its constructor, so every test sets WINEPREFIX before
// building one; the fixture prefixes live for the whole run.
class TestDlgAbout : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void clipboardText_data();
    void clipboardText();
    void gplWithoutAppendix_data();
    void gplWithoutAppendix();

    void form();
    void formProperties_data();
    void formProperties();
    void layouts_data();
    void layouts();
    void versionSubstitution_data();
    void versionSubstitution();
    void shownTextHolds_data();
    void shownTextHolds();
    void licencesCutWhereRequired();
    void licencesAreTheDebianCopies();

    void nothingInstalled();
    void tableFromWinePrefix_data();
    void tableFromWinePrefix();
    void copyFromWinePrefix();
    void copySkipsIncompleteRows_data();
    void copySkipsIncompleteRows();
    void closeEndsExec();
    void statusCellsAreReadOnly();
    void statusTableOfThisSystem_data();
    void statusTableOfThisSystem();

private:
    // Prefix holding no drive_c at all; init points WINEPREFIX here before every test.
    QTemporaryDir emptyPrefix_;
    // Prefix filled once in initTestCase with the fixture PE files at kInstalled's host paths.
    QTemporaryDir prefix_;
    // Value of WINEPREFIX before the run, restored in cleanupTestCase.
    QByteArray savedWinePrefix_;
    // Kept apart from the saved value so that an unset variable is unset again afterwards, rather
    // than being set to an empty string.
    bool hadWinePrefix_ = false;
};

// Runs once before any test: checks that both temporary directories exist, records the caller's
// WINEPREFIX, and copies each fixture into place.
void TestDlgAbout::initTestCase()
{
    QVERIFY(emptyPrefix_.isValid());
    QVERIFY(prefix_.isValid());
    hadWinePrefix_ = qEnvironmentVariableIsSet("WINEPREFIX");
    savedWinePrefix_ = qgetenv("WINEPREFIX");

    for (const InstalledFile& file : kInstalled) {
        // An entry without a host path stands for a file that is not installed, so nothing is
        // copied.
        if (!file.hostPath)
            continue;
        const QString target = prefix_.path() + QStringLiteral("/drive_c/") + QLatin1String(file.hostPath);
        // Creates the whole directory chain, including the mixed-case directories, before copying.
        QVERIFY(QDir().mkpath(QFileInfo(target).path()));
        // VOZAVI_TEST_FIXTURES is joined to the literal at compile time; QFile::copy fails if the
        // target exists, which cannot happen in a fresh temporary directory.
        QVERIFY(QFile::copy(QStringLiteral(VOZAVI_TEST_FIXTURES "/pe/") + QLatin1String(file.fixture),
                            target));
    }
}

// Every dialog reads the nine files when it is built; unless a test says otherwise it finds a
// Windows drive with none of them, whatever the machine running the tests has installed.
void TestDlgAbout::init()
{
    // Qt Test calls init before every test function, so a test that points WINEPREFIX at prefix_
    // does not leak that into the next one.
    qputenv("WINEPREFIX", QFile::encodeName(emptyPrefix_.path()));
    // Reset here because versionSubstitution changes the application version for each of its rows.
    QCoreApplication::setApplicationVersion(QStringLiteral("2.7.1.0"));
}

// Puts the caller's environment back once all tests have run.
void TestDlgAbout::cleanupTestCase()
{
    if (hadWinePrefix_)
        qputenv("WINEPREFIX", savedWinePrefix_);
    else
        qunsetenv("WINEPREFIX");
}

void TestDlgAbout::clipboardText_data()
{
    QTest::addColumn<std::vector<StatusRow>>("rows");
    QTest::addColumn<QString>("expected");

    QTest::newRow("empty table") << std::vector<StatusRow>{} << "";
    QTest::newRow("one row: three dots at least")
        << std::vector<StatusRow>{row("kvapi.dll", "1.2.3.4")} << "kvapi.dll ... 1.2.3.4";
    QTest::newRow("one file at 0.0.0.0 among missing ones")
        << std::vector<StatusRow>{row("ftd2xx.dll", "0.0.0.0"), row("ftd3xx.dll", "Not Installed"),
                                  row("wpcap.dll", "Not Installed")}
        << "ftd2xx.dll ... 0.0.0.0\r\nftd3xx.dll ... Not Installed\r\nwpcap.dll .... Not Installed";
    // "much-longer-name.dll" has 20 characters, so the others pad to 20 + 1 + 3: "a.dll", a space
    // and 18 dots make 24, then a space and the version; the row itself is not copied.
    QTest::newRow("row without a version item is left out but sets the width")
        << std::vector<StatusRow>{row("a.dll", "1.0.0.0"), row("much-longer-name.dll", nullptr),
                                  row("b.dll", "2.0.0.0")}
        << "a.dll .................. 1.0.0.0\r\nb.dll .................. 2.0.0.0";
    // A row with no name item neither appears nor counts toward the width, so "a.dll" gets only
    // the minimum three dots.
    QTest::newRow("row without a name item is left out")
        << std::vector<StatusRow>{row(nullptr, "9.9.9.9"), row("a.dll", "1.0.0.0")}
        << "a.dll ... 1.0.0.0";
    QTest::newRow("no row has both items")
        << std::vector<StatusRow>{row("a.dll", nullptr), row(nullptr, "1.0.0.0")} << "";
    // The longest name is "ab" (2), so the empty name gets five dots (0 + 1 + 5 = 2 + 1 + 3), and
    // "ab" keeps its trailing space before the empty version.
    QTest::newRow("empty texts are items too")
        << std::vector<StatusRow>{row("", "1.0"), row("ab", "")} << " ..... 1.0\r\nab ... ";
}

// Calls the text builder directly, without a dialog, so the column rules are checked apart from
// the table.
void TestDlgAbout::clipboardText()
{
    QFETCH(std::vector<StatusRow>, rows);
    QFETCH(QString, expected);

    QCOMPARE(statusClipboardText(rows), expected);
}

// The cut keeps everything before the appendix title and drops the whitespace left at the end;
// with no title present, only trailing blank lines are removed.
void TestDlgAbout::gplWithoutAppendix_data()
{
    QTest::addColumn<QString>("gpl");
    QTest::addColumn<QString>("expected");

    QTest::newRow("appendix after the terms")
        << "TERMS\n\n  17. Last.\n\n                     END OF TERMS AND CONDITIONS\n\n"
           "            How to Apply These Terms to Your New Programs\n\n  If you develop...\n"
        << "TERMS\n\n  17. Last.\n\n                     END OF TERMS AND CONDITIONS";
    QTest::newRow("no appendix: trailing blank lines only")
        << "TERMS\n\nEND OF TERMS AND CONDITIONS\n\n\n"
        << "TERMS\n\nEND OF TERMS AND CONDITIONS";
    // A title at the very start leaves nothing before it, so the result is empty.
    QTest::newRow("appendix title on the first line") << "How to Apply These Terms to Your New Programs\nx"
                                                      << "";
}

void TestDlgAbout::gplWithoutAppendix()
{
    QFETCH(QString, gpl);
    QFETCH(QString, expected);

    // Qualified with :: so that the free function is called, not this test slot of the same name.
    QCOMPARE(::gplWithoutAppendix(gpl), expected);
}

// The third argument asks for the Windows file table on any platform, which is why nine rows are
// expected here even outside Windows.
void TestDlgAbout::form()
{
    DlgAbout dialog(nullptr, QString(), StatusTable::WindowsFiles);
    QCOMPARE(dialog.objectName(), QStringLiteral("DlgAbout"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("About VAVozavi"));
    QCOMPARE(dialog.size(), QSize(582, 563));

    // The logo comes from the program's resources: a missing resource leaves the label empty.
    const QLabel* logo = child<QLabel>(dialog, "label");
    // The 500x500 resource pixmap is shown in a label capped at 100x100; formProperties checks
    // scaledContents, which makes it fit.
    const QPixmap pixmap = logo->pixmap(Qt::ReturnByValue);
    QVERIFY(!pixmap.isNull());
    QCOMPARE(pixmap.size(), QSize(500, 500));
    QCOMPARE(logo->maximumSize(), QSize(100, 100));

    const QPlainTextEdit* text = child<QPlainTextEdit>(dialog, "plainTextEdit");
    QVERIFY(text->isReadOnly());
    QCOMPARE(text->frameShape(), QFrame::Box);

    const QTableWidget* table = child<QTableWidget>(dialog, "tableStatus");
    QCOMPARE(table->columnCount(), 2);
    QCOMPARE(table->rowCount(), 9);
    QCOMPARE(table->horizontalHeaderItem(0)->text(), QStringLiteral("Filename"));
    QCOMPARE(table->horizontalHeaderItem(1)->text(), QStringLiteral("Version"));
    QVERIFY(table->verticalHeader()->isHidden());
    QCOMPARE(table->horizontalHeader()->sectionResizeMode(0), QHeaderView::Stretch);
    QCOMPARE(table->horizontalHeader()->sectionResizeMode(1), QHeaderView::ResizeToContents);

    QCOMPARE(child<QLabel>(dialog, "label_2")->text(), QStringLiteral("System Status"));
    QCOMPARE(child<QPushButton>(dialog, "pushButton_copy")->text(), QStringLiteral("Copy to Clipboard"));
    QCOMPARE(child<QPushButton>(dialog, "pushButton")->text(), QStringLiteral("Close"));
}

// One data row per object and property, named after both, so a failure names the property that
// differs.
void TestDlgAbout::formProperties_data()
{
    QTest::addColumn<QString>("object");
    QTest::addColumn<QString>("property");
    QTest::addColumn<QVariant>("value");

    // Local helper that adds a named row; it hides the file-scope row() only inside this function.
    auto row = [](const char* object, const char* property, const QVariant& value) {
        QTest::addRow("%s %s", object, property)
            << QString::fromLatin1(object) << QString::fromLatin1(property) << value;
    };
    row("label", "sizePolicy", QSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum));
    row("label", "baseSize", QSize(500, 500));
    row("label", "scaledContents", true);
    // Enum-valued properties are written as plain ints, and formProperties converts the read value
    // to match.
    row("plainTextEdit", "frameShadow", int(QFrame::Plain));
    row("line", "frameShape", int(QFrame::HLine));
    row("line", "frameShadow", int(QFrame::Sunken));
}

void TestDlgAbout::formProperties()
{
    QFETCH(QString, object);
    QFETCH(QString, property);
    QFETCH(QVariant, value);

    DlgAbout dialog;
    QObject* found = dialog.findChild<QObject*>(object);
    QVERIFY2(found, qPrintable(object));
    QVariant actual = found->property(property.toLatin1().constData());
    // property() returns frame enums as their own enum types, which would not compare equal to an
    // int QVariant; converting only when the expected value is an int leaves sizes, booleans and
    // size policies compared as they are.
    if (value.userType() == QMetaType::Int && actual.userType() != QMetaType::Int)
        actual = actual.toInt();
    QCOMPARE(actual, value);
}

// Expected layout tree of the form: class, size constraint, items in order and the stretch factor
// of each.
void TestDlgAbout::layouts_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QString>("className");
    QTest::addColumn<int>("sizeConstraint");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QList<int>>("stretches");

    // Held as ints because the data column is int and layouts() compares int(sizeConstraint()).
    const int defaultConstraint = QLayout::SetDefaultConstraint;
    const int minimum = QLayout::SetMinimumSize;
    // Items by object name (a nested layout by its name too); a spacer by its size and the
    // direction in which it takes the room left over.
    QTest::newRow("horizontalLayout")
        << "horizontalLayout"
        << "QHBoxLayout" << defaultConstraint
        << QStringList{"verticalLayout_2", "verticalLayout"} << QList<int>{0, 0};
    QTest::newRow("verticalLayout_2")
        << "verticalLayout_2"
        << "QVBoxLayout" << defaultConstraint
        << QStringList{"label", "spacer 20x40 expanding vertically"} << QList<int>{0, 0};
    // The status table is the only stretching item in the right-hand column, so it takes any extra
    // height.
    QTest::newRow("verticalLayout")
        << "verticalLayout"
        << "QVBoxLayout" << minimum
        << QStringList{"plainTextEdit", "horizontalLayout_4", "tableStatus", "horizontalLayout_2"}
        << QList<int>{0, 0, 1, 0};
    QTest::newRow("horizontalLayout_4")
        << "horizontalLayout_4"
        << "QHBoxLayout" << minimum << QStringList{"label_2", "line"}
        << QList<int>{0, 1};
    QTest::newRow("horizontalLayout_2")
        << "horizontalLayout_2"
        << "QHBoxLayout" << defaultConstraint
        << QStringList{"spacer 40x20 expanding horizontally", "pushButton_copy", "pushButton"}
        << QList<int>{0, 0, 0};
}

// Builds a textual description of each item so that a single comparison reports the whole item
// list when it differs.
void TestDlgAbout::layouts()
{
    QFETCH(QString, layout);
    QFETCH(QString, className);
    QFETCH(int, sizeConstraint);
    QFETCH(QStringList, items);
    QFETCH(QList<int>, stretches);

    DlgAbout dialog;
    auto* box = dialog.findChild<QBoxLayout*>(layout);
    QVERIFY2(box, qPrintable(layout));
    QCOMPARE(QString::fromLatin1(box->metaObject()->className()), className);
    QCOMPARE(int(box->sizeConstraint()), sizeConstraint);
    // Only the outermost layout must be the one installed on the dialog itself.
    if (layout == QLatin1String("horizontalLayout"))
        QCOMPARE(dialog.layout(), box);
    QStringList names;
    QList<int> actualStretches;
    for (int i = 0; i < box->count(); ++i) {
        QLayoutItem* item = box->itemAt(i);
        if (QSpacerItem* spacer = item->spacerItem()) {
            // A spacer expanding both ways, or in neither, is reported as "both ways", which no
            // data row expects.
            const Qt::Orientations grows = spacer->expandingDirections();
            names << QStringLiteral("spacer %1x%2 expanding %3")
                         .arg(spacer->sizeHint().width())
                         .arg(spacer->sizeHint().height())
                         .arg(grows == Qt::Vertical     ? QStringLiteral("vertically")
                              : grows == Qt::Horizontal ? QStringLiteral("horizontally")
                                                        : QStringLiteral("both ways"));
        } else {
            // An item that is neither widget nor layout is listed by an empty name, which also
            // fails the comparison.
            names << (item->widget()   ? item->widget()->objectName()
                      : item->layout() ? item->layout()->objectName()
                                       : QString());
        }
        actualStretches << box->stretch(i);
    }
    QCOMPARE(names, items);
    QCOMPARE(actualStretches, stretches);
}

// The shown first line must carry the version text verbatim, including when it is empty or spells
// out the placeholder itself.
void TestDlgAbout::versionSubstitution_data()
{
    QTest::addColumn<QString>("version");
    QTest::newRow("program version") << "2.7.1.0";
    QTest::newRow("empty version") << "";
    QTest::newRow("version text holding the placeholder itself") << "{{version}}";
    QTest::newRow("other text") << "3.0-beta 2";
}

void TestDlgAbout::versionSubstitution()
{
    QFETCH(QString, version);
    QCoreApplication::setApplicationVersion(version);

    DlgAbout dialog;
    const QString shown = shownText(dialog);
    // aboutText() is the unsubstituted resource text; comparing from its second line on proves
    // that substitution touches only the first line.
    const QString original = aboutText();

    QCOMPARE(shown.section(QLatin1Char('\n'), 0, 0), QStringLiteral("VA Vozavi version ") + version);
    // Nothing after the first line changes.
    QCOMPARE(shown.section(QLatin1Char('\n'), 1), original.section(QLatin1Char('\n'), 1));
    // Guards the premise of the test: the resource really starts with the placeholder line and a
    // blank line.
    QVERIFY(original.startsWith(QStringLiteral("VA Vozavi version {{version}}\n\n")));
}

void TestDlgAbout::shownTextHolds_data()
{
    QTest::addColumn<QString>("needle");

    QTest::newRow("description names the Quorl series") << "Quorl";
    QTest::newRow("description names the Glimmerix series") << "Glimmerix";
    QTest::newRow("copyright line") << QString::fromUtf8("\nCopyright \xc2\xa9 2026 Korvane\n");
    QTest::newRow("Qt version") << "Qt 5.15";
    // VOZAVI_SUPPORT_URL comes from the build configuration, so the row follows whatever value the
    // build sets.
    QTest::newRow("support forum address from the build settings") << VOZAVI_SUPPORT_URL;
    QTest::newRow("Qt licence note") << "GNU Lesser General Public License version 3";
    QTest::newRow("Qt copyright line") << "Qt is Copyright (C) The Qt Company Ltd.";
    QTest::newRow("GPL title and date")
        << "GNU GENERAL PUBLIC LICENSE\n                       Version 3, 29 June 2007";
    QTest::newRow("GPL copyright line")
        << " Copyright (C) 2007 Free Software Foundation, Inc. <https://fsf.org/>";
    QTest::newRow("GPL preamble") << "                            Preamble\n";
    QTest::newRow("GPL section 0") << "  0. Definitions.\n";
    QTest::newRow("GPL section 17") << "  17. Interpretation of Sections 15 and 16.\n";
    QTest::newRow("LGPL title") << "GNU LESSER GENERAL PUBLIC LICENSE\n                       Version 3, 29 June 2007";
    QTest::newRow("LGPL section 6") << "  6. Revised Versions of the GNU Lesser General Public License.\n";
}

// Each needle is checked on its own dialog, so a failure names the missing text.
void TestDlgAbout::shownTextHolds()
{
    QFETCH(QString, needle);
    DlgAbout dialog;
    QVERIFY2(shownText(dialog).contains(needle), qPrintable(needle));
}

// The GPL ends with its terms; its appendix is left out; the LGPL follows complete.
void TestDlgAbout::licencesCutWhereRequired()
{
    // Checks the order notes, GPL terms, end marker, LGPL, and that nothing except whitespace lies
    // between the GPL's end marker and the LGPL title.
    DlgAbout dialog;
    const QString shown = shownText(dialog);

    QVERIFY(!shown.contains(QStringLiteral("How to Apply These Terms")));
    QVERIFY(!shown.contains(QStringLiteral("<https://www.gnu.org/licenses/>.")));
    const int gpl = shown.indexOf(QStringLiteral("GNU GENERAL PUBLIC LICENSE"));
    // The search for the terms heading starts at the GPL title, and the end marker is searched
    // from the heading on, so each index must follow the one before it.
    const int terms = shown.indexOf(QStringLiteral("TERMS AND CONDITIONS"), gpl);
    const int end = shown.indexOf(QStringLiteral("END OF TERMS AND CONDITIONS"), terms);
    const int lgpl = shown.indexOf(QStringLiteral("GNU LESSER GENERAL PUBLIC LICENSE"));
    QVERIFY(gpl > 0 && terms > gpl && end > terms && lgpl > end);
    // trimmed() removes the blank lines between the licences; anything else left there would make
    // the comparison fail.
    QCOMPARE(shown.mid(end, lgpl - end).trimmed(), QStringLiteral("END OF TERMS AND CONDITIONS"));
    QVERIFY(shown.endsWith(QStringLiteral(
        "permanent authorization for you to choose that version for the\nLibrary.")));
    // The notes come before the licences.
    QVERIFY(shown.indexOf(QStringLiteral("Qt 5.15")) < gpl);
}

// The licence resources are the published texts as Debian ships them.
void TestDlgAbout::licencesAreTheDebianCopies()
{
    // The shown text must end with exactly these files: the GPL up to its appendix and the whole
    // LGPL, each without trailing whitespace and joined by one blank line.
    const QString gpl = systemLicence("GPL-3");
    const QString lgpl = systemLicence("LGPL-3");
    if (gpl.isEmpty() || lgpl.isEmpty())
        QSKIP("this system has no /usr/share/common-licenses");

    // The title is searched with its leading indentation, so left(appendix) ends on the blank line
    // before it and the indentation is not kept.
    const int appendix = gpl.indexOf(QStringLiteral("            How to Apply These Terms"));
    QVERIFY(appendix > 0);
    DlgAbout dialog;
    const QString shown = shownText(dialog);
    QVERIFY(shown.endsWith(QStringLiteral("\n\n") + withoutTrailingSpace(gpl.left(appendix)) + QStringLiteral("\n\n") + withoutTrailingSpace(lgpl)));
}

// Relies on init's empty prefix, so the result does not depend on what the test machine has
// installed.
void TestDlgAbout::nothingInstalled()
{
    DlgAbout dialog(nullptr, QString(), StatusTable::WindowsFiles);
    const QTableWidget* table = child<QTableWidget>(dialog, "tableStatus");
    QCOMPARE(table->rowCount(), 9);
    for (int r = 0; r < table->rowCount(); ++r) {
        QCOMPARE(table->item(r, 0)->text(), QString::fromUtf8(kInstalled[r].name));
        QCOMPARE(table->item(r, 1)->text(), QStringLiteral("Not Installed"));
    }

    const QString copied = clipboardAfterCopy(dialog);
    QCOMPARE(copied, QString::fromUtf8(kNothingInstalledText));
    const QStringList lines = copied.split(QStringLiteral("\r\n"));
    // Nine lines and no final CRLF, so split yields no empty tenth entry.
    QCOMPARE(lines.size(), 9);
    // The longest name has 31 characters: width 34, every version from column 37 on.
    for (const QString& line : lines)
        QCOMPARE(line.indexOf(QStringLiteral("Not Installed")), 34 + 2);
}

// One row per file, named for example "kvapi.dll from version-x64.dll", so a failure names the
// fixture behind it.
void TestDlgAbout::tableFromWinePrefix_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    for (int r = 0; r < int(std::size(kInstalled)); ++r) {
        const InstalledFile& file = kInstalled[r];
        const QByteArray rowName = QByteArray(file.name) + " from " + (file.fixture ? file.fixture : "nothing");
        QTest::newRow(rowName.constData()) << r << file.name << file.shown;
    }
}

// On Windows the QSKIP returns before the remaining fetches, and the populated prefix is never
// read.
void TestDlgAbout::tableFromWinePrefix()
{
    QFETCH(int, row);
#ifdef Q_OS_WIN
    QSKIP("Windows reads the files where the system keeps them, through GetFileVersionInfo: only "
          "the Linux build reads a Wine prefix (Windows: tests/windows, winsdk)");
#endif
    QFETCH(QString, name);
    QFETCH(QString, shown);

    // Must be set before the dialog is built, because the dialog reads the files in its
    // constructor.
    qputenv("WINEPREFIX", QFile::encodeName(prefix_.path()));
    DlgAbout dialog(nullptr, QString(), StatusTable::WindowsFiles);
    const QTableWidget* table = child<QTableWidget>(dialog, "tableStatus");
    QCOMPARE(table->item(row, 0)->text(), name);
    QCOMPARE(table->item(row, 1)->text(), shown);
}

// All nine rows at once, including "Not Installed" rows between versions, through the Copy button.
void TestDlgAbout::copyFromWinePrefix()
{
#ifdef Q_OS_WIN
    QSKIP("Windows reads the files where the system keeps them, through GetFileVersionInfo: only "
          "the Linux build reads a Wine prefix (Windows: tests/windows, winsdk)");
#endif
    qputenv("WINEPREFIX", QFile::encodeName(prefix_.path()));
    DlgAbout dialog(nullptr, QString(), StatusTable::WindowsFiles);
    QCOMPARE(clipboardAfterCopy(dialog), QString::fromUtf8(kInstalledText));
}

// row and column name a table item to remove before copying; -1 removes every row.
void TestDlgAbout::copySkipsIncompleteRows_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("expected");

    QTest::newRow("wpcap.dll without its version item")
        << 7 << 1
        << "kvapi.dll ......................... Not Installed\r\n"
           "KVAPIWrapper.dll .................. Not Installed\r\n"
           "ASCOM.RUVavidav.Camera.dll ........ Not Installed\r\n"
           "ASCOM.RUVavidav.CameraExt.dll ..... Not Installed\r\n"
           "ASCOM.RUVavidav.FilterWheel.dll ... Not Installed\r\n"
           "ftd2xx.dll ........................ Not Installed\r\n"
           "ftd3xx.dll ........................ Not Installed\r\n"
           "packet.dll ........................ Not Installed";
    // Without the FilterWheel name the longest name is "ASCOM.RUVavidav.CameraExt.dll" (29
    // characters), so every dot run is two shorter than with the full table.
    QTest::newRow("longest name without its name item: narrower dots")
        << 4 << 0
        << "kvapi.dll ....................... Not Installed\r\n"
           "KVAPIWrapper.dll ................ Not Installed\r\n"
           "ASCOM.RUVavidav.Camera.dll ...... Not Installed\r\n"
           "ASCOM.RUVavidav.CameraExt.dll ... Not Installed\r\n"
           "ftd2xx.dll ...................... Not Installed\r\n"
           "ftd3xx.dll ...................... Not Installed\r\n"
           "wpcap.dll ....................... Not Installed\r\n"
           "packet.dll ...................... Not Installed";
    QTest::newRow("last row without its version item: no final line break")
        << 8 << 1
        << "kvapi.dll ......................... Not Installed\r\n"
           "KVAPIWrapper.dll .................. Not Installed\r\n"
           "ASCOM.RUVavidav.Camera.dll ........ Not Installed\r\n"
           "ASCOM.RUVavidav.CameraExt.dll ..... Not Installed\r\n"
           "ASCOM.RUVavidav.FilterWheel.dll ... Not Installed\r\n"
           "ftd2xx.dll ........................ Not Installed\r\n"
           "ftd3xx.dll ........................ Not Installed\r\n"
           "wpcap.dll ......................... Not Installed";
    QTest::newRow("every row removed: empty text") << -1 << -1 << "";
}

void TestDlgAbout::copySkipsIncompleteRows()
{
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QString, expected);

    // Always the Windows table with the empty prefix, so each expected text is
    // kNothingInstalledText minus the affected line.
    DlgAbout dialog(nullptr, QString(), StatusTable::WindowsFiles);
    QTableWidget* table = child<QTableWidget>(dialog, "tableStatus");
    if (row < 0)
        table->setRowCount(0);
    else
        std::unique_ptr<QTableWidgetItem>(table->takeItem(row, column));
    QCOMPARE(clipboardAfterCopy(dialog), expected);
}

// The main window runs the dialog with exec(); Close must end it.
void TestDlgAbout::closeEndsExec()
{
    // A parent and modality as the main window gives them, to test the same exec() path.
    QWidget parent;
    DlgAbout dialog(&parent);
    dialog.setModal(true);
    // A zero timer fires only once exec() has started its event loop, so the click happens inside
    // the running dialog.
    QTimer::singleShot(0, &dialog, [&dialog] {
        QTest::mouseClick(child<QPushButton>(dialog, "pushButton"), Qt::LeftButton);
    });
    // Close must end exec() with Rejected; if it did not, exec() would never return and the test
    // would hang.
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    QVERIFY(!dialog.isVisible());
}

// The status table reports what is installed; a renamed cell would report something else.
void TestDlgAbout::statusCellsAreReadOnly()
{
    DlgAbout dialog;
    // The dialog is shown and exposed before the probe, so the table is probed as a visible
    // window.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTableWidget* table = child<QTableWidget>(dialog, "tableStatus");
    QVERIFY(table->rowCount() > 0);
    // Tab key navigation is off, so Tab moves focus out of the table instead of from cell to cell.
    QVERIFY(!table->tabKeyNavigation());
    // Only the first row is probed, in every column.
    for (int column = 0; column < table->columnCount(); ++column)
        QVERIFY(!cellTakesEdits(table, 0, column));
}

// Outside Windows none of the nine files can exist: the table names the SDK library the program
// loaded and where it lies, and lists no Windows file.
void TestDlgAbout::statusTableOfThisSystem_data()
{
    // path is passed to the dialog as the loaded SDK library; location is what the Location cell
    // must show.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("location");
    QTest::newRow("loaded") << "/opt/vavozavi/lib/VAVozavi/libkvapi.so"
                            << "/opt/vavozavi/lib/VAVozavi/libkvapi.so";
    // An empty path stands for no library loaded and shows "Not loaded".
    QTest::newRow("none loaded") << ""
                                 << "Not loaded";
}

// Without the third constructor argument the dialog builds this platform's table: one row naming
// the library, whatever the Wine prefix holds.
void TestDlgAbout::statusTableOfThisSystem()
{
    QFETCH(QString, path);
    QFETCH(QString, location);
#ifdef Q_OS_WIN
    QSKIP("Windows lists its driver files");
#endif
    // A Wine prefix holding all of them changes nothing.
    qputenv("WINEPREFIX", QFile::encodeName(prefix_.path()));
    DlgAbout dialog(nullptr, path);
    const QTableWidget* table = child<QTableWidget>(dialog, "tableStatus");
    QCOMPARE(table->rowCount(), 1);
    QCOMPARE(table->horizontalHeaderItem(0)->text(), QStringLiteral("Library"));
    QCOMPARE(table->horizontalHeaderItem(1)->text(), QStringLiteral("Location"));
    QCOMPARE(table->item(0, 0)->text(), QStringLiteral("Simulated camera SDK (libkvapi.so)"));
    QCOMPARE(table->item(0, 1)->text(), location);
    // A single row is its own longest name, so the copy uses the minimum three dots.
    QCOMPARE(clipboardAfterCopy(dialog),
             QStringLiteral("Simulated camera SDK (libkvapi.so) ... ") + location);
}

// QTEST_MAIN creates a full QApplication here, which widgets and the clipboard need, unlike the
// GUI-less main of the discovery test.
QTEST_MAIN(TestDlgAbout)
#include "tst_dlgabout.moc"
