// The track list text albums stores is the one Qt's JSON writer gives, whatever the tracks hold.
#include "library/commit/tracklistjson.h"
#include "testmain.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtTest/QtTest>

using namespace velmora;

// The expected text is computed by Qt while the test runs, so a new row needs an input and no
// hand-written JSON.
class TestTracklistJson : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sameAsQt_data();
    void sameAsQt();
};

void TestTracklistJson::sameAsQt_data()
{
    QTest::addColumn<QVariantList>("list");
    // Inserting into a QVariantMap replaces the value of a key it already holds. A row that passes
    // "title" therefore overrides "Song", while a key such as "disc" is added to the three basic
    // fields.
    const auto track = [](const QVariantMap &extra) {
        QVariantMap t{{"title", QStringLiteral("Song")}, {"time", QStringLiteral("3:07")}, {"path", QStringLiteral("01 Song.flac")}};
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            t.insert(it.key(), it.value());
        return QVariant(t);
    };
    QTest::newRow("empty") << QVariantList{};
    QTest::newRow("plain") << QVariantList{track({}), track({{"artist", QStringLiteral("Guest")}})};
    // 1 << 40 is 1099511627776, too large for 32 bits, so narrowing the value to int would show up
    // as a difference.
    QTest::newRow("numbers and flags")
        << QVariantList{track({{"disc", 2}, {"startMs", qint64(1) << 40}, {"endMs", qint64(-1)}, {"dsd", true}, {"sacd", false}})};
    QTest::newRow("quotes and backslashes") << QVariantList{track({{"title", QStringLiteral("Say \"hi\" \\ bye /")}})};
    QTest::newRow("beyond ascii")
        << QVariantList{track({{"title", QStringLiteral("Ça ira · Лето · 夏 · \U0001F3B5")}, {"discTitle", QString()}})};
    QTest::newRow("control characters") << QVariantList{track({{"title", QStringLiteral("tab\there\nline\x01")}})};
    // 0xD834 is a high surrogate, and the "x" after it can't complete the pair, so the title is
    // not well-formed UTF-16.
    QTest::newRow("a lone half of a pair") << QVariantList{track({{"title", QString(QChar(0xD834)) + QStringLiteral("x")}})};
    // 1e21 is a whole number but beyond the range of a 64-bit integer, which ends near 9.2e18.
    QTest::newRow("fractions") << QVariantList{track({{"gain", 0.1}, {"peak", 1e21}})};
    QTest::newRow("nested") << QVariantList{track({{"sounds", QVariantList{QVariantMap{{"label", QStringLiteral("Stereo")}}}}})};
    QTest::newRow("missing value") << QVariantList{track({{"artist", QVariant()}})};
    QTest::newRow("not a map") << QVariantList{QStringLiteral("loose"), 3};
}

void TestTracklistJson::sameAsQt()
{
    QFETCH(QVariantList, list);
    // Qt's UTF-8 output is decoded back to a QString because QCOMPARE needs the same type on both
    // sides. Compact leaves out line breaks and indentation, so every character of the two texts
    // must match.
    const QString qt = QString::fromUtf8(QJsonDocument(QJsonArray::fromVariantList(list)).toJson(QJsonDocument::Compact));
    QCOMPARE(compactTracklistJson(list), qt);
}

VELMORA_TEST_MAIN(TestTracklistJson)
#include "tst_tracklistjson.moc"
