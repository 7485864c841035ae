// What stands between a phone and a track's file, decided from the track map alone, and the
// stored clock texts read as milliseconds, absurd ones included.
#include "library/phoneblocker.h"
#include "testmain.h"

#include <limits>

using namespace velmora;

// Table tests for free functions that need no file, database or device: the paths in the rows do
// not exist. The blocker is compared as a number, so the order of the PhoneBlocker values is fixed
// by these rows as well.
class TestPhoneBlocker : public QObject
{
    Q_OBJECT

private slots:
    void blocker_data()
    {
        QTest::addColumn<QVariantMap>("track");
        QTest::addColumn<int>("blocker");
        const auto file = [](const char *path) { return QVariantMap{{"path", QString::fromUtf8(path)}}; };
        // Takes the map by value and returns the changed copy, so calls can be nested to set
        // several keys.
        const auto with = [](QVariantMap m, const char *key, const QVariant &v) {
            m.insert(QString::fromLatin1(key), v);
            return m;
        };
        QTest::newRow("flac plays") << file("/m/a/01.flac") << 0;
        QTest::newRow("FLAC in capitals plays") << file("/m/a/01.FLAC") << 0;
        for (const char *s : {"mp3", "m4a", "mp4", "aac", "ogg", "oga", "opus", "wav", "wave"})
            QTest::addRow("%s plays", s) << file(QByteArray("/m/a/x.").append(s).constData()) << 0;
        // Start 0 with end -1 means the whole file. An end of 0 counts as no end too, so only a
        // start or an end above 0 makes a cut.
        QTest::newRow("start 0 and end -1 is no cut") << with(with(file("/m/a.flac"), "startMs", 0), "endMs", -1) << 0;
        QTest::newRow("end 0 is no cut") << with(file("/m/a.flac"), "endMs", 0) << 0;
        QTest::newRow("a part of a longer file") << with(with(file("/m/a.flac"), "startMs", 0), "endMs", 180000) << 1;
        QTest::newRow("a late start") << with(file("/m/a.flac"), "startMs", 5) << 1;
        QTest::newRow("DSD flag") << with(file("/m/a.flac"), "dsd", true) << 2;
        QTest::newRow("a DSF file without the flag") << file("/m/a/01.dsf") << 2;
        QTest::newRow("DFF") << file("/m/a/01.DFF") << 2;
        QTest::newRow("DVD-Audio") << with(file("/m/a.iso"), "dvda", true) << 3;
        QTest::newRow("Blu-ray") << with(file("/m/BD"), "bluray", true) << 4;
        QTest::newRow("an ISO image without the flag") << file("/m/disc.iso") << 5;
        // When several reasons apply, one is reported. These two rows fix the order: SACD wins
        // over a cut and over DVD-Audio.
        QTest::newRow("SACD that is also cut stays SACD")
            << with(with(file("/m/disc.iso"), "sacd", true), "startMs", 1000) << 5;
        QTest::newRow("SACD before DVD-Audio") << with(with(file("/m/disc.iso"), "sacd", true), "dvda", true) << 5;
        QTest::newRow("WMA") << file("/m/a/01.wma") << 6;
        QTest::newRow("APE") << file("/m/a/01.ape") << 6;
        // The only dot is in the folder's name, which must not be taken for the file's ending.
        QTest::newRow("no dot in the name") << file("/m/a.b/track") << 6;
        QTest::newRow("no path at all") << QVariantMap{} << 6;
    }
    void blocker()
    {
        QFETCH(QVariantMap, track);
        QFETCH(int, blocker);
        const PhoneBlocker b = phoneBlocker(track);
        QCOMPARE(int(b), blocker);
        // Holds in every row, also for 0, where nothing stands in the way.
        QVERIFY(blockerConvertible(b));
        // The text is null exactly when the track plays as it is, so a caller may test the text
        // instead of the value.
        QCOMPARE(blockerText(b).isNull(), blocker == 0);
    }

    void texts()
    {
        QCOMPARE(blockerText(PhoneBlocker::Bluray),
                 QStringLiteral("This track lives on a Blu-ray. The computer decodes it and sends it as PCM."));
        // 7 is one past the last value and gives a null text instead of one belonging to another
        // reason.
        QVERIFY(blockerText(PhoneBlocker(7)).isNull());
        QStringList seen;
        for (int b = 1; b <= 6; ++b)
            seen << blockerText(PhoneBlocker(b));
        // Six texts must remain once duplicates are gone, so no two reasons share a wording.
        seen.removeDuplicates();
        QCOMPARE(seen.size(), 6);
    }

    void clock_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("ms");
        constexpr qint64 top = std::numeric_limits<qint64>::max();
        // 4 * 60 + 12 is 252 seconds, or 252000 ms.
        QTest::newRow("m:ss") << "4:12" << qint64(252000);
        QTest::newRow("h:mm:ss") << "1:02:03" << qint64(3723000);
        // The empty part keeps its place, so 1 still counts as hours: 3600 + 0 + 5 seconds.
        QTest::newRow("an empty middle part is 0") << "1::5" << qint64(3605000);
        QTest::newRow("bare seconds") << "42" << qint64(42000);
        QTest::newRow("empty") << "" << qint64(0);
        QTest::newRow("a part that is no number is 0") << "5:x0" << qint64(300000);
        // The sign belongs to its own part alone: -60 + 30 gives -30 seconds.
        QTest::newRow("negative parts count as written") << "-1:30" << qint64(-30000);
        // The hours alone come to about 3.6e23 ms, far above the 64-bit limit of about 9.2e18, so
        // the result is held at the limit instead of wrapping round.
        QTest::newRow("beyond 64 bits stops at the edge") << "99999999999999999:00:00" << top;
        // 21 parts, so the limit has to hold at each step and not just for three parts.
        QTest::newRow("many parts stop at the edge") << QString("59:").repeated(20) + "59" << top;
    }
    void clock()
    {
        QFETCH(QString, text);
        QFETCH(qint64, ms);
        QCOMPARE(clockToMs(text), ms);
    }
};

VELMORA_TEST_MAIN(TestPhoneBlocker)
#include "tst_phoneblocker.moc"
