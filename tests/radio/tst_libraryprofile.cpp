/*
 * Checks how a LibraryProfile is built from the library tables, how its size is estimated, and how
 * a ProfileCache shares it. The building tests write rows through exec() into one SQLite database,
 * call buildLibraryProfile() and compare the resulting hashes; init() empties the tables they use
 * beforehand. The caching tests pass loadProfile() a builder of their own that stops on a
 * semaphore, so that a second load or a drop can be placed in the middle of a build. There
 * profileSize() counts the holders of the profile, cache included.
 */
#include "radio/libraryprofile.h"
#include "radio/profilecache.h"
#include "library/schema/schemaladder.h"
#include "records/matcher.h"
#include "albumdbfixture.h"
#include "logcollector.h"
#include "testmain.h"

#include <QtCore/QSemaphore>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

#include <future>

using namespace velmora;
using radio::LibraryProfile;
using radio::ProfilePtr;

namespace {

// Two identities of one album database line, the second with newer data.
const QString olderData = QStringLiteral("data_version=1 \u00b7 distill=1 \u00b7 fold=1 \u00b7 id_epoch=1 \u00b7 schema=11");
const QString newerData = QStringLiteral("data_version=2 \u00b7 distill=1 \u00b7 fold=1 \u00b7 id_epoch=1 \u00b7 schema=11");

} // namespace

class TestLibraryProfile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();

    void emptyLibrary();
    void counts();
    void storedIdentities_data();
    void storedIdentities();
    void askedIdentities();
    void bytes();

    void guestsShareOneBuild();
    void dropKeepsRunningStations();
    void dropDoesNotWaitForABuild();

private:
    void exec(const QString &sql, const QVariantList &values = {});
    void fillLibrary();
    // Holds library.db and albums.db, and removes them along with the test object.
    QTemporaryDir m_dir;
    QSqlDatabase m_db;
};

void TestLibraryProfile::initTestCase()
{
    // The connection has a name of its own, so it does not replace the default connection.
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("profile"));
    m_db.setDatabaseName(m_dir.filePath(QStringLiteral("library.db")));
    QVERIFY(m_db.open());
    // The meta table is made by hand before the ladder runs. The identity tests write their
    // mb_db_stamp row into it.
    QVERIFY(QSqlQuery(m_db).exec(QStringLiteral("CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT)")));
    QVERIFY(runSchemaLadder(m_db, schemaSteps(), schemaStepCount(), currentSchemaVersion, nullptr, nullptr, nullptr, nullptr));
}

// Qt Test runs this before every test function and every data row, so each row of
// storedIdentities() can insert '@1/a' afresh. Only these four tables and this one key are
// cleared: a test that writes anywhere else must extend the list.
void TestLibraryProfile::init()
{
    for (const char *table : {"albums", "album_genre", "album_person", "enrich_album"})
        exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
    exec(QStringLiteral("DELETE FROM meta WHERE key='mb_db_stamp'"));
}

// Values are bound by position, in list order. On failure QVERIFY2 returns from this helper only:
// the test is marked as failed, but its caller runs on.
void TestLibraryProfile::exec(const QString &sql, const QVariantList &values)
{
    QSqlQuery q(m_db);
    QVERIFY2(q.prepare(sql), qPrintable(q.lastError().text()));
    for (const QVariant &v : values)
        q.addBindValue(v);
    QVERIFY2(q.exec(), qPrintable(sql + QLatin1String(": ") + q.lastError().text()));
}

// Jazz on two records (one of them not all here), a record only "Unspecified", a Rock record
// partly "Unspecified", and people shared between records.
void TestLibraryProfile::fillLibrary()
{
    const QList<QVariantList> albums = {{"@1/a", 1960}, {"@1/b", 0}, {"@1/c", QVariant()}, {"@1/d", 1975}};
    for (const QVariantList &a : albums)
        exec(QStringLiteral("INSERT INTO albums(dir, mtime, year) VALUES(?, 1, ?)"), a);
    // The shares of a record add up to 1000, as in 700 + 300 for '@1/a', and one genre of each
    // record carries the top flag.
    const QList<QVariantList> genres = {{"@1/a", "Jazz", 700, 1}, {"@1/a", "Blues", 300, 0},
                                        {"@1/b", "Unspecified", 1000, 1}, {"@1/c", "Jazz", 1000, 1},
                                        {"@1/d", "Rock", 600, 1}, {"@1/d", "Unspecified", 400, 0}};
    for (const QVariantList &g : genres)
        exec(QStringLiteral("INSERT INTO album_genre(dir, genre, share, top) VALUES(?, ?, ?, ?)"), g);
    for (const QVariantList &p : QList<QVariantList>{{"@1/a", "Miles"}, {"@1/c", "Miles"}, {"@1/d", "Keith"}})
        exec(QStringLiteral("INSERT INTO album_person(dir, person) VALUES(?, ?)"), p);
    exec(QStringLiteral("INSERT INTO enrich_album(dir, not_all_here) VALUES('@1/c', 1)"));
}

void TestLibraryProfile::emptyLibrary()
{
    test::LogCollector log;
    // With no rows and no matcher the build still returns a profile, not null, and logs nothing
    // under [radio].
    const ProfilePtr p = radio::buildLibraryProfile(m_db, nullptr);
    QVERIFY(p);
    QVERIFY(p->genreAlbums.isEmpty() && p->personAlbums.isEmpty() && p->shareSum.isEmpty() && p->years.isEmpty());
    QVERIFY(p->topGenre.isEmpty() && p->notAllHere.isEmpty() && p->workId.isEmpty() && p->mbArtist.isEmpty());
    QCOMPARE(test::LogCollector::count(QStringLiteral("[radio]")), 0);
}

void TestLibraryProfile::counts()
{
    fillLibrary();
    const ProfilePtr p = radio::buildLibraryProfile(m_db, nullptr);
    // Each genre row counts as one album whatever its share. Jazz has '@1/a' and '@1/c', although
    // '@1/c' is not all here; Unspecified has '@1/b' and '@1/d', although the share sums below
    // leave it out.
    QCOMPARE(p->genreAlbums, (QHash<QString, int>{{"Jazz", 2}, {"Blues", 1}, {"Unspecified", 2}, {"Rock", 1}}));
    QCOMPARE(p->personAlbums, (QHash<QString, int>{{"Miles", 2}, {"Keith", 1}}));
    // A record only "Unspecified" has no share sum; the unspecified part of another is left out.
    QCOMPARE(p->shareSum, (QHash<QString, int>{{"@1/a", 1000}, {"@1/c", 1000}, {"@1/d", 600}}));
    // Years of 0 and NULL give no entry.
    QCOMPARE(p->years, (QHash<QString, int>{{"@1/a", 1960}, {"@1/d", 1975}}));
    // The top genre follows the flag alone, so '@1/b' keeps "Unspecified" here without having a
    // share sum.
    QCOMPARE(p->topGenre, (QHash<QString, QString>{{"@1/a", "Jazz"}, {"@1/b", "Unspecified"}, {"@1/c", "Jazz"}, {"@1/d", "Rock"}}));
    QCOMPARE(p->notAllHere, QSet<QString>{QStringLiteral("@1/c")});
}

// derived_from has the form "release id|database identity". The row in the table always has
// release id M1, so a stored identity is used only if the first part is M1, the second equals the
// stamp in meta, and the work id is not empty.
void TestLibraryProfile::storedIdentities_data()
{
    QTest::addColumn<QString>("derivedFrom");
    QTest::addColumn<QString>("workId");
    QTest::addColumn<QString>("stamp");
    QTest::addColumn<bool>("used");

    QTest::newRow("derived from the database last worked through") << "M1|" + newerData << "rg:5" << newerData << true;
    QTest::newRow("derived from an older database than the stamp") << "M1|" + olderData << "rg:5" << newerData << false;
    QTest::newRow("derived for another release id") << "M9|" + newerData << "rg:5" << newerData << false;
    QTest::newRow("current but no work id") << "M1|" + newerData << "" << newerData << false;
    QTest::newRow("no stamp at all") << "M1|" + newerData << "rg:5" << "" << false;
}

// Without an album database open, stored identities count only while they are current.
void TestLibraryProfile::storedIdentities()
{
    QFETCH(QString, derivedFrom);
    QFETCH(QString, workId);
    QFETCH(QString, stamp);
    QFETCH(bool, used);
    exec(QStringLiteral("INSERT INTO enrich_album(dir, mbid, work_id, mb_artist, derived_from) VALUES('@1/a', 'M1', ?, 'Miles Davis', ?)"),
         {workId, derivedFrom});
    // An empty stamp column means that no meta row is written at all, which init() has made sure
    // of.
    if (!stamp.isEmpty())
        exec(QStringLiteral("INSERT OR REPLACE INTO meta(key, value) VALUES('mb_db_stamp', ?)"), {stamp});
    const ProfilePtr p = radio::buildLibraryProfile(m_db, nullptr);
    // The work id and the artist stand or fall together: in the row without a work id, 'Miles
    // Davis' is dropped too, although its derivation is current.
    QCOMPARE(p->workId.value(QStringLiteral("@1/a")), used ? workId : QString());
    QCOMPARE(p->mbArtist.value(QStringLiteral("@1/a")), used ? QStringLiteral("Miles Davis") : QString());
}

// Records the librarian has not derived again are asked of the album database, once each, and
// the build says how many.
void TestLibraryProfile::askedIdentities()
{
    const QString albumDb = m_dir.filePath(QStringLiteral("albums.db"));
    QVERIFY(test::makeAlbumDb(albumDb));
    mb::Matcher matcher(albumDb);
    QVERIFY(matcher.isOpen());
    const QString known = test::fixtureMbid(1);
    // A well-formed id that the fixture database does not hold; the matcher answers 0 for it.
    const QString unknown = QStringLiteral("00000000-0000-4000-8000-000000000000");
    QCOMPARE(matcher.releaseAlbum(unknown), 0);

    exec(QStringLiteral("INSERT OR REPLACE INTO meta(key, value) VALUES('mb_db_stamp', ?)"), {matcher.identity()});
    // Current by both halves of derived_from. Its 'work:7' could not come from the matcher, whose
    // answers give "rg:" ids, so finding it in the profile shows that the stored value was kept.
    exec(QStringLiteral("INSERT INTO enrich_album(dir, mbid, work_id, mb_artist, derived_from) VALUES('@1/stored', ?, 'work:7', 'Stored', ?)"),
         {known, known + QLatin1Char('|') + matcher.identity()});
    // The part before the bar is not this record's release id, so 'work:8' is out of date and must
    // be replaced. No artist is stored, so the one expected below has to come from the matcher.
    exec(QStringLiteral("INSERT INTO enrich_album(dir, mbid, work_id, derived_from) VALUES('@1/old', ?, 'work:8', ?)"),
         {known, QStringLiteral("other|") + matcher.identity()});
    exec(QStringLiteral("INSERT INTO enrich_album(dir, mbid) VALUES('@1/unknown', ?)"), {unknown});

    test::LogCollector log;
    const ProfilePtr p = radio::buildLibraryProfile(m_db, &matcher);
    QCOMPARE(p->workId.value(QStringLiteral("@1/stored")), QStringLiteral("work:7"));
    QCOMPARE(p->mbArtist.value(QStringLiteral("@1/stored")), QStringLiteral("Stored"));
    const qint64 album = matcher.releaseAlbum(known);
    QVERIFY(album > 0);
    QCOMPARE(p->workId.value(QStringLiteral("@1/old")), QStringLiteral("rg:%1").arg(album));
    QCOMPARE(p->mbArtist.value(QStringLiteral("@1/old")), matcher.releaseArtist(known));
    // A release the album database does not know falls back to its own id with "mb:" in front, and
    // gets no artist.
    QCOMPARE(p->workId.value(QStringLiteral("@1/unknown")), QStringLiteral("mb:") + unknown);
    QVERIFY(!p->mbArtist.contains(QStringLiteral("@1/unknown")));
    // The two records asked about are '@1/old' and '@1/unknown'; '@1/stored' is not counted.
    QCOMPARE(test::LogCollector::lines(QStringLiteral("[radio]")),
             QStringList{QStringLiteral("[radio] 2 δίσκοι ρωτήθηκαν στη MusicBrainz — ο βιβλιοθηκάριος δεν τους έχει γράψει ακόμη")});
}

void TestLibraryProfile::bytes()
{
    LibraryProfile p;
    p.genreAlbums.insert(QStringLiteral("Jazz"), 3);      // 8 + 44
    p.topGenre.insert(QStringLiteral("@1/a"), QStringLiteral("Jazz")); // 16 + 64
    p.notAllHere.insert(QStringLiteral("@1/ab"));         // 10 + 40
    // Text counts two bytes for each UTF-16 unit, so "Jazz" is 8 and "@1/ab" is 10. To that comes
    // a fixed cost per entry: 44 with an int value, 64 with a string value, 40 in a set. The sum
    // here is 182.
    QCOMPARE(radio::profileBytes(p), qint64(52 + 80 + 50));
    QCOMPARE(radio::profileBytes(LibraryProfile{}), qint64(0));
}

void TestLibraryProfile::guestsShareOneBuild()
{
    radio::ProfileCache cache;
    QAtomicInt builds = 0;
    // Declared before the futures, and so destroyed after them: the builder uses both semaphores
    // by reference from another thread.
    QSemaphore entered, release;
    const radio::ProfileBuilder build = [&](const QSqlDatabase &, const mb::Matcher *) {
        builds.ref();
        entered.release();
        release.acquire();
        return std::make_shared<const LibraryProfile>();
    };
    auto first = std::async(std::launch::async, [&] { return radio::loadProfile(cache, m_db, nullptr, build); });
    // Waits until the first build is really under way before the second guest asks.
    QVERIFY(entered.tryAcquire(1, 10000));
    auto second = std::async(std::launch::async, [&] { return radio::loadProfile(cache, m_db, nullptr, build); });
    // Gives the second guest time to reach the cache during the build. Should it come later, it
    // finds the finished profile, and the checks below hold just the same.
    QThread::msleep(50);
    // Two permits, though one build is expected: a wrong second build would then finish and show
    // up in the counter instead of hanging the test.
    release.release(2);
    const ProfilePtr a = first.get();
    const ProfilePtr b = second.get();
    QCOMPARE(builds.loadRelaxed(), 1);
    QCOMPARE(a.get(), b.get());
    // The cache, a and b.
    QCOMPARE(radio::profileSize(cache), 3);
}

void TestLibraryProfile::dropKeepsRunningStations()
{
    radio::ProfileCache cache;
    QCOMPARE(radio::profileSize(cache), 0);
    ProfilePtr running = radio::loadProfile(cache, m_db, nullptr);
    QCOMPARE(radio::profileSize(cache), 2);
    // The cache lets go of its hold, but the running station keeps the old profile alive: the
    // count goes from 2 to 1, not to 0.
    radio::dropProfile(cache);
    QCOMPARE(radio::profileSize(cache), 1);
    const ProfilePtr next = radio::loadProfile(cache, m_db, nullptr);
    // running still holds the old profile, so its address cannot have been reused and different
    // pointers do mean different profiles.
    QVERIFY(next.get() != running.get());
    running.reset();
    // With the old profile gone, the cache and next are the holders of the new one.
    QCOMPARE(radio::profileSize(cache), 2);
}

// A drop from the GUI thread while a guest's build is under way returns at once, and the build
// that it overtook is not cached: the next guest reads the changed library.
void TestLibraryProfile::dropDoesNotWaitForABuild()
{
    radio::ProfileCache cache;
    QSemaphore entered, release;
    QAtomicInt builds = 0;
    const radio::ProfileBuilder held = [&](const QSqlDatabase &, const mb::Matcher *) {
        builds.ref();
        entered.release();
        release.acquire();
        return std::make_shared<const LibraryProfile>();
    };
    auto guest = std::async(std::launch::async, [&] { return radio::loadProfile(cache, m_db, nullptr, held); });
    QVERIFY(entered.tryAcquire(1, 10000));
    auto drop = std::async(std::launch::async, [&] { radio::dropProfile(cache); });
    const bool dropReturned = drop.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // The builder is let go before the result is checked. If QVERIFY2 returned first, the
    // destructor of the guest future would wait forever for a thread still stopped on this
    // semaphore.
    release.release();
    QVERIFY2(dropReturned, "the drop waited for the build");
    const ProfilePtr stale = guest.get();
    QVERIFY(stale);
    // This load uses the default builder, so builds stays at 1. A cached stale profile would come
    // back here with the same pointer.
    const ProfilePtr fresh = radio::loadProfile(cache, m_db, nullptr);
    QVERIFY(fresh.get() != stale.get());
    QCOMPARE(builds.loadRelaxed(), 1);
}

VELMORA_TEST_MAIN(TestLibraryProfile)
#include "tst_libraryprofile.moc"
