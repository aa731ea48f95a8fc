// resultText: how the program judges every result object the SDK returns.

#include "sdk.h"

#include <QtTest>

namespace {
class FakeResult final : public kv::IResult {
public:
    FakeResult(int status, const char* text) : status_(status), text_(text) {}
    const char* getErrorText() override
    {
        ++textReads;
        return released ? "released" : text_;
    }
    void reserved1() override {}
    void reserved2() override {}
    int getStatus() override { return status_; }
    void release() override { ++releases; released = true; }

    int textReads = 0;
    int releases = 0;
    bool released = false;

private:
    int status_;
    const char* text_;
};
} // namespace

class TestSdk : public QObject {
    Q_OBJECT
private slots:
    void resultText_data();
    void resultText();
    void resultTextOfNull();
    void readSdkText_data();
    void readSdkText();
};

void TestSdk::resultText_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("error");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("textReads");

    QTest::newRow("success") << 2 << QByteArray("ignored") << QString() << 0;
    QTest::newRow("failure with text") << 1 << QByteArray("Sensor busy") << "Sensor busy" << 1;
    QTest::newRow("status zero") << 0 << QByteArray("Timeout") << "Timeout" << 1;
    QTest::newRow("utf-8 text") << 3 << QByteArray("Fehler: \xc3\xbc") << QString::fromUtf8("Fehler: \xc3\xbc") << 1;
    // A failure without a message must never read as success.
    QTest::newRow("failure with empty text") << 1 << QByteArray("") << "Unknown camera SDK error." << 1;
}

void TestSdk::resultText()
{
    QFETCH(int, status);
    QFETCH(QByteArray, error);
    QFETCH(QString, expected);
    QFETCH(int, textReads);

    FakeResult result(status, error.constData());
    QCOMPARE(::resultText(&result), expected);
    QCOMPARE(result.textReads, textReads);
    // Released exactly once, and only after the text was copied.
    QCOMPARE(result.releases, 1);
}

void TestSdk::resultTextOfNull()
{
    QVERIFY(!::resultText(nullptr).isEmpty());
}

void TestSdk::readSdkText_data()
{
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain") << QByteArray("KV-1001\0garbage", 15) << "KV-1001";
    QTest::newRow("empty") << QByteArray() << QString();
    QTest::newRow("utf-8") << QByteArray("K\xc3\xa4mera") << QString::fromUtf8("K\xc3\xa4mera");
    // A text that fills the whole buffer without a terminating zero is cut at the buffer's end.
    QTest::newRow("unterminated") << QByteArray(255, 'x') << QString(255, QLatin1Char('x'));
}

void TestSdk::readSdkText()
{
    QFETCH(QByteArray, written);
    QFETCH(QString, expected);

    int seenLength = -1;
    bool zeroFilled = true;
    const QString text = ::readSdkText([&](char* buffer, int* length) {
        seenLength = *length;
        for (int i = 0; i < SdkTextBufferSize; ++i)
            zeroFilled = zeroFilled && buffer[i] == 0;
        memcpy(buffer, written.constData(), static_cast<size_t>(written.size()));
        *length = written.size();
    });
    QCOMPARE(seenLength, SdkTextBufferSize);
    QVERIFY(zeroFilled);
    QCOMPARE(text, expected);
}

QTEST_GUILESS_MAIN(TestSdk)
#include "tst_sdk.moc"
