// SPDX-License-Identifier: GPL-3.0-or-later
// resultText: how the program judges every result object the SDK returns.

#include "sdk/sdk.h"

#include <QtTest>

#include <limits>
#include <memory>
#include <vector>

namespace {

// The result side of a fake SDK: hands out result objects of any status and counts, per status,
// how often the program released them. It also notes what a real SDK could not survive: a result
// released twice, or touched after its release.
class FakeResults {
public:
    class Result final : public kv::IResult {
    public:
        Result(FakeResults& owner, int status, const char* text)
            : owner_(owner), status_(status), text_(text)
        {
        }
        const char* getErrorText() override
        {
            ++textReads;
            touch();
            return text_;
        }
        void reserved1() override { }
        void reserved2() override { }
        int getStatus() override
        {
            touch();
            return status_;
        }
        void release() override
        {
            if (released)
                ++owner_.doubleReleases;
            released = true;
            ++owner_.releases[status_];
        }

        int textReads = 0;
        bool released = false;

    private:
        void touch()
        {
            if (released)
                ++owner_.usesAfterRelease;
        }

        FakeResults& owner_;
        int status_;
        const char* text_;
    };

    // A new result object; it lives as long as this fake.
    Result* make(int status, const char* text)
    {
        results.push_back(std::make_unique<Result>(*this, status, text));
        return results.back().get();
    }

    QMap<int, int> releases;
    int doubleReleases = 0;
    int usesAfterRelease = 0;

private:
    std::vector<std::unique_ptr<Result>> results;
};

}   // namespace

class TestSdk : public QObject {
    Q_OBJECT
private slots:
    void resultText_data();
    void resultText();
    void onlySuccessIsReleased();
    void sharedFailureObject();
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
    QTest::addColumn<int>("releases");

    QTest::newRow("success") << 2 << QByteArray("ignored") << QString() << 0 << 1;
    QTest::newRow("failure with text") << 1 << QByteArray("Sensor busy") << "Sensor busy" << 1 << 0;
    QTest::newRow("status zero") << 0 << QByteArray("Timeout") << "Timeout" << 1 << 0;
    QTest::newRow("utf-8 text") << 3 << QByteArray("Fehler: \xc3\xbc")
                                << QString::fromUtf8("Fehler: \xc3\xbc") << 1 << 0;
    // A failure without a message must never read as success.
    QTest::newRow("failure with empty text")
        << 1 << QByteArray("") << "Unknown camera SDK error." << 1 << 0;
    QTest::newRow("failure with no text")
        << 1 << QByteArray() << "Unknown camera SDK error." << 1 << 0;
}

void TestSdk::resultText()
{
    QFETCH(int, status);
    QFETCH(QByteArray, error);
    QFETCH(QString, expected);
    QFETCH(int, textReads);
    QFETCH(int, releases);

    FakeResults sdk;
    FakeResults::Result* result = sdk.make(status, error.isNull() ? nullptr : error.constData());
    QCOMPARE(::resultText(result), expected);
    QCOMPARE(result->textReads, textReads);
    QCOMPARE(sdk.releases.value(status), releases);
    QCOMPARE(sdk.usesAfterRelease, 0);
}

void TestSdk::onlySuccessIsReleased()
{
    // Every status a result can carry, with every kind of error text, judged many times over:
    // successes are released once each, failures never.
    const int statuses[] = {std::numeric_limits<int>::min(), -1, 0, 1, 2, 3, 255,
                            std::numeric_limits<int>::max()};
    const char* const texts[] = {nullptr, "", "Flash busy"};
    const int rounds = 3;
    FakeResults sdk;
    QMap<int, int> judged;
    for (int round = 0; round < rounds; ++round) {
        for (int status : statuses) {
            for (const char* text : texts) {
                const QString judgement = ::resultText(sdk.make(status, text));
                QCOMPARE(judgement.isEmpty(), status == kv::ResultSuccess);
                ++judged[status];
            }
        }
    }
    for (int status : statuses)
        QCOMPARE(sdk.releases.value(status), status == kv::ResultSuccess ? judged.value(status) : 0);
    QCOMPARE(sdk.doubleReleases, 0);
    QCOMPARE(sdk.usesAfterRelease, 0);
}

void TestSdk::sharedFailureObject()
{
    // An SDK that keeps one error object per camera hands the same failure out on every failed
    // call: each is judged with its text, and the object survives them all.
    FakeResults sdk;
    FakeResults::Result* shared = sdk.make(1, "Camera not responding");
    for (int call = 0; call < 3; ++call)
        QCOMPARE(::resultText(shared), QStringLiteral("Camera not responding"));
    QVERIFY(!shared->released);
    QCOMPARE(sdk.doubleReleases, 0);
    QCOMPARE(sdk.usesAfterRelease, 0);
}

void TestSdk::resultTextOfNull()
{
    QCOMPARE(::resultText(nullptr), QStringLiteral("The camera SDK returned no result."));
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
