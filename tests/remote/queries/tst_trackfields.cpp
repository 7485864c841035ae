// The fields every track carries to a phone: one form of its time, whether it plays there, and
// its path cut to the file's suffix.
#include "remote/queries/trackfields.h"
#include "testmain.h"

using namespace velmora;

// Both functions under test change a JSON object in place and need no library. Each test therefore
// builds the object, makes one call and looks at what the object holds afterwards.
class TestTrackFields : public QObject
{
    Q_OBJECT

private slots:
    void time_data()
    {
        QTest::addColumn<QJsonValue>("stored");
        QTest::addColumn<QJsonValue>("sent");
        // 75 minutes and 30 seconds are 4530 seconds, which come out as 1:15:30. Below an hour the
        // form stays minutes and seconds, as the next row shows.
        QTest::newRow("75:30 as hours") << QJsonValue("75:30") << QJsonValue("1:15:30");
        QTest::newRow("59:59 stays") << QJsonValue("59:59") << QJsonValue("59:59");
        QTest::newRow("60:00 is an hour") << QJsonValue("60:00") << QJsonValue("1:00:00");
        QTest::newRow("1:2:3 two digits wide") << QJsonValue("1:2:3") << QJsonValue("1:02:03");
        QTest::newRow("blanks around parts") << QJsonValue(" 75 : 30 ") << QJsonValue("1:15:30");
        QTest::newRow("four parts stay") << QJsonValue("1:00:00:00") << QJsonValue("1:00:00:00");
        QTest::newRow("one part stays") << QJsonValue("4000") << QJsonValue("4000");
        QTest::newRow("a part not a number stays") << QJsonValue("5:x0") << QJsonValue("5:x0");
        QTest::newRow("a negative part stays") << QJsonValue("-75:30") << QJsonValue("-75:30");
        QTest::newRow("an empty part stays") << QJsonValue("75:") << QJsonValue("75:");
        // Counted in seconds, this many hours is about 3.6e20, more than a 64-bit integer holds.
        // The text has to stay as stored instead of wrapping round.
        QTest::newRow("beyond any clock stays") << QJsonValue("99999999999999999:00:00") << QJsonValue("99999999999999999:00:00");
        // Only text is rewritten. 4530 is the number of seconds in 75:30, yet it is sent on as a
        // plain number.
        QTest::newRow("a number stays") << QJsonValue(4530) << QJsonValue(4530);
        QTest::newRow("absent stays absent") << QJsonValue(QJsonValue::Undefined) << QJsonValue(QJsonValue::Undefined);
    }
    void time()
    {
        QFETCH(QJsonValue, stored);
        QFETCH(QJsonValue, sent);
        QJsonObject track{{"title", "x"}};
        // The key is left out for the undefined case, so the last check also shows that no "time"
        // is added to a track that had none.
        if (!stored.isUndefined())
            track.insert("time", stored);
        normaliseTrackTime(track);
        QCOMPARE(track.value("time"), sent);
        QCOMPARE(track.value("title").toString(), QStringLiteral("x"));
    }

    // Scoped stands for a share's phone. It gets no path, and a track that would need converting
    // is refused with a reason, where a paired phone gets "tx" and the length.
    void playability_data()
    {
        QTest::addColumn<QVariantMap>("entry");
        QTest::addColumn<bool>("scoped");
        QTest::addColumn<QJsonObject>("fields"); // what the row holds afterwards

        const QVariantMap sacd{{"path", "/m/disc.iso"}, {"sacd", true}, {"time", "1:02:03"}};
        const QString sacdWhy = QStringLiteral("This track lives inside a SACD disc image rather than in a file of its "
                                               "own. It plays on the computer.");
        QTest::newRow("a flac plays as it is")
            << QVariantMap{{"path", "/m/a/CD1/01 Intro.flac"}, {"time", "3:00"}} << false
            << QJsonObject{{"pa", true}, {"path", ".flac"}};
        QTest::newRow("a flac plays for a guest too, without its suffix")
            << QVariantMap{{"path", "/m/a/CD1/01 Intro.flac"}, {"time", "3:00"}} << true << QJsonObject{{"pa", true}};
        // 1:02:03 is 3600 + 120 + 3 = 3723 seconds, hence 3723000 ms. The length comes from the
        // entry's time and replaces the stale 1 in the row.
        QTest::newRow("SACD converted for a paired phone")
            << sacd << false << QJsonObject{{"pa", true}, {"tx", true}, {"durMs", 3723000}, {"path", ".iso"}};
        QTest::newRow("SACD refused to a guest, with the reason")
            << sacd << true << QJsonObject{{"pa", false}, {"paWhy", sacdWhy}};
        // The only dot is in the folder "a.b", so there is no suffix. The path becomes empty text
        // but stays in the row, and 0:10 gives 10000 ms.
        QTest::newRow("no suffix: empty path, converted")
            << QVariantMap{{"path", "/m/a.b/track"}, {"time", "0:10"}} << false
            << QJsonObject{{"pa", true}, {"tx", true}, {"durMs", 10000}, {"path", ""}};
        QTest::newRow("a dot in a folder is no suffix")
            << QVariantMap{{"path", "/m/v1.0/track"}} << true
            << QJsonObject{{"pa", false}, {"paWhy", "This file is in a format phones do not decode. It plays on the computer."}};
    }
    void playability()
    {
        QFETCH(QVariantMap, entry);
        QFETCH(bool, scoped);
        QFETCH(QJsonObject, fields);
        // A row copied from its entry, with stale claims a stored map might hold.
        QJsonObject row = QJsonObject::fromVariantMap(entry);
        // The stale values must go or be replaced: the flac rows expect neither "tx", "paWhy" nor
        // "durMs" afterwards.
        row.insert("tx", true);
        row.insert("paWhy", "stale");
        row.insert("durMs", 1);
        trackPlayability(row, entry, scoped);
        // These two were copied in from the entry and are not listed in the expected fields, so
        // they are dropped before the whole row is compared.
        for (const char *key : {"sacd", "time"})
            row.remove(key);
        QCOMPARE(row, fields);
    }
};

VELMORA_TEST_MAIN(TestTrackFields)
#include "tst_trackfields.moc"
