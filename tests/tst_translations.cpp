// SPDX-License-Identifier: GPL-3.0-or-later
// The German translation: every text of the .ts file finished with its placeholders and
// mnemonic kept, the window in German (menus, labels, status bar, a firmware message, Qt's own
// buttons), and the German window still fitting a 1024 x 768 screen.

#include "sdk/activitylog.h"
#include "camerainfoview.h"
#include "firmware/firmwarefile.h"
#include "firmware/firmwaretext.h"
#include "firmwarequestion.h"
#include "language.h"
#include "panelfixture.h"
#include "windowwalk.h"

#include <QtTest>
#include <QtWidgets>

namespace {

const QString TsFile = QStringLiteral(VOZAVI_TRANSLATIONS_SOURCE "/vavozavi_de.ts");
const QStringList QmFolders{QStringLiteral(VOZAVI_BINARY_DIR "/share/VAVozavi/translations")};

// One <message> of the .ts file and the context it appeared under. hasTranslation tells a missing
// <translation> element apart from an empty one. translationType holds the element's type
// attribute, which is empty when the attribute is absent.
struct Message {
    QString context;
    QString source;
    QString translation;
    QString translationType;
    bool hasTranslation = false;
};

// The text of the current element up to its end, with <byte value="xd"/> read as the character.
QString elementText(QXmlStreamReader& reader)
{
    // Text is collected until the first end element that is not </byte>. That end is the one of
    // the element being read, so an empty <byte/> child adds its character to the text and does
    // not end it.
    QString text;
    while (!reader.atEnd()) {
        reader.readNext();
        // The byte value is parsed by dropping its first character and reading the rest as hex:
        // "xd" becomes "d", which is 13, a carriage return.
        if (reader.isCharacters())
            text += reader.text();
        else if (reader.isStartElement() && reader.name() == QLatin1String("byte"))
            text += QChar(reader.attributes().value(QLatin1String("value")).toString().mid(1).toInt(nullptr, 16));
        else if (reader.isEndElement() && reader.name() != QLatin1String("byte"))
            break;
    }
    return text;
}

// Makes one pass over the start elements. <TS> writes the language through the out-parameter,
// <name> sets the context for the messages that follow, <message> opens a new entry, and <source>
// and <translation> fill the newest entry. The file must put each <source> and <translation> after
// a <message>. An unopenable file gives an empty list and leaves *language untouched.
QList<Message> readTs(const QString& path, QString* language)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QXmlStreamReader reader(&file);
    QList<Message> messages;
    QString context;
    while (!reader.atEnd()) {
        reader.readNext();
        if (!reader.isStartElement())
            continue;
        if (reader.name() == QLatin1String("TS")) {
            *language = reader.attributes().value(QLatin1String("language")).toString();
        } else if (reader.name() == QLatin1String("name")) {
            // A context's <name> has no <byte> children, so Qt's plain readElementText is enough
            // here.
            context = reader.readElementText();
        } else if (reader.name() == QLatin1String("message")) {
            messages.append({context, {}, {}, {}, false});
        } else if (reader.name() == QLatin1String("source")) {
            messages.last().source = elementText(reader);
        } else if (reader.name() == QLatin1String("translation")) {
            messages.last().translationType =
                reader.attributes().value(QLatin1String("type")).toString();
            // The flag is set before the text is read, so an empty <translation/> still counts as
            // present and is then caught by the non-blank check.
            messages.last().hasTranslation = true;
            messages.last().translation = elementText(reader);
        }
    }
    return messages;
}

// The placeholders of a text (%1, %2, {{version}}), sorted.
QStringList placeholders(const QString& text)
{
    // Matches %digits and {{lowercase letters}}. Duplicates are kept and the list is sorted, so a
    // translation may reorder placeholders but must keep how often each one occurs: "Copy %2 to
    // %1" gives ["%1", "%2"], the same as "Copy %1 to %2".
    QStringList found;
    QRegularExpressionMatchIterator it =
        QRegularExpression(QStringLiteral("%[0-9]+|\\{\\{[a-z]+\\}\\}")).globalMatch(text);
    while (it.hasNext())
        found << it.next().captured();
    found.sort();
    return found;
}

// How many mnemonic marks a text has: single ampersands, not doubled ones.
int mnemonics(QString text)
{
    // Removing escaped pairs first means a doubled ampersand is not counted: "&Save && Quit"
    // becomes "&Save  Quit", which has 1 mark.
    text.remove(QStringLiteral("&&"));
    return text.count(QLatin1Char('&'));
}

template <typename T>
T* named(QWidget* top, const char* name)
{
    // Searches all descendants by object name. It gives null when no child has that name or the
    // child is of another type, and the tests dereference the result directly.
    return top->findChild<T*>(QLatin1String(name));
}

}   // namespace

class TestTranslations : public QObject {
    Q_OBJECT
private slots:
    void cleanup();

    void tsFileIsGerman();
    void everyTextFinished_data();
    void everyTextFinished();
    void englishNeedsNoTranslation();
    void germanWindow();
    void germanFirmwareMessages_data();
    void germanFirmwareMessages();
    void everyFirmwareMessageOfARunInGerman_data();
    void everyFirmwareMessageOfARunInGerman();
    void firmwareMessageDuringAnUpdate();
    void qtButtonsInGerman();
    void uniqueMnemonicsInEveryMenu_data();
    void uniqueMnemonicsInEveryMenu();
    void fitsTheSmallScreen_data();
    void fitsTheSmallScreen();

private:
    // Shows the window on the demo cameras on a 1024 x 768 screen, checks that it fits, and gives
    // how far its camera panels reach past its width.
    bool smallScreenOverflow(int* overflow);
};

void TestTranslations::cleanup()
{
    // Qt Test runs cleanup after every test function and after every data row, so German installed
    // by one row never carries into the next.
    installTranslations(QLocale(QLocale::English, QLocale::UnitedStates), QmFolders);
}

void TestTranslations::tsFileIsGerman()
{
    QString language;
    const QList<Message> messages = readTs(TsFile, &language);
    QCOMPARE(language, QStringLiteral("de_DE"));
    // Every form and the texts built in code: far more than a handful.
    QVERIFY2(messages.size() > 150, qPrintable(QString::number(messages.size())));
}

void TestTranslations::everyTextFinished_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("translation");
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("hasTranslation");
    QString language;
    QSet<QString> rows;
    for (const Message& message : readTs(TsFile, &language)) {
        // The row name is the context plus the first 60 characters of the source. A later message
        // with the same name is left out, and only the first one is checked.
        const QString row = message.context + QLatin1String(": ") + message.source.left(60);
        if (rows.contains(row))
            continue;
        rows.insert(row);
        QTest::newRow(qPrintable(row)) << message.source << message.translation
                                       << message.translationType << message.hasTranslation;
    }
}

void TestTranslations::everyTextFinished()
{
    QFETCH(QString, source);
    QFETCH(QString, translation);
    QFETCH(QString, type);
    QFETCH(bool, hasTranslation);
    // A message without any <translation> element fails here, before its text is looked at.
    QVERIFY(hasTranslation);
    // Neither unfinished nor left over from a text the program no longer has.
    QCOMPARE(type, QString());
    // A translation made only of whitespace counts as missing.
    QVERIFY(!translation.trimmed().isEmpty());
    QCOMPARE(placeholders(translation), placeholders(source));
    QCOMPARE(mnemonics(translation), mnemonics(source));
    // CRLF breaks are counted, so the translation keeps the source's line layout in message boxes.
    QCOMPARE(translation.count(QStringLiteral("\r\n")), source.count(QStringLiteral("\r\n")));
}

void TestTranslations::englishNeedsNoTranslation()
{
    // The test requires installTranslations to report false for US English, and the window then
    // shows the source texts.
    QVERIFY(!installTranslations(QLocale(QLocale::English, QLocale::UnitedStates), QmFolders));
    DemoWindow demo;
    demo.discover();
    QCOMPARE(named<QMenu>(demo.window.get(), "menuFile")->title(), QStringLiteral("&File"));
    QCOMPARE(named<QLabel>(demo.window.get(), "statusLabel")->text(), QStringLiteral("Ready"));
}

void TestTranslations::germanWindow()
{
    // German is installed before DemoWindow is built, so the forms are set up with the German
    // translator already active.
    QVERIFY(installTranslations(QLocale(QLocale::German, QLocale::Germany), QmFolders));
    DemoWindow demo;
    demo.discover();
    QWidget* window = demo.window.get();
    // startsWith lets the title carry more text after the translated prefix.
    QVERIFY2(window->windowTitle().startsWith(
                 QStringLiteral("VA Vozavi :: Kameraerkennung/-konfiguration")),
             qPrintable(window->windowTitle()));
    QCOMPARE(named<QMenu>(window, "menuFile")->title(), QStringLiteral("&Datei"));
    QCOMPARE(named<QMenu>(window, "menuView")->title(), QStringLiteral("&Ansicht"));
    QCOMPARE(named<QMenu>(window, "menuHelp")->title(), QStringLiteral("&Hilfe"));
    QCOMPARE(named<QAction>(window, "actionNight_Vision")->text(), QStringLiteral("&Nachtsicht"));
    QCOMPARE(named<QLabel>(window, "label_2")->text(), QStringLiteral("Treiberversion"));
    QCOMPARE(named<QLabel>(window, "statusLabel")->text(), QStringLiteral("Bereit"));
    // The panels below the window, built after the translator was installed.
    auto* info = named<CameraInfoView>(window, "CameraInfoWidget");
    QCOMPARE(named<QLabel>(info, "label_8")->text(), QStringLiteral("Seriennummer"));
    QCOMPARE(named<QPushButton>(info, "btnSendConfig")->text(),
             QStringLiteral("&Senden"));
    // Column 1 is the second column of the firmware table's header.
    QCOMPARE(named<QTableWidget>(info, "tableFWAO")->horizontalHeaderItem(1)->text(),
             QStringLiteral("Modellname"));
    auto* tabs = named<QTabWidget>(window, "SensorTabs");
    // The tab count is checked before widget(0) is used, because widget(0) gives null on an empty
    // tab widget.
    QVERIFY(tabs->count() > 0);
    QCOMPARE(named<QLabel>(tabs->widget(0), "label_9")->text(), QStringLiteral("Auslesemodi"));
}

void TestTranslations::germanFirmwareMessages_data()
{
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("german");
    // A value that looks like a placeholder, or like the text around it, stays as it is.
    QTest::newRow("file name")
        << QByteArray("Loading file: %1") << QStringList{QStringLiteral("/home/a/Loading file: %2.bit")}
        << QStringLiteral("Loading file: /home/a/Loading file: %2.bit")
        << QStringLiteral("Datei wird geladen: /home/a/Loading file: %2.bit");
    QTest::newRow("percentage")
        << QByteArray("Uploading Flash Sectors: %1%") << QStringList{QStringLiteral("42")}
        << QStringLiteral("Uploading Flash Sectors: 42%")
        << QStringLiteral("Flash-Sektoren werden beschrieben: 42 %");
    QTest::newRow("two counts")
        << QByteArray("Invalid firmware file - the file is incomplete (%1 of %2 configuration "
                      "bytes).")
        << QStringList{QStringLiteral("10"), QStringLiteral("20")}
        << QStringLiteral("Invalid firmware file - the file is incomplete (10 of 20 configuration "
                          "bytes).")
        << QStringLiteral("Ungültige Firmware-Datei - die Datei ist unvollständig (10 von 20 "
                          "Konfigurationsbytes).");
    QTest::newRow("address")
        << QByteArray(firmware::brandText(0).source) << QStringList{QStringLiteral("https://example.org/x/")}
        << QStringLiteral("This firmware file is for Quorl branded cameras only. Please go to "
                          "https://example.org/x/ and get the correct firmware version for your "
                          "camera.")
        << QStringLiteral("Diese Firmware-Datei ist nur für Kameras der Marke Quorl. Bitte holen "
                          "Sie auf https://example.org/x/ die richtige Firmware-Version für Ihre "
                          "Kamera.");
    QTest::newRow("not translated") << QByteArray("Something else: %1%")
                                    << QStringList{QStringLiteral("5")}
                                    << QStringLiteral("Something else: 5%")
                                    << QStringLiteral("Something else: 5%");
}

void TestTranslations::germanFirmwareMessages()
{
    QFETCH(QByteArray, source);
    QFETCH(QStringList, values);
    QFETCH(QString, english);
    QFETCH(QString, german);
    // translated() is called once before and once after German is installed, on the same object,
    // so it looks the translation up when it is called. english() gives the same text in both
    // languages. Before the install the translator is English, so both calls give the English
    // text.
    const FirmwareText text{source.constData(), values};
    QCOMPARE(text.translated(), english);
    QVERIFY(installTranslations(QLocale(QLocale::German, QLocale::Germany), QmFolders));
    QCOMPARE(text.english(), english);
    QCOMPARE(text.translated(), german);
}

// The demo window's camera panel, found and discovered, with `path` written as a firmware file
// for `fileModel` and chosen when the panel asks for a file, and `answer` given to the question.
// Null when the file cannot be written.
static CameraInfoView* firmwarePanel(DemoWindow& demo, const QString& path, int fileModel,
                                     bool answer)
{
    demo.discover();
    // The view is looked up after discover(), which the caller must not have skipped.
    auto* info = named<CameraInfoView>(demo.window.get(), "CameraInfoWidget");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return nullptr;
    // The file is written and closed before the panel can ask for it, so the controller reads a
    // complete file.
    file.write(panelfixture::bitFile(fileModel, 2000));
    file.close();
    // The lambda copies path and ignores all four of its arguments, so the panel gets this file
    // without opening a dialog.
    info->chooseFirmwareFile = [path](QWidget*, const QString&, const QString&, const QString&) {
        return path;
    };
    // The confirmation hook answers at once with the row's answer, so no message box waits for a
    // click.
    info->firmwareController().askConfirmation = [answer] { return answer; };
    return info;
}

// Every text the controller sends has a German translation: a message left out of the
// translation, or one built without a marked source text, shows up here in English.
void TestTranslations::everyFirmwareMessageOfARunInGerman_data()
{
    QTest::addColumn<int>("fileModel");
    QTest::addColumn<bool>("answer");
    // The three rows take a run down three paths: a model 0 file is refused, and a model 4 file is
    // either declined at the question or taken through the whole update.
    QTest::newRow("refused file") << 0 << true;
    QTest::newRow("declined") << 4 << false;
    QTest::newRow("whole update") << 4 << true;
}

void TestTranslations::everyFirmwareMessageOfARunInGerman()
{
    QFETCH(int, fileModel);
    QFETCH(bool, answer);
    QVERIFY(installTranslations(QLocale(QLocale::German, QLocale::Germany), QmFolders));
    DemoWindow demo;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("update.bit"));
    CameraInfoView* info = firmwarePanel(demo, path, fileModel, answer);
    QVERIFY(info);
    // Waits in the run take no time, so a whole update finishes within the polling below.
    info->firmwareController().sleepMilliseconds = [](int) {};
    // In each message signal the first argument is the English text and the second the translated
    // one, as the checks below and in firmwareMessageDuringAnUpdate read them.
    QSignalSpy messages(&info->firmwareController(), &FirmwareController::message);
    QVERIFY(messages.isValid());
    QTest::mouseClick(named<QPushButton>(info, "btnSelectFileUpdateFPGA"), Qt::LeftButton);
    // QTRY_VERIFY keeps processing events until the controller is idle, or it fails at its default
    // timeout.
    QTRY_VERIFY(!info->firmwareController().isBusy());

    // At least two messages are required, so a run that sent nothing cannot pass the loop below.
    QVERIFY(messages.count() >= 2);
    // A German text equal to its English one counts as untranslated. The failing message shows the
    // English text.
    for (const QList<QVariant>& message : qAsConst(messages))
        QVERIFY2(message.at(0).toString() != message.at(1).toString(),
                 qPrintable(message.at(0).toString()));
}

void TestTranslations::firmwareMessageDuringAnUpdate()
{
    QVERIFY(installTranslations(QLocale(QLocale::German, QLocale::Germany), QmFolders));
    DemoWindow demo;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("update.bit"));
    CameraInfoView* info = firmwarePanel(demo, path, 4, false);
    QVERIFY(info);
    QSignalSpy english(&info->firmwareController(), &FirmwareController::message);
    QVERIFY(english.isValid());
    // The log is cleared before the click, so only this run's entries are searched.
    ActivityLog::instance().clear();
    QTest::mouseClick(named<QPushButton>(info, "btnSelectFileUpdateFPGA"), Qt::LeftButton);

    // The checks follow the click with no waiting, so the test requires the declined run to send
    // its messages while the click is handled.
    QVERIFY(english.count() >= 2);
    QVERIFY(english.first().at(0).toString().startsWith(QStringLiteral("Loading file: ")));
    QStringList shown;
    for (const ActivityEntry& entry : ActivityLog::instance().entries())
        shown << entry.text;
    // The log must hold the German form of the first message with the real path filled in.
    QVERIFY2(shown.contains(QStringLiteral("Datei wird geladen: ") + path),
             qPrintable(shown.join(QLatin1Char('\n'))));
    const QString status = named<QLabel>(demo.window.get(), "statusLabel")->text();
    // The status label must show the translated text of the last message, and that text must
    // differ from its English one.
    QCOMPARE(status, english.last().at(1).toString());
    QVERIFY(status != english.last().at(0).toString());
}

void TestTranslations::uniqueMnemonicsInEveryMenu_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::newRow("English") << QLocale(QLocale::English, QLocale::UnitedStates);
    QTest::newRow("German") << QLocale(QLocale::German, QLocale::Germany);
}

void TestTranslations::uniqueMnemonicsInEveryMenu()
{
    // Alt and a letter, or the letter in an open menu, reaches exactly one entry: in the menu
    // bar and in each menu, every entry has a mnemonic and no two share one.
    QFETCH(QLocale, locale);
    // The return value is ignored because the English row gives false.
    installTranslations(locale, QmFolders);
    DemoWindow demo;
    // Finds the first single ampersand and skips doubled ones as a pair. The letter is lowercased,
    // so "&File" and "&file" clash: "Save && &Quit" gives 'q'. An ampersand as the last character
    // is not looked at, and a text with no mark gives a null QChar.
    const auto mnemonicOf = [](const QString& text) {
        for (int i = 0; i + 1 < text.size(); ++i) {
            if (text.at(i) != QLatin1Char('&'))
                continue;
            if (text.at(i + 1) == QLatin1Char('&')) {
                ++i;
                continue;
            }
            return text.at(i + 1).toLower();
        }
        return QChar();
    };
    // The first list holds the menu bar's own entries. The actions loop adds the entries of each
    // submenu after it.
    QList<QList<QAction*>> menus{demo.window->menuBar()->actions()};
    for (QAction* action : demo.window->menuBar()->actions()) {
        if (action->menu())
            menus << action->menu()->actions();
    }
    // Four lists means the menu bar plus three menus.
    QCOMPARE(menus.size(), 4);
    for (const QList<QAction*>& actions : qAsConst(menus)) {
        // Mnemonics are tracked per list, so the same letter may appear again in another menu.
        QHash<QChar, QString> taken;
        for (QAction* action : actions) {
            if (action->isSeparator())
                continue;
            const QChar mnemonic = mnemonicOf(action->text());
            QVERIFY2(!mnemonic.isNull(), qPrintable(action->text()));
            QVERIFY2(!taken.contains(mnemonic),
                     qPrintable(action->text() + QLatin1String(" and ") + taken.value(mnemonic)));
            taken.insert(mnemonic, action->text());
        }
    }
}

void TestTranslations::qtButtonsInGerman()
{
    QVERIFY(installTranslations(QLocale(QLocale::German, QLocale::Germany), QmFolders));
    QMessageBox box;
    FirmwareQuestionFacts facts;
    facts.serial = QStringLiteral("QL-55501");
    facts.connection = CameraConnection::Network;
    facts.fileName = QStringLiteral("update.bit");
    // In the German locale, 2100000 bytes is written with dots as group separators: 2.100.000.
    facts.fileSize = 2100000;
    // 75000 ms is 75 seconds, which is shown as 1:15.
    facts.expectedMs = 75000;
    setUpFirmwareQuestion(box, facts);
    QCOMPARE(box.windowTitle(), QStringLiteral("VA Vozavi"));
    QCOMPARE(box.text(), QStringLiteral("Kamera QL-55501 mit dieser Datei aktualisieren?"));
    // The size in the German way of writing numbers, the connection in German.
    QVERIFY2(box.informativeText().contains(QStringLiteral("update.bit, 2.100.000 Bytes")),
             qPrintable(box.informativeText()));
    QVERIFY2(box.informativeText().contains(QStringLiteral("über WLAN")),
             qPrintable(box.informativeText()));
    QVERIFY(box.informativeText().contains(QStringLiteral("Dauer: etwa 1:15")));
    // Qt's own translation names the buttons.
    QCOMPARE(box.button(QMessageBox::Yes)->text(), QStringLiteral("&Ja"));
    QCOMPARE(box.button(QMessageBox::No)->text(), QStringLiteral("&Nein"));
}

void TestTranslations::fitsTheSmallScreen_data()
{
    QTest::addColumn<bool>("german");
    QTest::newRow("English") << false;
    QTest::newRow("German") << true;
}

void TestTranslations::fitsTheSmallScreen()
{
    QFETCH(bool, german);
    // The English window is the measure: the camera's panels scroll on a small screen, and they
    // must not need to scroll further sideways in another language (longer words may only make
    // them longer).
    int englishOverflow = -1;
    // Both rows measure English first. In the English row the second measurement is also in
    // English, so it must not exceed the first.
    QVERIFY(smallScreenOverflow(&englishOverflow));
    if (german)
        QVERIFY(installTranslations(QLocale(QLocale::German, QLocale::Germany), QmFolders));
    int overflow = -1;
    QVERIFY(smallScreenOverflow(&overflow));
    QVERIFY2(overflow <= englishOverflow,
             qPrintable(QStringLiteral("%1 > %2").arg(overflow).arg(englishOverflow)));
}

// Each check is wrapped in a lambda because QVERIFY returns from the function that contains it,
// and this function returns bool. A failed check ends only its lambda and marks the test failed,
// and the last line reports that.
bool TestTranslations::smallScreenOverflow(int* overflow)
{
    const QRect screen(0, 0, 1024, 768);
    DemoWindow demo;
    demo.window->placeOnScreens({screen});
    demo.window->show();
    if (!QTest::qWaitForWindowExposed(demo.window.get()))
        return false;
    demo.discover();
    // Pending layout requests are handled first, so the geometry checked below includes what
    // discover() added.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    [&] { QVERIFY(screen.contains(demo.window->geometry())); }();
    // Every part of the window can be made that small, with room left for the frame.
    const QSize minimum = demo.window->minimumSizeHint();
    [&] {
        // A 1024 x 768 screen minus 24 and 48 pixels leaves room for the window frame and title
        // bar.
        QVERIFY2(minimum.width() <= 1000 && minimum.height() <= 720,
                 qPrintable(QStringLiteral("%1x%2").arg(minimum.width()).arg(minimum.height())));
    }();
    // No label or button is cut: each is given at least the width its text needs.
    for (QWidget* widget : demo.window->findChildren<QWidget*>()) {
        auto* label = qobject_cast<QLabel*>(widget);
        // Only labels that do not wrap and have text, and buttons of every kind, are checked,
        // because a wrapping label can get narrower by breaking its lines.
        const bool text = (label && !label->wordWrap() && !label->text().isEmpty())
                       || qobject_cast<QAbstractButton*>(widget);
        if (!widget->isVisible() || !text)
            continue;
        [&] {
            QVERIFY2(widget->width() >= widget->minimumSizeHint().width(),
                     qPrintable(widget->objectName()));
        }();
    }
    *overflow = named<QScrollArea>(demo.window.get(), "scrollDeviceDetails")
                    ->horizontalScrollBar()
                    ->maximum();
    return !QTest::currentTestFailed();
}

// QTEST_MAIN creates the QApplication that the widgets need.
QTEST_MAIN(TestTranslations)
#include "tst_translations.moc"
