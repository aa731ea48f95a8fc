// SPDX-License-Identifier: GPL-3.0-or-later
// The codec that keeps the bytes of names that are not valid UTF-8: every byte sequence decodes
// to a text that encodes back to exactly those bytes, valid UTF-8 decodes as UTF-8 does, and
// installed for the locale it carries such a name through Qt's file functions to the file.

#include "sdk/localnames.h"

#include <QtTest>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextCodec>

#include <fcntl.h>
#include <unistd.h>

class TestLocalNames : public QObject {
    Q_OBJECT
private slots:
    void everyByteAloneRoundTrips();
    void everyPairRoundTrips();
    void invalidSequencesEscapeEachByte_data();
    void invalidSequencesEscapeEachByte();
    void validUtf8Unchanged_data();
    void validUtf8Unchanged();
    void randomBytesRoundTripInPieces();
    void unencodableTextReplaced_data();
    void unencodableTextReplaced();
    void localeCodecCarriesNamesToFiles();
};

namespace {

QString decode(const QByteArray& bytes)
{
    return escapingUtf8Codec()->toUnicode(bytes);
}

QByteArray encode(const QString& text)
{
    return escapingUtf8Codec()->fromUnicode(text);
}

QString escaped(std::initializer_list<int> bytes)
{
    QString text;
    for (const int byte : bytes)
        text += QChar(static_cast<char16_t>(0xDC00 + byte));
    return text;
}

}   // namespace

void TestLocalNames::everyByteAloneRoundTrips()
{
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        const QByteArray bytes(1, static_cast<char>(byte));
        const QString text = decode(bytes);
        QCOMPARE(text, escaped({byte}));
        QCOMPARE(escapedByte(text.at(0).unicode()), byte);
        QCOMPARE(encode(text), bytes);
        // Between ASCII letters, where a file name has it.
        const QByteArray name = "a" + bytes + ".bit";
        QCOMPARE(decode(name), QStringLiteral("a") + escaped({byte}) + QStringLiteral(".bit"));
        QCOMPARE(encode(decode(name)), name);
        // Through a std::string, as a path is handed to the firmware controller.
        QCOMPARE(pathToStdString(decode(name)), name.toStdString());
        QCOMPARE(pathFromStdString(name.toStdString()), decode(name));
    }
    QCOMPARE(escapedByte(0xDC7F), -1);
    QCOMPARE(escapedByte(0xDD00), -1);
    QCOMPARE(escapedByte(u'x'), -1);
}

// Every two bytes above ASCII, valid sequences among them (C3 A9) and not, and each followed by
// a third byte: the bytes come back, and a valid pair decodes to its one character.
void TestLocalNames::everyPairRoundTrips()
{
    for (int first = 0x80; first <= 0xFF; ++first) {
        for (int second = 0x80; second <= 0xFF; ++second) {
            for (const char third : {'\0', 'x', '\x80', '\xbf'}) {
                QByteArray bytes;
                bytes += static_cast<char>(first);
                bytes += static_cast<char>(second);
                if (third)
                    bytes += third;
                const QString text = decode(bytes);
                if (encode(text) != bytes)
                    QFAIL(qPrintable("bytes " + bytes.toHex(' ') + " came back as "
                                     + encode(text).toHex(' ')));
            }
            QByteArray pair;
            pair += static_cast<char>(first);
            pair += static_cast<char>(second);
            const bool valid = first >= 0xC2 && first <= 0xDF && second <= 0xBF;
            if (valid)
                QCOMPARE(decode(pair), QString::fromUtf8(pair));
            else
                QCOMPARE(decode(pair).size(), 2);
        }
    }
}

void TestLocalNames::invalidSequencesEscapeEachByte_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");

    QTest::newRow("lone continuation") << QByteArray("\x80") << escaped({0x80});
    QTest::newRow("Latin-1 e acute") << QByteArray("caf\xe9.bit")
                                     << "caf" + escaped({0xE9}) + ".bit";
    QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << escaped({0xC0, 0xAF});
    QTest::newRow("overlong three bytes") << QByteArray("\xe0\x80\xaf")
                                          << escaped({0xE0, 0x80, 0xAF});
    QTest::newRow("overlong four bytes") << QByteArray("\xf0\x80\x80\xaf")
                                         << escaped({0xF0, 0x80, 0x80, 0xAF});
    // An encoded surrogate must not decode to the character that stands for a byte.
    QTest::newRow("encoded escape") << QByteArray("\xed\xb3\xbf") << escaped({0xED, 0xB3, 0xBF});
    QTest::newRow("encoded high surrogate") << QByteArray("\xed\xa0\x80")
                                            << escaped({0xED, 0xA0, 0x80});
    QTest::newRow("beyond U+10FFFF") << QByteArray("\xf4\x90\x80\x80")
                                     << escaped({0xF4, 0x90, 0x80, 0x80});
    QTest::newRow("never a lead") << QByteArray("\xf5\xfe\xff") << escaped({0xF5, 0xFE, 0xFF});
    QTest::newRow("cut short at the end") << QByteArray("a\xe2\x82") << "a" + escaped({0xE2, 0x82});
    QTest::newRow("cut short by ASCII") << QByteArray("\xe2\x82(") << escaped({0xE2, 0x82}) + "(";
    QTest::newRow("cut short by a new sequence")
        << QByteArray("\xe2\xc3\xa9") << escaped({0xE2}) + QChar(0xE9);
}

void TestLocalNames::invalidSequencesEscapeEachByte()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(decode(bytes), text);
    QCOMPARE(encode(text), bytes);
    QCOMPARE(pathFromStdString(pathToStdString(text)), text);
}

void TestLocalNames::validUtf8Unchanged_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("ASCII with controls") << QStringLiteral("\x1b[31mevil\n.bit");
    QTest::newRow("two bytes") << QString::fromUtf8("Kamera S\xc3\xbc"
                                                    "d \xc2\x80\xdf\xbf");
    QTest::newRow("three bytes") << QString::fromUtf8("\xe0\xa0\x80 \xe2\x82\xac \xef\xbf\xbf");
    QTest::newRow("just below the surrogates") << QString::fromUtf8("\xed\x9f\xbf");
    QTest::newRow("four bytes") << QString::fromUtf8("\xf0\x9f\x93\xb7 \xf4\x8f\xbf\xbf");
    // U+10080: its low surrogate is U+DC80, which alone would stand for the byte 0x80.
    QTest::newRow("pair with an escape's low half") << QString::fromUtf8("\xf0\x90\x82\x80");
    QTest::newRow("byte-order mark kept") << QString::fromUtf8("\xef\xbb\xbfname");
}

void TestLocalNames::validUtf8Unchanged()
{
    QFETCH(QString, text);
    const QByteArray bytes = text.toUtf8();
    QCOMPARE(decode(bytes), text);
    QCOMPARE(encode(text), bytes);
    QCOMPARE(pathFromStdString(pathToStdString(text)), text);
}

// Random bytes, mostly above ASCII, decoded whole and in pieces cut anywhere (as a stream is
// read): the same text, and the bytes again.
void TestLocalNames::randomBytesRoundTripInPieces()
{
    QRandomGenerator random(27);
    for (int round = 0; round < 2000; ++round) {
        QByteArray bytes;
        const int size = 1 + static_cast<int>(random.bounded(12));
        for (int i = 0; i < size; ++i) {
            const quint32 pick = random.bounded(8);
            // Leads, continuations and ASCII in the proportions that make valid sequences likely.
            bytes += static_cast<char>(pick == 0  ? random.bounded(0x80)
                                       : pick < 4 ? 0x80 + random.bounded(0x40)
                                                  : 0xC0 + random.bounded(0x40));
        }
        const QString whole = decode(bytes);
        QCOMPARE(encode(whole), bytes);
        for (int cut = 0; cut <= bytes.size(); ++cut) {
            QTextDecoder decoder(escapingUtf8Codec());
            QString pieces = decoder.toUnicode(bytes.left(cut));
            pieces += decoder.toUnicode(bytes.mid(cut));
            if (decoder.hasFailure() || pieces != whole.left(pieces.size()))
                QFAIL(qPrintable("bytes " + bytes.toHex(' ') + " cut at " + QString::number(cut)));
            QTextEncoder encoder(escapingUtf8Codec());
            const int middle = whole.size() / 2;
            QByteArray encoded = encoder.fromUnicode(whole.left(middle));
            encoded += encoder.fromUnicode(whole.mid(middle));
            QCOMPARE(encoded, bytes);
        }
    }
}

void TestLocalNames::unencodableTextReplaced_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("lone high surrogate") << QString(QChar(0xD800)) + "a" << QByteArray("?a");
    QTest::newRow("high surrogate at the end") << "a" + QString(QChar(0xDBFF)) << QByteArray("a?");
    QTest::newRow("low surrogate of no byte") << QString(QChar(0xDC7F)) << QByteArray("?");
    QTest::newRow("two high surrogates") << QString(QChar(0xD800)) + QChar(0xD800) + QChar(0xDC00)
                                         << QByteArray("?\xf0\x90\x80\x80");
}

void TestLocalNames::unencodableTextReplaced()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(encode(text), bytes);
}

// As the locale's codec, a file whose name is not valid UTF-8 is listed, found and opened by
// the name Qt gives it, and a name of that form reaches the system as its bytes.
void TestLocalNames::localeCodecCarriesNamesToFiles()
{
    QTextCodec* const before = QTextCodec::codecForLocale();
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    QVERIFY(useEscapingLocaleCodec());
    QCOMPARE(QTextCodec::codecForLocale(), escapingUtf8Codec());
    QVERIFY(useEscapingLocaleCodec());   // a second call changes nothing
    // A locale of another 8-bit codec keeps it: that one maps every byte already.
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("ISO-8859-15"));
    QVERIFY(!useEscapingLocaleCodec());
    QCOMPARE(QTextCodec::codecForLocale()->name(), QByteArray("ISO-8859-15"));
    QTextCodec::setCodecForLocale(escapingUtf8Codec());

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray raw = "\xff\xfe caf\xe9 \xc3\xa9.bit";
    const QByteArray rawPath = QFile::encodeName(dir.path()) + '/' + raw;
    const int fd = ::open(rawPath.constData(), O_CREAT | O_WRONLY | O_EXCL, 0600);
    QVERIFY(fd >= 0);
    QCOMPARE(::write(fd, "firmware", 8), ssize_t(8));
    ::close(fd);

    const QStringList listed = QDir(dir.path()).entryList(QDir::Files);
    QCOMPARE(listed.size(), 1);
    QCOMPARE(listed.first(), escaped({0xFF, 0xFE}) + " caf" + escaped({0xE9}) + QString::fromUtf8(" \xc3\xa9.bit"));
    QCOMPARE(QFile::encodeName(listed.first()), raw);
    QCOMPARE(QFile::decodeName(raw), listed.first());
    QFile file(QDir(dir.path()).filePath(listed.first()));
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.errorString()));
    QCOMPARE(file.readAll(), QByteArray("firmware"));
    QVERIFY(QFileInfo(QString::fromLocal8Bit(rawPath)).isFile());
    QVERIFY(QFile::remove(file.fileName()));
    QCOMPARE(::access(rawPath.constData(), F_OK), -1);
    QTextCodec::setCodecForLocale(before);
}

QTEST_GUILESS_MAIN(TestLocalNames)
#include "tst_localnames.moc"
