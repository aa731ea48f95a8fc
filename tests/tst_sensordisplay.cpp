// SPDX-License-Identifier: GPL-3.0-or-later
// The sensor panel's decoding and number texts, called directly: the eGain-only model table, the
// eGain rule on raw bit patterns, the %g-style texts and the duration conversion.

#include "readouts/sensordisplay.h"

#include <QDoubleSpinBox>
#include <QtTest>

#include <clocale>
#include <cmath>
#include <cstdio>

// Each slot with a matching _data slot is run by QtTest once per row that the _data slot adds, and
// QFETCH reads that row's columns by name. The other slots run once.
class TestSensorDisplay : public QObject {
    Q_OBJECT
private slots:
    void eGainOnlySelector_data();
    void eGainOnlySelector();
    void nanPattern_data();
    void nanPattern();
    void eGainText_data();
    void eGainText();
    void pixelSizeText_data();
    void pixelSizeText();
    void pointWhateverTheLocale();
    void numbersInALocale_data();
    void numbersInALocale();
    void durationMilliseconds_data();
    void durationMilliseconds();
    void everyThreeDecimalDurationRoundTrips();
};

// Each row gives a model code, whether the code is expected to take the eGain-only path, and the
// selector that path should use. Every code not listed as eGain-only expects no value, including
// 0, -1 and 0x10300, whose low sixteen bits equal the listed 0x300.
void TestSensorDisplay::eGainOnlySelector_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<bool>("eGainOnly");
    QTest::addColumn<int>("selector");

    QTest::newRow("0x300 selector 1") << 0x300 << true << 1;
    QTest::newRow("0x301 selector 1") << 0x301 << true << 1;
    QTest::newRow("0x600 selector 1") << 0x600 << true << 1;
    QTest::newRow("0x500 selector 0") << 0x500 << true << 0;
    QTest::newRow("0x501 selector 0") << 0x501 << true << 0;
    QTest::newRow("0x400 full record") << 0x400 << false << 0;
    QTest::newRow("0x302 full record") << 0x302 << false << 0;
    QTest::newRow("0x601 full record") << 0x601 << false << 0;
    QTest::newRow("zero full record") << 0 << false << 0;
    QTest::newRow("minus one full record") << -1 << false << 0;
    // Only the whole code selects the path, never its low bits.
    QTest::newRow("0x10300 full record") << 0x10300 << false << 0;
}

void TestSensorDisplay::eGainOnlySelector()
{
    QFETCH(int, model);
    QFETCH(bool, eGainOnly);
    QFETCH(int, selector);

    // The result is a std::optional<int>: whether it holds a value says which path the model
    // takes.
    const std::optional<int> result = ::eGainOnlySelector(model);
    QCOMPARE(result.has_value(), eGainOnly);
    // The selector is compared only when a value is expected, because dereferencing an empty
    // optional is undefined.
    if (eGainOnly)
        QCOMPARE(*result, selector);
}

// Each row is a raw 32-bit single-precision pattern. Under IEEE 754 a pattern is NaN when its
// eight exponent bits are all ones and its fraction is not zero, whatever the sign bit. So
// 0x7F800001 and 0xFF800001 qualify, 0x7F800000 and 0xFF800000 (fraction zero) are infinities and
// must not, and 0xFFFFFFFF qualifies with the sign set.
void TestSensorDisplay::nanPattern_data()
{
    QTest::addColumn<quint32>("bits");
    QTest::addColumn<bool>("nan");

    QTest::newRow("all ones (unwritten memory)") << 0xFFFFFFFFu << true;
    QTest::newRow("quiet NaN") << 0x7FC00000u << true;
    QTest::newRow("signalling NaN, lowest fraction bit") << 0x7F800001u << true;
    QTest::newRow("negative signalling NaN") << 0xFF800001u << true;
    QTest::newRow("positive infinity") << 0x7F800000u << false;
    QTest::newRow("negative infinity") << 0xFF800000u << false;
    QTest::newRow("largest finite") << 0x7F7FFFFFu << false;
    QTest::newRow("zero") << 0x00000000u << false;
    // The pattern of an ordinary finite value comes from bitsOfFloat, so the row does not depend
    // on a spelled-out bit pattern.
    QTest::newRow("1.48") << bitsOfFloat(1.48f) << false;
    QTest::newRow("smallest subnormal") << 0x00000001u << false;
}

void TestSensorDisplay::nanPattern()
{
    QFETCH(quint32, bits);
    QFETCH(bool, nan);

    // isNaNPattern is checked directly here; the next check holds eGainText on the same bits to
    // the same rule, returning an empty optional exactly for the NaN rows.
    QCOMPARE(isNaNPattern(bits), nan);
    // The text path agrees with the pattern test.
    QCOMPARE(!::eGainText(bits).has_value(), nan);
}

// The expected texts follow C's %g with two significant digits, plus the suffix " e-/ADU". %g
// drops trailing zeros and uses exponent form when the decimal exponent is at least the precision.
// So 123 (exponent 2, precision 2) becomes 1.2e+02, while 0.123 (exponent -1) stays 0.12.
void TestSensorDisplay::eGainText_data()
{
    QTest::addColumn<quint32>("bits");
    QTest::addColumn<QString>("text");

    QTest::newRow("1.48 rounds to two digits") << bitsOfFloat(1.48f) << "1.5 e-/ADU";
    QTest::newRow("0.5 keeps no trailing zero") << bitsOfFloat(0.5f) << "0.5 e-/ADU";
    QTest::newRow("2 is plain") << bitsOfFloat(2.0f) << "2 e-/ADU";
    QTest::newRow("0.123 two significant digits") << bitsOfFloat(0.123f) << "0.12 e-/ADU";
    QTest::newRow("123 takes exponent form") << bitsOfFloat(123.0f) << "1.2e+02 e-/ADU";
    QTest::newRow("zero") << 0u << "0 e-/ADU";
    // A tie is rounded as C's %g rounds the exact value: to the even digit.
    QTest::newRow("1.25 tie rounds to even (down)") << bitsOfFloat(1.25f) << "1.2 e-/ADU";
    // 0.625, 0.125 and 0.375 are exact in binary, so rounding them to two digits is a true tie.
    // Round-half-even gives 0.62 and 0.12 (2 is even) but 0.38 (8 is even).
    QTest::newRow("0.625 tie rounds to even (down)") << bitsOfFloat(0.625f) << "0.62 e-/ADU";
    QTest::newRow("0.125 tie rounds to even (down)") << bitsOfFloat(0.125f) << "0.12 e-/ADU";
    QTest::newRow("0.375 tie rounds to even (up)") << bitsOfFloat(0.375f) << "0.38 e-/ADU";
    // 0x80000000 sets only the sign bit, which is negative zero. %g prints it as -0, so the text
    // keeps the sign rather than showing 0.
    QTest::newRow("negative zero keeps its sign") << 0x80000000u << "-0 e-/ADU";
    // Infinity is not a NaN pattern, so eGainText returns a value, and %g spells it inf.
    QTest::newRow("positive infinity takes the number path") << 0x7F800000u << "inf e-/ADU";
    QTest::newRow("negative infinity takes the number path") << 0xFF800000u << "-inf e-/ADU";
}

void TestSensorDisplay::eGainText()
{
    QFETCH(quint32, bits);
    QFETCH(QString, text);

    const std::optional<QString> result = ::eGainText(bits);
    // The optional is checked before it is dereferenced, so a row that wrongly yields no value
    // fails here instead of reading an empty optional.
    QVERIFY(result.has_value());
    QCOMPARE(*result, text);
}

// The texts follow %g at its default six significant digits. 1234567 has exponent 6, not below the
// precision, so it becomes 1.23457e+06. 0.00001 has exponent -5, below -4, so it becomes 1e-05.
void TestSensorDisplay::pixelSizeText_data()
{
    QTest::addColumn<float>("size");
    QTest::addColumn<QString>("text");

    // Single precision widened to double: 4.54f is 4.5399999618..., shown as the owner wrote it.
    QTest::newRow("4.54 without trailing zeros") << 4.54f << "4.54";
    QTest::newRow("9 without a fraction") << 9.0f << "9";
    QTest::newRow("3.76") << 3.76f << "3.76";
    QTest::newRow("2.4") << 2.4f << "2.4";
    // 12.34567 is cut at the sixth significant digit, and the following 7 rounds the 6 up:
    // 12.3457.
    QTest::newRow("six significant digits") << 12.34567f << "12.3457";
    QTest::newRow("large value in exponent form") << 1234567.0f << "1.23457e+06";
    QTest::newRow("small value in exponent form") << 0.00001f << "1e-05";
    // 100000.5 and 100001.5 fit exactly in a float, so the digit after the sixth is a true half.
    // The tie goes to the even neighbour: 100000 stays, and 100001 rises to 100002.
    QTest::newRow("tie at the sixth digit rounds to even (down)") << 100000.5f << "100000";
    QTest::newRow("tie at the sixth digit rounds to even (up)") << 100001.5f << "100002";
    // 1234565 is an exact float (below 2^24). To six digits it sits halfway between 1.23456e+06
    // and 1.23457e+06, and the even 6 is kept.
    QTest::newRow("tie in exponent form rounds to even") << 1234565.0f << "1.23456e+06";
    QTest::newRow("negative zero keeps its sign") << -0.0f << "-0";
}

void TestSensorDisplay::pixelSizeText()
{
    QFETCH(float, size);
    QFETCH(QString, text);

    QCOMPARE(::pixelSizeText(size), text);
}

// Each row gives a value, a count of significant digits and a locale name. generalNumber is
// expected to write %g-style text with that locale's decimal separator, including in exponent
// form, without adding group separators.
void TestSensorDisplay::numbersInALocale_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("digits");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");

    QTest::newRow("German comma") << 3.76 << 6 << "de_DE"
                                  << "3,76";
    QTest::newRow("German, tie to the even digit kept") << 1.25 << 2 << "de_DE"
                                                        << "1,2";
    QTest::newRow("German negative zero") << -0.0 << 2 << "de_DE"
                                          << "-0";
    QTest::newRow("German exponent") << 1.5e20 << 2 << "de_DE"
                                     << "1,5e+20";
    QTest::newRow("German small exponent") << -2.5e-7 << 3 << "de_DE"
                                           << "-2,5e-07";
    QTest::newRow("English point") << 0.26 << 2 << "en_GB"
                                   << "0.26";
    QTest::newRow("French comma") << 12.3457 << 6 << "fr_FR"
                                  << "12,3457";
    QTest::newRow("whole number") << 9.0 << 6 << "de_DE"
                                  << "9";
    QTest::newRow("C locale") << 4.54 << 6 << "C"
                              << "4.54";
}

void TestSensorDisplay::numbersInALocale()
{
    QFETCH(double, value);
    QFETCH(int, digits);
    QFETCH(QString, locale);
    QFETCH(QString, text);

    // The eGainText check below only takes two-digit finite rows, because the eGain text always
    // has two significant digits. The value reaches it through the float bit pattern; 1.25 and
    // -0.0 survive that narrowing unchanged.
    QCOMPARE(generalNumber(value, digits, QLocale(locale)), text);
    // The eGain and the pixel size follow the locale they are given.
    if (digits == 2 && std::isfinite(value))
        QCOMPARE(*::eGainText(bitsOfFloat(static_cast<float>(value)), QLocale(locale)),
                 text + QStringLiteral(" e-/ADU"));
    // Six-digit rows double as pixel-size rows, since the pixel size is written with six
    // significant digits; the value is narrowed to float, as pixelSizeText takes it.
    if (digits == 6)
        QCOMPARE(::pixelSizeText(static_cast<float>(value), QLocale(locale)), text);
}

void TestSensorDisplay::pointWhateverTheLocale()
{
    // The C library formats in the process's locale, which the Qt application sets from the
    // user's environment. A locale with a decimal comma is built here (only its number category)
    // so that the test does not depend on the locales a machine happens to have installed.
    const QString localedef = QStandardPaths::findExecutable(QStringLiteral("localedef"));
    // Without localedef the comma locale cannot be built, so the test skips instead of failing on
    // machines that lack it.
    if (localedef.isEmpty())
        QSKIP("localedef is not available to build a decimal-comma locale");
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // The definition copies LC_CTYPE from POSIX and sets LC_NUMERIC to a comma (U+002C) as decimal
    // point and a point (U+002E) as thousands separator. Any formatting that follows the C locale
    // would then write 4.5 as "4,5".
    QFile definition(folder.filePath(QStringLiteral("comma.def")));
    QVERIFY(definition.open(QIODevice::WriteOnly));
    definition.write("LC_CTYPE\ncopy \"POSIX\"\nEND LC_CTYPE\n"
                     "LC_NUMERIC\ndecimal_point \"<U002C>\"\nthousands_sep \"<U002E>\"\n"
                     "grouping 3;3\nEND LC_NUMERIC\n");
    definition.close();
    QProcess build;
    // localedef's -c writes the output even when warnings are issued, -i names the definition, -f
    // names the character map, and the last argument is the output folder. The compiled locale
    // therefore lands in folder/comma.
    build.start(localedef, {QStringLiteral("-c"), QStringLiteral("-i"), definition.fileName(),
                            QStringLiteral("-f"), QStringLiteral("ANSI_X3.4-1968"),
                            folder.filePath(QStringLiteral("comma"))});
    QVERIFY(build.waitForFinished());
    // waitForFinished only says the process ended; the compiled LC_NUMERIC file shows whether the
    // build produced a usable locale.
    if (!QFileInfo(folder.filePath(QStringLiteral("comma/LC_NUMERIC"))).isFile())
        QSKIP("localedef could not build a decimal-comma locale");

    // LOCPATH and the numeric locale are saved and restored before any check runs. A failing
    // QCOMPARE returns from this function, which would otherwise leave the whole process in the
    // comma locale for the tests that follow.
    const QByteArray savedPath = qgetenv("LOCPATH");
    // qgetenv gives an empty array both for an unset variable and for an empty one, so whether it
    // was set is recorded separately and restored exactly.
    const bool pathWasSet = qEnvironmentVariableIsSet("LOCPATH");
    // setlocale with a null name only queries. Its returned string is copied, because the C
    // library may overwrite that buffer on the next setlocale call.
    const QByteArray savedLocale(std::setlocale(LC_NUMERIC, nullptr));
    qputenv("LOCPATH", QFile::encodeName(folder.path()));
    // With LOCPATH pointing at the temporary folder, the C library looks up the name "comma"
    // there. A null return means the locale was not selected, and that case skips further down,
    // after the restore.
    const bool switched = std::setlocale(LC_NUMERIC, "comma") != nullptr;
    char plain[16] = {};
    // This plain snprintf in the comma locale proves the switch really took effect. A pass of the
    // panel texts then means they ignore the locale, not that the switch did nothing.
    std::snprintf(plain, sizeof plain, "%g", 4.5);
    const QString pixelSize = ::pixelSizeText(4.5f);
    const QString eGain = ::eGainText(bitsOfFloat(1.25f)).value_or(QString());
    // Everything under test has already been formatted, so restoring here cannot change the
    // results.
    std::setlocale(LC_NUMERIC, savedLocale.constData());
    if (pathWasSet)
        qputenv("LOCPATH", savedPath);
    else
        qunsetenv("LOCPATH");

    if (!switched)
        QSKIP("the decimal-comma locale could not be selected");
    // The locale took effect: the C library itself writes a comma.
    QCOMPARE(QByteArray(plain), QByteArray("4,5"));
    // Both texts must keep a decimal point in the comma locale: 4.5 as written, and 1.25 rounded
    // to the even digit as 1.2.
    QCOMPARE(pixelSize, QStringLiteral("4.5"));
    QCOMPARE(eGain, QStringLiteral("1.2 e-/ADU"));
}

// The expected milliseconds are the seconds times 1000 rounded to the nearest whole number,
// clamped to the int range.
void TestSensorDisplay::durationMilliseconds_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<int>("milliseconds");

    QTest::newRow("2.5 s") << 2.5 << 2500;
    QTest::newRow("1.5 s") << 1.5 << 1500;
    QTest::newRow("zero") << 0.0 << 0;
    QTest::newRow("one millisecond") << 0.001 << 1;
    QTest::newRow("upper end of the box") << 100.0 << 100000;
    // 2.005 * 1000 is 2004.9999... in binary floating point: truncation would write 2004.
    QTest::newRow("2.005 s is 2005, not 2004") << 2.005 << 2005;
    QTest::newRow("1.234 s") << 1.234 << 1234;
    // 3.0e9 s is 3.0e12 ms, far above the int maximum, so the result is that maximum.
    QTest::newRow("beyond the signed range clamps") << 3.0e9 << 2147483647;
    // The minimum is spelled -2147483647 - 1 because the literal 2147483648 does not fit in an int
    // and could not be negated there.
    QTest::newRow("below the signed range clamps") << -3.0e9 << int(-2147483647 - 1);
}

void TestSensorDisplay::durationMilliseconds()
{
    QFETCH(double, seconds);
    QFETCH(int, milliseconds);

    QCOMPARE(::durationMilliseconds(seconds), milliseconds);
}

void TestSensorDisplay::everyThreeDecimalDurationRoundTrips()
{
    // Every duration the box can show, passed through the box exactly as a refresh sets it,
    // comes back as the same milliseconds: an unchanged edit never writes.
    QDoubleSpinBox box;
    // With three decimals, setValue rounds to whole milliseconds, and the range makes 100 s
    // (100000 ms) the last value the box accepts.
    box.setDecimals(3);
    box.setRange(0.0, 100.0);
    int truncatedWrong = 0;
    // All 100001 millisecond counts from 0 through 100000 are tried.
    for (int ms = 0; ms <= 100000; ++ms) {
        // durationSeconds turns the count into seconds. value() then returns the double the box
        // holds after its own rounding, which is what an edit would hand back.
        box.setValue(durationSeconds(ms));
        const double shown = box.value();
        // The first count that does not come back unchanged fails the test, and the message shows
        // the count, the seconds shown and the milliseconds returned.
        if (::durationMilliseconds(shown) != ms)
            QFAIL(qPrintable(QStringLiteral("%1 ms shows as %2 s and returns as %3 ms")
                                 .arg(ms)
                                 .arg(shown, 0, 'f', 3)
                                 .arg(::durationMilliseconds(shown))));
        // Plain truncation is counted alongside. For example, 2005 ms shows as 2.005, whose
        // product with 1000 is 2004.999..., so truncation would give 2004.
        if (static_cast<int>(std::trunc(shown * 1000.0)) != ms)
            ++truncatedWrong;
    }
    // The values truncation gets wrong exist, so the loop above exercises the rounding.
    QVERIFY(truncatedWrong > 0);
}

// QTEST_MAIN creates a full QApplication, which the QDoubleSpinBox in this test needs.
QTEST_MAIN(TestSensorDisplay)
#include "tst_sensordisplay.moc"
