// The lengths and box-set indexes: their rows, builds that stop and resume, a stale index rebuilt
// alone, readers beside a build, and identification by lengths and by the shape of one disc.
#include "albumdbfixture.h"
#include "logcollector.h"
#include "records/albumdbopen.h"
#include "records/derivedindexes.h"
#include "records/matcher.h"
#include "testmain.h"

#include <QtCore/QFile>
#include <QtCore/QSemaphore>
#include <QtCore/QThread>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>

#include <atomic>

using namespace velmora;
using velmora::mb::Durations;
using velmora::mb::IndexState;

Q_DECLARE_METATYPE(velmora::mb::Durations)

namespace {

const QList<qint32> lantern{241, 198, 305, 222, 187, 264, 230, 201, 276, 318};
const QList<qint32> twinLayers{301, 256, 198, 277, 242, 219, 288, 305, 230, 264};
const QList<qint32> copper{212, 198, 244, 231, 205, 266, 190, 238};
const QList<qint32> glass{233, 251, 198, 276, 305, 222, 241, 260, 219};
const QList<qint32> tide{187, 243, 265, 199, 312, 228, 254, 201, 276, 233};
const QList<qint32> three{244, 201, 288, 263, 219, 305, 232, 271, 256};
const QList<qint32> setOfFive{181, 204, 233, 197, 251, 262, 199, 288, 240, 211, 230, 222, 209, 256, 241, 218, 275, 202, 264, 229, 247};
const QList<qint32> orchestral{402, 515, 388, 611, 477, 530};
const QList<qint32> chamber{331, 298, 405, 366, 312, 287};

QByteArray secsOf(const QList<int> &lengths)
{
    QByteArray bytes;
    for (int length : lengths) {
        bytes.append(char(length & 0xFF));
        bytes.append(char((length >> 8) & 0xFF));
    }
    return bytes;
}

QList<qint32> with(QList<qint32> lengths, int index, int delta)
{
    lengths[index] += delta;
    return lengths;
}

QList<qint32> range(int first, int count, int step, int base)
{
    QList<qint32> lengths;
    for (int k = first; k < first + count; ++k)
        lengths << base + step * k;
    return lengths;
}

// One value of a writable look at the file, outside any matcher.
QVariant valueOf(const QString &path, const QString &statement)
{
    static std::atomic<int> serial{0};
    const QString name = QStringLiteral("lengths-peek-%1").arg(serial.fetch_add(1));
    QVariant value;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(statement) && q.next())
                value = q.value(0);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return value;
}

// 200,100 more releases of two tracks and track lists of two discs: more than one batch of either build.
QStringList bulkReleases()
{
    return {QStringLiteral("insert into release(id, gid, artist, title, ntracks, date, art, album, dur) "
                           "with recursive c(x) as (select 1 union all select x + 1 from c where x < 200100) "
                           "select 1000000 + x, randomblob(16), 'Bulk Artist', 'Bulk ' || x, 8, '1990', 0, null, 2400 from c"),
            QStringLiteral("insert into tracklist(id, titles, secs, discs) select id, '', "
                           "x'2C012C012C012C012C012C012C012C01', '4,4' from release where id > 1000000")};
}

qint64 zeroSpace(const QString &)
{
    return 0;
}

} // namespace

class TestLengthsIndex : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void fingerprint_data();
    void fingerprint();
    void nearlyAllSameLength_data();
    void nearlyAllSameLength();
    void boxDiscRows_data();
    void boxDiscRows();
    void wordSet();
    void buildOnCurated();
    void buildOnEmptyReleaseTable();
    void stoppedAfterFirstBatchAndResumed();
    void resumeNeedsLessRoom();
    void staleIndexRebuiltAlone();
    void readersAnswerDuringBuild();
    void repair();
    void identifyByDurations_data();
    void identifyByDurations();
    void longWayRaisesWanted();
    void releasesByLengths_data();
    void releasesByLengths();
    void identifyByBoxShape_data();
    void identifyByBoxShape();
    void boxShapeWithoutIndex();
    void closedMatcherAnswersEmpty();
    void questionsUseTheirIndexes();

private:
    QString copyOf(const QString &source, const QString &name);

    QTemporaryDir m_dir;
    QString m_plain;   // curated, no derived index
    QString m_indexed; // curated, both indexes built
    QString m_bulk;    // curated and 200,100 bulk releases, no derived index
};

void TestLengthsIndex::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_plain = m_dir.filePath(QStringLiteral("plain.db"));
    QVERIFY(test::makeAlbumDb(m_plain, 0, {QStringLiteral("--word-bag")}));
    m_indexed = copyOf(m_plain, QStringLiteral("indexed"));
    {
        mb::Matcher matcher(m_indexed);
        QVERIFY(matcher.buildLengthsIndex());
        QVERIFY(matcher.buildBoxSetIndex());
    }
    m_bulk = copyOf(m_plain, QStringLiteral("bulk"));
    QVERIFY(test::alterAlbumDb(m_bulk, bulkReleases()));
}

QString TestLengthsIndex::copyOf(const QString &source, const QString &name)
{
    // A build leaves its pages in the write-ahead log while readers stay open.
    if (!test::alterAlbumDb(source, {QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")}))
        return QString();
    const QString path = m_dir.filePath(name + QStringLiteral(".db"));
    QFile::remove(path);
    return QFile::copy(source, path) ? path : QString();
}

void TestLengthsIndex::fingerprint_data()
{
    QTest::addColumn<int>("tracks");
    QTest::addColumn<QList<int>>("lengths");
    QTest::addColumn<bool>("kept");
    QTest::addColumn<QList<int>>("row"); // n, dur, s1, s2, smin, smin2
    QTest::newRow("ordinary") << 4 << QList<int>{300, 120, 200, 150} << true << QList<int>{4, 999, 300, 120, 120, 150};
    QTest::newRow("two shortest tie") << 3 << QList<int>{300, 200, 200} << true << QList<int>{3, 999, 300, 200, 200, 200};
    QTest::newRow("one track repeats itself") << 1 << QList<int>{321} << true << QList<int>{1, 999, 321, 321, 321, 321};
    QTest::newRow("count differs from the blob") << 5 << QList<int>{300, 200, 200} << false << QList<int>();
    QTest::newRow("a track of no length") << 3 << QList<int>{300, 0, 200} << false << QList<int>();
    QTest::newRow("no tracks") << 0 << QList<int>() << false << QList<int>();
    QTest::newRow("over 255 s reads both bytes") << 2 << QList<int>{65535, 256} << true
                                                 << QList<int>{2, 999, 65535, 256, 256, 65535};
}

void TestLengthsIndex::fingerprint()
{
    QFETCH(int, tracks);
    QFETCH(QList<int>, lengths);
    QFETCH(bool, kept);
    QFETCH(QList<int>, row);
    mb::LengthsFingerprint print;
    QCOMPARE(mb::lengthsFingerprintOf(77, tracks, 999, secsOf(lengths), &print), kept);
    if (kept) {
        QCOMPARE((QList<int>{print.n, print.dur, print.s1, print.s2, print.smin, print.smin2}), row);
        QCOMPARE(print.rid, qint64(77));
    }
    // A cut blob (an odd byte short) is read as the tracks it still holds.
    if (kept && tracks > 1)
        QVERIFY(!mb::lengthsFingerprintOf(77, tracks, 999, secsOf(lengths).chopped(1), &print));
}

void TestLengthsIndex::nearlyAllSameLength_data()
{
    QTest::addColumn<Durations>("durations");
    QTest::addColumn<bool>("alike");
    QTest::newRow("8 of 10 within 5 s") << Durations{300, 301, 302, 303, 304, 305, 300, 299, 100, 500} << true;
    QTest::newRow("7 of 10 within 5 s") << Durations{300, 301, 302, 303, 304, 305, 300, 100, 120, 500} << false;
    QTest::newRow("[100, 200]: reference 200") << Durations{100, 200} << false;
    QTest::newRow("two alike") << Durations{200, 205} << true;
    QTest::newRow("one track") << Durations{300} << false;
    QTest::newRow("none") << Durations{} << false;
}

void TestLengthsIndex::nearlyAllSameLength()
{
    QFETCH(Durations, durations);
    QFETCH(bool, alike);
    QCOMPARE(durations.nearlyAllSameLength(), alike);
}

void TestLengthsIndex::boxDiscRows_data()
{
    QTest::addColumn<QString>("discs");
    QTest::addColumn<QList<int>>("lengths");
    QTest::addColumn<QList<int>>("rows"); // n, bucket, off for each row
    QList<int> box;
    for (int k = 0; k < 25; ++k)
        box << 150 + 3 * k;
    auto bucket = [&box](int from, int count) {
        int sum = 0;
        for (int i = from; i < from + count; ++i)
            sum += box.at(i);
        return sum / 10;
    };
    QTest::newRow("12,3,10 skips the short disc") << QStringLiteral("12,3,10") << box
                                                  << QList<int>{12, bucket(0, 12), 0, 10, bucket(15, 10), 15};
    QTest::newRow("an empty entry adds nothing") << QStringLiteral("12,,13") << box
                                                 << QList<int>{12, bucket(0, 12), 0, 13, bucket(12, 13), 12};
    QTest::newRow("numbers that do not add up") << QStringLiteral("12,3,11") << box << QList<int>();
    QTest::newRow("a word counts as nothing") << QStringLiteral("12,x,13") << box
                                              << QList<int>{12, bucket(0, 12), 0, 13, bucket(12, 13), 12};
    QTest::newRow("fewer than four tracks") << QStringLiteral("3") << QList<int>{100, 100, 100} << QList<int>();
    QTest::newRow("no disc list") << QString() << box << QList<int>();
    QTest::newRow("zero lengths allowed") << QStringLiteral("4,4") << QList<int>{0, 0, 0, 19, 5, 5, 5, 5}
                                          << QList<int>{4, 1, 0, 4, 2, 4};
}

void TestLengthsIndex::boxDiscRows()
{
    QFETCH(QString, discs);
    QFETCH(QList<int>, lengths);
    QFETCH(QList<int>, rows);
    QList<mb::BoxDiscRow> made{mb::BoxDiscRow{1, 2, 3, 4}};
    mb::boxDiscRowsOf(90, discs, secsOf(lengths), made);
    QList<int> flat;
    for (qsizetype i = 1; i < made.size(); ++i) {
        flat << made.at(i).n << made.at(i).bucket << made.at(i).off;
        QCOMPARE(made.at(i).tl, qint64(90));
    }
    QCOMPARE(made.first().n, 1); // appended, never replaced
    QCOMPARE(flat, rows);
}

void TestLengthsIndex::wordSet()
{
    QCOMPARE(mb::wordSetOf(QStringLiteral("The Northern Box, CD 3")),
             (QSet<QString>{QStringLiteral("the"), QStringLiteral("northern"), QStringLiteral("box")}));
    // The accent's mark splits the word, and the lone "e" is too short to keep.
    QCOMPARE(mb::wordSetOf(QStringLiteral("Études à Paris")),
             (QSet<QString>{QStringLiteral("tudes"), QStringLiteral("paris")}));
    QCOMPARE(mb::wordSetOf(QStringLiteral("Θάλασσα της νύχτας")),
             (QSet<QString>{QStringLiteral("λασσα"), QStringLiteral("της"), QStringLiteral("χτας")}));
    QCOMPARE(mb::wordSetOf(QStringLiteral("ab-cd 123 x\u00b7y4z")), (QSet<QString>{QStringLiteral("123"), QStringLiteral("y4z")}));
    QVERIFY(mb::wordSetOf(QString()).isEmpty());
}

void TestLengthsIndex::buildOnCurated()
{
    const QString path = copyOf(m_plain, QStringLiteral("build-curated"));
    mb::Matcher matcher(path);
    QCOMPARE(matcher.lengthsIndexState(), IndexState::Absent);
    QList<QPair<qint64, qint64>> progress;
    QString error;
    QVERIFY(matcher.buildLengthsIndex({}, [&](qint64 done, qint64 total) { progress.append({done, total}); }, &error));
    QVERIFY(error.isEmpty());
    QCOMPARE(matcher.lengthsIndexState(), IndexState::Ready);
    QCOMPARE(progress.size(), 1);
    const qint64 highest = valueOf(path, QStringLiteral("select max(id) from release")).toLongLong();
    QCOMPARE(progress.first().second, highest);
    // Rows where a release has a full list of lengths; none for a 0 s track or a missing list.
    QCOMPARE(valueOf(path, QStringLiteral("select count(*) from durfp where rid = 5013")).toInt(), 0);
    QCOMPARE(valueOf(path, QStringLiteral("select count(*) from durfp where rid in (6, 22)")).toInt(), 0);
    QCOMPARE(valueOf(path, QStringLiteral("select n || ',' || dur || ',' || s1 || ',' || s2 || ',' || smin || ',' || smin2 "
                                          "from durfp where rid = 1")).toString(),
             QStringLiteral("10,2442,241,198,187,198"));
    QCOMPARE(valueOf(path, QStringLiteral("select schema || '|' || last || '|' || done from durfp_meta")).toString(),
             QStringLiteral("3|%1|1").arg(highest));
    QCOMPARE(valueOf(path, QStringLiteral("select ident from durfp_meta")).toString(), matcher.identity());

    // Already Ready: true at once, even without room.
    mb::setFreeSpaceTest(zeroSpace);
    QVERIFY(matcher.buildLengthsIndex());
    mb::setFreeSpaceTest(nullptr);

    QVERIFY(matcher.buildBoxSetIndex());
    QCOMPARE(matcher.boxIndexState(), IndexState::Ready);
    QCOMPARE(valueOf(path, QStringLiteral("select group_concat(n || '@' || off, ' ') from (select * from boxdisc where "
                                          "tl = 10 order by off)")).toString(),
             QStringLiteral("12@0 10@15"));
    QCOMPARE(valueOf(path, QStringLiteral("select count(*) from boxdisc where tl = 5000")).toInt(), 0);
}

void TestLengthsIndex::buildOnEmptyReleaseTable()
{
    const QString path = copyOf(m_plain, QStringLiteral("empty"));
    QVERIFY(test::alterAlbumDb(path, {QStringLiteral("delete from release")}));
    mb::Matcher matcher(path);
    QVERIFY(!matcher.buildLengthsIndex());
    QVERIFY(!matcher.buildBoxSetIndex());
    QVERIFY(matcher.lengthsIndexState() != IndexState::Ready);
}

void TestLengthsIndex::stoppedAfterFirstBatchAndResumed()
{
    const QString path = copyOf(m_bulk, QStringLiteral("resume"));
    const qint64 highest = valueOf(path, QStringLiteral("select max(id) from release")).toLongLong();
    const qint64 lengthsBatchEnd = valueOf(path, QStringLiteral("select r.id from release r join tracklist t on t.id = "
                                                                "r.id where r.dur is not null order by r.id limit 1 "
                                                                "offset 199999")).toLongLong();
    const qint64 boxBatchEnd =
        valueOf(path, QStringLiteral("select id from tracklist order by id limit 1 offset 99999")).toLongLong();
    QVERIFY(lengthsBatchEnd > 0 && lengthsBatchEnd < highest);

    mb::Matcher matcher(path);
    int asked = 0;
    QList<qint64> reached;
    const auto stop = [&asked] { ++asked; return false; };
    const auto note = [&reached](qint64 done, qint64 total) { reached << done << total; };
    QVERIFY(!matcher.buildLengthsIndex(stop, note));
    QCOMPARE(asked, 1);
    QCOMPARE(reached, (QList<qint64>{lengthsBatchEnd, highest}));
    QCOMPARE(matcher.lengthsIndexState(), IndexState::Partial);
    QCOMPARE(valueOf(path, QStringLiteral("select last || '|' || done || '|' || schema from durfp_meta")).toString(),
             QStringLiteral("%1|0|3").arg(lengthsBatchEnd));
    QCOMPARE(valueOf(path, QStringLiteral("select count(*) from durfp")).toLongLong(),
             valueOf(path, QStringLiteral("select count(*) from durfp where rid <= %1").arg(lengthsBatchEnd)).toLongLong());

    QVERIFY(!matcher.buildBoxSetIndex(stop, note));
    QCOMPARE(matcher.boxIndexState(), IndexState::Partial);
    QCOMPARE(valueOf(path, QStringLiteral("select last || '|' || done from boxdisc_meta")).toString(),
             QStringLiteral("%1|0").arg(boxBatchEnd));

    // A row the first run wrote stays: the resumed build drops nothing.
    QVERIFY(test::alterAlbumDb(path, {QStringLiteral("insert into durfp values(99, 1, 1, 1, 1, 1, -1)"),
                                      QStringLiteral("insert into boxdisc values(99, 1, -1, 0)")}));
    reached.clear();
    QVERIFY(matcher.buildLengthsIndex({}, note));
    QCOMPARE(reached, (QList<qint64>{highest, highest}));
    QCOMPARE(matcher.lengthsIndexState(), IndexState::Ready);
    QVERIFY(!matcher.lengthsIndexWanted());
    QCOMPARE(valueOf(path, QStringLiteral("select last || '|' || done from durfp_meta")).toString(),
             QStringLiteral("%1|1").arg(highest));
    QCOMPARE(valueOf(path, QStringLiteral("select count(*) from durfp where rid = -1")).toInt(), 1);
    QCOMPARE(valueOf(path, QStringLiteral("select count(*) from durfp where rid > 1000000")).toInt(), 200100);

    reached.clear();
    QVERIFY(matcher.buildBoxSetIndex({}, note));
    QCOMPARE(reached.size(), 4); // two more batches of track lists
    QCOMPARE(matcher.boxIndexState(), IndexState::Ready);
    QCOMPARE(valueOf(path, QStringLiteral("select count(*) from boxdisc where tl = -1")).toInt(), 1);
    QCOMPARE(valueOf(path, QStringLiteral("select count(*) from boxdisc where tl > 1000000")).toInt(), 2 * 200100);

    // Found through the index the two runs made together.
    const mb::Match m = matcher.identifyByDurations(Durations(lantern), 15, 0);
    QCOMPARE(m.releaseId, qint64(1));
}

void TestLengthsIndex::resumeNeedsLessRoom()
{
    const QString path = copyOf(m_bulk, QStringLiteral("room"));
    {
        mb::Matcher matcher(path);
        QVERIFY(!matcher.buildLengthsIndex([] { return false; }));
        QCOMPARE(matcher.lengthsIndexState(), IndexState::Partial);
    }
    // A file of 3 GiB: a fresh build needs a tenth of it, a resumed one only the fixed 200 MiB.
    {
        QFile file(path);
        QVERIFY(file.resize(qint64(3) << 30));
    }
    mb::Matcher matcher(path);
    QVERIFY(matcher.isOpen());
    test::LogCollector log;
    mb::setFreeSpaceTest(zeroSpace);
    QString resumed;
    QString fresh;
    QVERIFY(!matcher.buildLengthsIndex({}, {}, &resumed));
    QVERIFY(!matcher.buildBoxSetIndex({}, {}, &fresh));
    mb::setFreeSpaceTest(nullptr);
    QCOMPARE(resumed, QStringLiteral("Setting up the album database needs about 0.2 GB free on this disk, and there are "
                                     "0 MB. Make room and try again."));
    QCOMPARE(fresh, QStringLiteral("Setting up the album database needs about 0.3 GB free on this disk, and there are "
                                   "0 MB. Make room and try again."));
    QCOMPARE(matcher.lengthsIndexState(), IndexState::Partial);
    QCOMPARE(matcher.boxIndexState(), IndexState::Absent);
}

void TestLengthsIndex::staleIndexRebuiltAlone()
{
    const QString path = copyOf(m_indexed, QStringLiteral("stale"));
    QVERIFY(test::alterAlbumDb(path, {QStringLiteral("insert into durfp values(99, 1, 1, 1, 1, 1, -1)"),
                                      QStringLiteral("insert into boxdisc values(99, 1, -1, 0)"),
                                      QStringLiteral("update durfp_meta set schema = 2")}));
    mb::Matcher matcher(path);
    QCOMPARE(matcher.lengthsIndexState(), IndexState::Stale);
    QCOMPARE(matcher.boxIndexState(), IndexState::Ready);
    QVERIFY(matcher.buildBoxSetIndex());
    QVERIFY(matcher.buildLengthsIndex());
    QCOMPARE(matcher.lengthsIndexState(), IndexState::Ready);
    // The stale one started over; the ready one was not touched.
    QCOMPARE(valueOf(path, QStringLiteral("select count(*) from durfp where rid = -1")).toInt(), 0);
    QCOMPARE(valueOf(path, QStringLiteral("select count(*) from durfp where rid = 1")).toInt(), 1);
    QCOMPARE(valueOf(path, QStringLiteral("select count(*) from boxdisc where tl = -1")).toInt(), 1);

    // A stamp of another database is stale too.
    QVERIFY(test::alterAlbumDb(path, {QStringLiteral("insert into durfp values(99, 1, 1, 1, 1, 1, -1)"),
                                      QStringLiteral("update durfp_meta set ident = 'another'")}));
    mb::Matcher again(path);
    QCOMPARE(again.lengthsIndexState(), IndexState::Stale);
    QVERIFY(again.buildLengthsIndex());
    QCOMPARE(valueOf(path, QStringLiteral("select count(*) from durfp where rid = -1")).toInt(), 0);
}

void TestLengthsIndex::readersAnswerDuringBuild()
{
    const QString path = copyOf(m_bulk, QStringLiteral("readers"));
    QSemaphore ask;
    QSemaphore answered;
    std::atomic<bool> done{false};
    std::atomic<int> found{0};
    std::atomic<int> partialSeen{0};
    QThread *reader = QThread::create([&] {
        mb::Matcher matcher(path);
        while (ask.tryAcquire(1, 60000) && !done.load()) {
            if (matcher.lengthsIndexState() == IndexState::Partial)
                partialSeen.fetch_add(1);
            if (matcher.identifyByDurations(Durations(lantern), 15, 0).releaseId == 1)
                found.fetch_add(1);
            answered.release();
        }
    });
    reader->start();
    int batches = 0;
    bool waited = true;
    {
        mb::Matcher builder(path);
        QVERIFY(builder.buildLengthsIndex([&] {
            ++batches;
            ask.release();
            waited = waited && answered.tryAcquire(1, 60000);
            return true;
        }));
    }
    done.store(true);
    ask.release();
    QVERIFY(reader->wait(60000));
    delete reader;
    QVERIFY(waited);
    QCOMPARE(batches, 2);
    QCOMPARE(found.load(), 2);
    QCOMPARE(partialSeen.load(), 2);
}

void TestLengthsIndex::repair()
{
    const QString path = copyOf(m_indexed, QStringLiteral("repair"));
    QVERIFY(test::alterAlbumDb(path, {QStringLiteral("delete from durfp where rid in (1, 3)"),
                                      QStringLiteral("update durfp_meta set done = 0")}));
    mb::Matcher matcher(path);
    QCOMPARE(matcher.lengthsIndexState(), IndexState::Partial);
    // A missing release and one without lengths are no failure.
    QVERIFY(matcher.repairLengthsIndex({1, 3, 6, 424242}));
    QCOMPARE(matcher.lengthsIndexState(), IndexState::Ready);
    QCOMPARE(valueOf(path, QStringLiteral("select count(*) from durfp where rid in (1, 3)")).toInt(), 2);
    QVERIFY(!matcher.repairLengthsIndex({}));

    // The repair gives one disc its row, which the full build leaves out.
    QCOMPARE(valueOf(path, QStringLiteral("select count(*) from boxdisc where tl = 5000")).toInt(), 0);
    QVERIFY(matcher.repairBoxSetIndex({5000, 10}));
    QCOMPARE(valueOf(path, QStringLiteral("select n || '@' || off || '@' || bucket from boxdisc where tl = 5000")).toString(),
             QStringLiteral("8@0@240"));
    QCOMPARE(valueOf(path, QStringLiteral("select count(*) from boxdisc where tl = 10")).toInt(), 2);
    QCOMPARE(matcher.boxIndexState(), IndexState::Ready);

    mb::Matcher closed(m_dir.filePath(QStringLiteral("missing.db")));
    QVERIFY(!closed.repairLengthsIndex({1}));
    QVERIFY(!closed.repairBoxSetIndex({1}));
}

void TestLengthsIndex::identifyByDurations_data()
{
    QTest::addColumn<Durations>("durations");
    QTest::addColumn<int>("kind");
    QTest::addColumn<qint64>("release");
    QTest::addColumn<int>("certainty");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QList<int>>("details"); // disc count, editions, largest difference, another order, nearly same

    QTest::newRow("two editions of one album")
        << Durations(lantern) << 0 << qint64(1) << 2 << QStringLiteral("same lengths, 10 tracks within 0 s, one of 2 editions")
        << QList<int>{1, 2, 0, 0, 0};
    QTest::newRow("first track 12 s off is within the tolerance")
        << Durations(with(lantern, 0, 12)) << 0 << qint64(1) << 2
        << QStringLiteral("same lengths, 10 tracks within 12 s, one of 2 editions") << QList<int>{1, 2, 12, 0, 0};
    QTest::newRow("16 s off is not") << Durations(with(lantern, 0, 16)) << 0 << qint64(0) << 0 << QString()
                                     << QList<int>{1, 0, -1, 0, 0};
    QTest::newRow("two layers 10,10") << Durations(twinLayers) << 0 << qint64(11) << 2
                                      << QStringLiteral("same lengths, 10 tracks within 0 s, 2 layers")
                                      << QList<int>{2, 1, 0, 0, 0};
    QTest::newRow("same lengths under two names")
        << Durations(copper) << 0 << qint64(20) << 1 << QStringLiteral("same lengths fit 2 different records")
        << QList<int>{1, 1, 0, 0, 0};
    QTest::newRow("six tracks in another order fit two records")
        << Durations{245, 201, 312, 187, 229, 263} << 0 << qint64(5040) << 1
        << QStringLiteral("same lengths in another order fit 2 different records") << QList<int>{1, 1, 0, 1, 0};
    QTest::newRow("six in another order, one record")
        << Durations{77, 95, 88, 101, 120, 143} << 0 << qint64(13) << 2
        << QStringLiteral("same lengths in another order, 6 tracks within 0 s") << QList<int>{1, 1, 0, 1, 0};
    QTest::newRow("in order drops the one in another order")
        << Durations{201, 245, 187, 312, 263, 229} << 0 << qint64(19) << 2
        << QStringLiteral("same lengths, 6 tracks within 0 s") << QList<int>{1, 1, 0, 0, 0};
    QTest::newRow("five tracks in another order find nothing")
        << Durations{140, 100, 120, 130, 110} << 0 << qint64(0) << 0 << QString() << QList<int>{1, 0, -1, 0, 0};
    QTest::newRow("five tracks in order: one album, two editions")
        << Durations{100, 110, 120, 130, 140} << 0 << qint64(8) << 2
        << QStringLiteral("same lengths, 5 tracks within 0 s, one of 2 editions") << QList<int>{1, 2, 0, 0, 0};
    QTest::newRow("nearly all the same length")
        << Durations{300, 302, 298, 301, 299, 303, 300, 297} << 0 << qint64(5000) << 1
        << QStringLiteral("same lengths, 8 tracks within 0 s, but the tracks are nearly all the same length")
        << QList<int>{1, 1, 0, 0, 1};
    QTest::newRow("sacd folder takes two layers") << Durations(glass) << int(mb::MediumSacd) << qint64(5011) << 2
                                                  << QStringLiteral("same lengths, 9 tracks within 0 s, 2 layers")
                                                  << QList<int>{2, 1, 0, 0, 0};
    QTest::newRow("cd folder takes one layer") << Durations(glass) << int(mb::MediumCd) << qint64(5010) << 2
                                               << QStringLiteral("same lengths, 9 tracks within 0 s")
                                               << QList<int>{1, 1, 0, 0, 0};
    QTest::newRow("dvd folder: one disc of two layers") << Durations(tide) << int(mb::MediumDvd) << qint64(5012) << 2
                                                        << QStringLiteral("same lengths, 10 tracks within 0 s, 2 layers")
                                                        << QList<int>{2, 1, 0, 0, 0};
    QTest::newRow("blu-ray folder too") << Durations(tide) << int(mb::MediumBluRay) << qint64(5012) << 2
                                        << QStringLiteral("same lengths, 10 tracks within 0 s, 2 layers")
                                        << QList<int>{2, 1, 0, 0, 0};
    QTest::newRow("cd folder: disc list 20 is no layers") << Durations(tide) << int(mb::MediumCd) << qint64(0) << 0
                                                          << QString() << QList<int>{1, 0, -1, 0, 0};
    QTest::newRow("three layers of a hybrid SACD") << Durations(three) << int(mb::MediumSacd) << qint64(5014) << 2
                                                   << QStringLiteral("same lengths, 9 tracks within 0 s, 3 layers")
                                                   << QList<int>{3, 1, 0, 0, 0};
    QTest::newRow("a release with a track of 0 s") << Durations{200, 210, 1, 230, 240, 250, 260} << 0 << qint64(0) << 0
                                                   << QString() << QList<int>{1, 0, -1, 0, 0};
    QTest::newRow("a zero among the first two") << Durations(with(lantern, 1, -198)) << 0 << qint64(0) << 0 << QString()
                                                << QList<int>{1, 0, -1, 0, 0};
    QTest::newRow("no durations") << Durations() << 0 << qint64(0) << 0 << QString() << QList<int>{1, 0, -1, 0, 0};
    QTest::newRow("one track") << Durations{61} << 0 << qint64(0) << 0 << QString() << QList<int>{1, 0, -1, 0, 0};
}

void TestLengthsIndex::identifyByDurations()
{
    QFETCH(Durations, durations);
    QFETCH(int, kind);
    QFETCH(qint64, release);
    QFETCH(int, certainty);
    QFETCH(QString, reason);
    QFETCH(QList<int>, details);
    // The long way and the index answer alike.
    for (const QString &path : {m_plain, m_indexed}) {
        mb::Matcher matcher(path);
        const int failures = mb::askFailures();
        const mb::Match m = matcher.identifyByDurations(durations, 15, kind);
        QCOMPARE(mb::askFailures(), failures);
        QCOMPARE(m.releaseId, release);
        QCOMPARE(m.certainty, certainty);
        QCOMPARE(m.reason, reason);
        QCOMPARE((QList<int>{m.discCount, m.editions, m.largestDifference, int(m.anotherOrder), int(m.nearlySameLength)}),
                 details);
        if (release) {
            QVERIFY(!m.mbid.isEmpty() && !m.title.isEmpty() && !m.artist.isEmpty());
            QCOMPARE(m.trackCount, int(durations.size()) * m.discCount);
        }
        QCOMPARE(matcher.lengthsIndexWanted(), path == m_plain && !durations.isEmpty());
    }
}

void TestLengthsIndex::longWayRaisesWanted()
{
    const QString path = copyOf(m_plain, QStringLiteral("wanted"));
    mb::Matcher matcher(path);
    QVERIFY(!matcher.lengthsIndexWanted());
    QCOMPARE(matcher.identifyByDurations(Durations(lantern), 15, 0).releaseId, qint64(1));
    QVERIFY(matcher.lengthsIndexWanted());
    QVERIFY(matcher.buildLengthsIndex());
    QVERIFY(!matcher.lengthsIndexWanted());
    QCOMPARE(matcher.identifyByDurations(Durations(lantern), 15, 0).releaseId, qint64(1));
    QVERIFY(!matcher.lengthsIndexWanted());
}

void TestLengthsIndex::releasesByLengths_data()
{
    QTest::addColumn<Durations>("durations");
    QTest::addColumn<bool>("indexed");
    QTest::addColumn<QList<qint64>>("albums");
    QTest::newRow("two editions give one album") << Durations(lantern) << true << QList<qint64>{1};
    QTest::newRow("55 s more in all") << Durations(with(lantern, 2, 55)) << true << QList<qint64>{1};
    QTest::newRow("65 s more in all") << Durations(with(lantern, 2, 65)) << true << QList<qint64>();
    QTest::newRow("first track 31 s off") << Durations(with(lantern, 0, 31)) << true << QList<qint64>();
    QTest::newRow("same lengths, two albums") << Durations(copper) << true << QList<qint64>{15, 16};
    QTest::newRow("one duration") << Durations{241} << true << QList<qint64>();
    QTest::newRow("a zero duration") << Durations(with(lantern, 4, -187)) << true << QList<qint64>();
    QTest::newRow("index not ready") << Durations(lantern) << false << QList<qint64>();
}

void TestLengthsIndex::releasesByLengths()
{
    QFETCH(Durations, durations);
    QFETCH(bool, indexed);
    QFETCH(QList<qint64>, albums);
    mb::Matcher matcher(indexed ? m_indexed : m_plain);
    QList<qint64> answer = matcher.releasesByLengths(durations, 30, 8);
    std::sort(answer.begin(), answer.end());
    QCOMPARE(answer, albums);
    QVERIFY(!matcher.lengthsIndexWanted());
    if (albums.size() > 1)
        QCOMPARE(matcher.releasesByLengths(durations, 30, 1).size(), 1);
}

void TestLengthsIndex::identifyByBoxShape_data()
{
    QTest::addColumn<Durations>("durations");
    QTest::addColumn<QString>("naming");
    QTest::addColumn<qint64>("release");
    QTest::addColumn<QString>("reason");
    QTest::newRow("third disc of 12,3,10") << Durations(range(15, 10, 3, 150)) << QStringLiteral("Northern Box CD3")
                                           << qint64(10) << QStringLiteral("disc 3 of 3 in a set, same lengths within 0 s");
    QTest::newRow("first disc of 12,3,10") << Durations(range(0, 12, 3, 150)) << QStringLiteral("the northern box")
                                           << qint64(10) << QStringLiteral("disc 1 of 3 in a set, same lengths within 0 s");
    QTest::newRow("after an empty entry") << Durations(range(12, 10, 1, 120)) << QStringLiteral("Ada Linde - Gap Discs")
                                          << qint64(12) << QStringLiteral("disc 3 of 3 in a set, same lengths within 0 s");
    QTest::newRow("second of five, 1 s off") << Durations(with(setOfFive.mid(4, 5), 2, 1))
                                             << QStringLiteral("Tamsin Reyes") << qint64(5020)
                                             << QStringLiteral("disc 2 of 5 in a set, same lengths within 1 s");
    QTest::newRow("1 s beats 2 s") << Durations(orchestral) << QStringLiteral("Orchestral Box") << qint64(5022)
                                   << QStringLiteral("disc 1 of 2 in a set, same lengths within 1 s");
    QTest::newRow("equal fits: the first read") << Durations(chamber) << QStringLiteral("Chamber Box") << qint64(5023)
                                                << QStringLiteral("disc 1 of 2 in a set, same lengths within 0 s");
    QTest::newRow("3 s off is too far") << Durations(with(with(orchestral, 0, -2), 1, 3)) << QStringLiteral("Orchestral Box")
                                        << qint64(0) << QString();
    QTest::newRow("no word shared with the naming") << Durations(orchestral) << QStringLiteral("Or 2 CD")
                                                    << qint64(0) << QString();
    QTest::newRow("three tracks") << Durations{150, 153, 156} << QStringLiteral("Northern Box") << qint64(0) << QString();
}

void TestLengthsIndex::identifyByBoxShape()
{
    QFETCH(Durations, durations);
    QFETCH(QString, naming);
    QFETCH(qint64, release);
    QFETCH(QString, reason);
    mb::Matcher matcher(m_indexed);
    const int failures = mb::askFailures();
    const mb::Match m = matcher.identifyByBoxShape(durations, naming);
    QCOMPARE(mb::askFailures(), failures);
    QCOMPARE(m.releaseId, release);
    QCOMPARE(m.reason, reason);
    QCOMPARE(m.certainty, release ? 2 : 0);
    QCOMPARE(m.discCount, 1);
    QCOMPARE(m.largestDifference, -1);
    if (release)
        QVERIFY(m.trackCount > durations.size() && !m.mbid.isEmpty());
    QVERIFY(!matcher.boxIndexWanted());
}

void TestLengthsIndex::boxShapeWithoutIndex()
{
    mb::Matcher matcher(m_plain);
    QVERIFY(!matcher.boxIndexWanted());
    QCOMPARE(matcher.identifyByBoxShape(Durations(range(15, 10, 3, 150)), QStringLiteral("Northern Box")).certainty, 0);
    QVERIFY(matcher.boxIndexWanted());
}

void TestLengthsIndex::closedMatcherAnswersEmpty()
{
    mb::Matcher closed(m_dir.filePath(QStringLiteral("missing.db")));
    QVERIFY(!closed.isOpen());
    QVERIFY(!closed.buildLengthsIndex());
    QVERIFY(!closed.buildBoxSetIndex());
    QCOMPARE(closed.identifyByDurations(Durations(lantern), 15, 0).certainty, 0);
    QVERIFY(closed.releasesByLengths(Durations(lantern), 30, 8).isEmpty());
    QCOMPARE(closed.identifyByBoxShape(Durations(lantern), QStringLiteral("x")).certainty, 0);
    QVERIFY(!closed.lengthsIndexWanted());
    QVERIFY(!closed.boxIndexWanted());
}

void TestLengthsIndex::questionsUseTheirIndexes()
{
    mb::Matcher matcher(m_indexed);
    const QString statements[] = {
        QStringLiteral("select rid from durfp where n = ? and dur between ? and ? and ((abs(s1-?) <= ? and abs(s2-?) <= ?) "
                       "or (abs(smin-?) <= ? and abs(smin2-?) <= ?))"),
        QStringLiteral("select d.rid, r.album from durfp d join release r on r.id = d.rid where d.n = ? and d.dur between "
                       "? and ? and abs(d.s1-?) <= ? and abs(d.s2-?) <= ? limit 400"),
        QStringLiteral("select r.id, r.gid, r.artist, r.title, r.ntracks, r.date, r.art, r.album, t.secs, t.discs, "
                       "r.status, r.formats from release r join tracklist t on t.id = r.id where r.id = ?"),
        QStringLiteral("select r.id, r.gid, r.artist, r.title, r.ntracks, r.date, r.art, r.album, t.secs, t.discs, "
                       "r.status, r.formats from release r join tracklist t on t.id = r.id where r.ntracks = ? and r.dur "
                       "between ? and ?"),
        QStringLiteral("select b.tl, b.off, t.secs from boxdisc b join tracklist t on t.id = b.tl where b.n = ? and "
                       "b.bucket between ? and ?"),
        QStringLiteral("select r.id, r.gid, r.artist, r.title, r.ntracks, r.date, r.art, t.discs from release r join "
                       "tracklist t on t.id = r.id where t.id = ?"),
        QStringLiteral("select r.id, r.ntracks, r.dur, t.secs from release r join tracklist t on t.id = r.id where r.id > ? "
                       "and r.dur is not null order by r.id limit ?"),
        QStringLiteral("select id, discs, secs from tracklist where id > ? order by id limit ?"),
    };
    for (const QString &statement : statements) {
        QSqlQuery q(QSqlDatabase::database(matcher.connectionName(), false));
        QVERIFY2(q.prepare(QStringLiteral("explain query plan ") + statement), qPrintable(statement));
        for (int i = 0; i < statement.count(QLatin1Char('?')); ++i)
            q.addBindValue(1);
        QVERIFY(q.exec());
        QStringList plan;
        while (q.next())
            plan << q.value(3).toString();
        QVERIFY2(!plan.isEmpty(), qPrintable(statement));
        for (const QString &step : std::as_const(plan))
            QVERIFY2(!step.startsWith(QLatin1String("SCAN")), qPrintable(plan.join(QLatin1String(" | "))));
    }
}

VELMORA_TEST_MAIN(TestLengthsIndex)
#include "tst_lengthsindex.moc"
