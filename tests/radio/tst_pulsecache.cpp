/*
 * Checks how measured pulses are kept in a SQLite file and looked up for a station. A PulseFile
 * stands for one database path, openPulseCache gives its connection to a StationState, and pulseOf
 * then answers from the station's memory, from a stored row or by measuring the sound file. The
 * answer -1 means there is no pulse. Sound comes from sox, and the database tests use separate
 * file names in one temporary folder. A fresh StationState on the same PulseFile has an empty
 * memory, which is how the tests tell a stored row from a remembered value.
 */
#include "radio/pulsecache.h"
#include "radio/stationstate.h"
#include "common/loc.h"
#include "audiofixtures.h"
#include "logcollector.h"
#include "testmain.h"

#include <QtCore/QFile>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtSql/QSqlQuery>

using namespace velmora;
using radio::PulseFile;
using radio::StationState;

class TestPulseCache : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void keys_data();
    void keys();
    void budgetAndMemory();
    void sizeGuardsTheRow();
    void missingFileAnswersUntilItIsBack();
    void openOnce();
    void connectionPerWorker();
    void notSqlite();
    void carryToAnchors();

private:
    QString noise(const QString &name, double seconds, const char *volume);
    // The library connection is a default, invalid one: these lookups work from the track object
    // and the pulse database alone.
    StationState state() { return StationState(QSqlDatabase(), nullptr, std::make_shared<const radio::LibraryProfile>(), false); }
    // Shared by the tests of one run, so a reused file name would bring in another test's rows or
    // sound.
    QTemporaryDir m_dir;
};

void TestPulseCache::initTestCase()
{
    // filePath() gives an empty string for an invalid folder; failing here stops the run before a
    // test uses such a path.
    QVERIFY(m_dir.isValid());
}

void TestPulseCache::cleanup()
{
    // Anchors are set through a free function and outlive the test that set them. Qt Test calls
    // cleanup after each data row too, also after a failed one, so the next test starts without
    // them.
    loc::setAnchors({});
}

// Writes mono 16-bit noise at 22050 Hz, replacing a file of the same name. The sample data depends
// on length alone: 12 seconds take 12 × 22050 × 2 = 529200 bytes at any volume. If sox fails there
// is just a warning, and the caller's own check on the pulse has to catch it.
QString TestPulseCache::noise(const QString &name, double seconds, const char *volume)
{
    const QString path = m_dir.filePath(name);
    QString error;
    if (!test::runTool(QStringLiteral("sox"), {"-n", "-r", "22050", "-c", "1", "-b", "16", path, "synth", QString::number(seconds),
                                               "pinknoise", "vol", QLatin1String(volume)}, &error))
        qWarning("%s", qPrintable(error));
    return path;
}

void TestPulseCache::keys_data()
{
    QTest::addColumn<QJsonObject>("track");
    QTest::addColumn<QString>("key");
    QTest::newRow("plain file under an anchor") << QJsonObject{{"path", "/music/Album/01.flac"}} << "@3/Album/01.flac";
    // A cue track shares its file with others, so its start in milliseconds is what keeps their
    // keys apart.
    QTest::newRow("cue track") << QJsonObject{{"path", "/music/Album/01.flac"}, {"startMs", 184000}} << "@3/Album/01.flac#184000";
    QTest::newRow("outside every anchor") << QJsonObject{{"path", "/other/a.flac"}} << "/other/a.flac";
    QTest::newRow("no path") << QJsonObject{{"path", ""}} << "";
    // Disc images get a prefix for their kind. The anchor replaces the folder inside the key,
    // after that prefix, and the position on the disc follows.
    QTest::newRow("SACD area track") << QJsonObject{{"sacd", true}, {"iso", "/music/Box/disc1.iso"}, {"area", 1}, {"track", 4}}
                                     << "sacd:@3/Box/disc1.iso#a1#t4";
    QTest::newRow("DVD-Audio track") << QJsonObject{{"dvda", true}, {"iso", "/music/D/d.iso"}, {"track", 2}} << "dvda:@3/D/d.iso#t2";
    QTest::newRow("Blu-ray track") << QJsonObject{{"bluray", true}, {"bdDisc", "/music/BD"}, {"playlist", "00800"}, {"record", 1}, {"track", 3}}
                                   << "bd:@3/BD#p00800#r1#t3";
}

void TestPulseCache::keys()
{
    QFETCH(QJsonObject, track);
    // The number 3 comes back as "@3" in the expected keys, in place of the "/music" folder.
    loc::setAnchors({{3, QString(), QString(), QStringLiteral("/music")}});
    QTEST(radio::pulseKeyOf(track), "key");
}

// Only new measurements spend the round's budget; a track without a key spends nothing; a
// lookup that may not measure remembers nothing, so a later one still can.
void TestPulseCache::budgetAndMemory()
{
    const QString quiet = noise(QStringLiteral("budget.wav"), 12, "0.2");
    // Declared before the states, so that it is destroyed after them and its connection outlasts
    // their handles.
    PulseFile file(m_dir.filePath(QStringLiteral("budget-pulse.db")));
    StationState s = state();
    radio::openPulseCache(s, file);
    QVERIFY(s.pulseDb.isOpen());
    const QJsonObject track{{"path", quiet}, {"time", "0:12"}};
    s.measuresLeft = 3;

    QCOMPARE(radio::pulseOf(s, QJsonObject{{"path", ""}}, true), -1.0);
    QCOMPARE(s.measuresLeft, 3);
    QCOMPARE(radio::pulseOf(s, track, false), -1.0);
    // A remembered -1 here would answer the next call and keep it from measuring.
    QVERIFY(s.pulseMemo.isEmpty());
    const double measured = radio::pulseOf(s, track, true);
    QVERIFY(measured != -1);
    QCOMPARE(s.measuresLeft, 2);
    // The budget went from 3 to 2 with the measurement and stays at 2, so the repeat was not
    // measured again.
    QCOMPARE(radio::pulseOf(s, track, true), measured);
    QCOMPARE(s.measuresLeft, 2);

    // A new station finds it in the file for nothing.
    StationState next = state();
    radio::openPulseCache(next, file);
    next.measuresLeft = 1;
    QCOMPARE(radio::pulseOf(next, track, true), measured);
    QCOMPARE(next.measuresLeft, 1);
    // Drops the handles while the PulseFile still exists; Qt complains when a connection is
    // removed with handles to it left.
    s.pulseDb = QSqlDatabase();
    next.pulseDb = QSqlDatabase();
}

// A file replaced by one of another size is measured again; one of the same size keeps its pulse.
void TestPulseCache::sizeGuardsTheRow()
{
    const QString path = noise(QStringLiteral("guarded.wav"), 12, "0.05");
    PulseFile file(m_dir.filePath(QStringLiteral("guard-pulse.db")));
    const QJsonObject track{{"path", path}, {"time", "0:12"}};
    double first = 0;
    {
        StationState s = state();
        radio::openPulseCache(s, file);
        first = radio::pulseOf(s, track, true);
    }
    QVERIFY(first != -1);
    // Louder noise of the same length has the same size: the old pulse stands.
    noise(QStringLiteral("guarded.wav"), 12, "0.8");
    {
        StationState s = state();
        radio::openPulseCache(s, file);
        // Measuring is not allowed in this call and the station's memory is empty, so the value
        // can come from the stored row alone.
        QCOMPARE(radio::pulseOf(s, track, false), first);
    }
    // One second more adds 44100 bytes, so the stored size no longer fits the file.
    noise(QStringLiteral("guarded.wav"), 13, "0.8");
    {
        StationState s = state();
        radio::openPulseCache(s, file);
        QCOMPARE(radio::pulseOf(s, track, false), -1.0);
        const double again = radio::pulseOf(s, track, true);
        // The volume rose from 0.05 to 0.8, so a higher pulse shows that the new sound was
        // measured and the old value not reused.
        QVERIFY2(again > first, qPrintable(QStringLiteral("%1 after %2").arg(again).arg(first)));
        QCOMPARE(QSqlQuery(s.pulseDb).exec(QStringLiteral("SELECT 1")), true);
        QSqlQuery rows(s.pulseDb);
        QVERIFY(rows.exec(QStringLiteral("SELECT COUNT(*) FROM pulse")) && rows.next());
        // The new measurement replaces the row of the same key instead of adding a second one.
        QCOMPARE(rows.value(0).toInt(), 1);
    }
}

void TestPulseCache::missingFileAnswersUntilItIsBack()
{
    const QString path = m_dir.filePath(QStringLiteral("away.wav"));
    PulseFile file(m_dir.filePath(QStringLiteral("away-pulse.db")));
    const QJsonObject track{{"path", path}, {"time", "0:12"}};
    {
        StationState s = state();
        radio::openPulseCache(s, file);
        s.measuresLeft = 1;
        QCOMPARE(radio::pulseOf(s, track, true), -1.0);
        // Trying a file that is not there costs one measurement like any other: 1 becomes 0.
        QCOMPARE(s.measuresLeft, 0);
    }
    {
        // The stored -1 answers without a measurement while the file is still missing.
        StationState s = state();
        radio::openPulseCache(s, file);
        s.measuresLeft = 1;
        QCOMPARE(radio::pulseOf(s, track, true), -1.0);
        QCOMPARE(s.measuresLeft, 1);
    }
    noise(QStringLiteral("away.wav"), 12, "0.3");
    {
        StationState s = state();
        radio::openPulseCache(s, file);
        // The stored -1 must give way once the file exists, or a track that was away for a while
        // would stay without a pulse.
        QVERIFY(radio::pulseOf(s, track, true) != -1);
    }
}

void TestPulseCache::openOnce()
{
    // SQLite can create a missing file but not a missing folder, so opening fails here.
    PulseFile nowhere(QStringLiteral("/nonexistent-folder/for/sure/radio-pulse.db"));
    StationState s = state();
    radio::openPulseCache(s, nowhere);
    // Valid but not open is the mark of a failed attempt, as opposed to a state that never tried.
    QVERIFY(s.pulseDb.isValid());
    QVERIFY(!s.pulseDb.isOpen());
    PulseFile other(m_dir.filePath(QStringLiteral("other-pulse.db")));
    radio::openPulseCache(s, other);
    // The second call changes nothing: a failed opening counts as done, and the state keeps the
    // first connection.
    QCOMPARE(s.pulseDb.connectionName(), nowhere.connectionName());
    // Measuring goes on without a file.
    const QString path = noise(QStringLiteral("nofile.wav"), 12, "0.3");
    QVERIFY(radio::pulseOf(s, QJsonObject{{"path", path}, {"time", "0:12"}}, true) != -1);
    s.pulseDb = QSqlDatabase();
}

// Each worker's connection is its own, also on threads that follow each other, and it leaves the
// registry with its worker.
void TestPulseCache::connectionPerWorker()
{
    const QString path = m_dir.filePath(QStringLiteral("workers-pulse.db"));
    const QStringList before = QSqlDatabase::connectionNames();
    QStringList names;
    for (int round = 0; round < 3; ++round) {
        QString name;
        bool opened = false;
        // The PulseFile is built inside the thread because a Qt SQL connection may be used only by
        // the thread that created it.
        QThread *thread = QThread::create([&] {
            PulseFile file(path);
            StationState s = state();
            radio::openPulseCache(s, file);
            opened = s.pulseDb.isOpen();
            name = file.connectionName();
            s.pulseDb = QSqlDatabase();
        });
        thread->start();
        // The thread writes the captured locals by reference, so they are read only after it has
        // ended.
        QVERIFY(thread->wait(20000));
        delete thread;
        QVERIFY(opened);
        // Names must differ even between threads that never ran together, where the system may
        // hand out the same thread id again.
        QVERIFY(!names.contains(name));
        names.append(name);
    }
    QCOMPARE(QSqlDatabase::connectionNames(), before);
}

void TestPulseCache::notSqlite()
{
    const QString bogus = m_dir.filePath(QStringLiteral("bogus-pulse.db"));
    QVERIFY(test::writeFile(bogus, QByteArray(8192, 'z')));
    test::LogCollector log;
    PulseFile file(bogus);
    StationState s = state();
    radio::openPulseCache(s, file);
    const QString path = noise(QStringLiteral("bogus.wav"), 12, "0.3");
    const QJsonObject track{{"path", path}, {"time", "0:12"}};
    s.measuresLeft = 2;
    const double p = radio::pulseOf(s, track, true);
    QVERIFY(p != -1);
    // Remembered for the station although the file cannot keep it.
    QCOMPARE(radio::pulseOf(s, track, true), p);
    // Two lookups spend one measurement, 2 to 1.
    QCOMPARE(s.measuresLeft, 1);
    s.pulseDb = QSqlDatabase();
}

void TestPulseCache::carryToAnchors()
{
    const QString path = m_dir.filePath(QStringLiteral("carry-pulse.db"));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("carry-writer"));
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery q(db);
        // A new SQLite file has user_version 0, so this table looks like one whose keys were never
        // carried.
        QVERIFY(q.exec(QStringLiteral("CREATE TABLE pulse(key TEXT PRIMARY KEY, value REAL, size INTEGER)")));
        // The keys cover a plain file, a cue track, a disc image, a key already in anchor form, a
        // path outside the anchor and a pair that would meet on one key.
        for (const char *key : {"/music/A/1.flac", "/music/A/1.flac#184000", "sacd:/music/Box/d.iso#a1#t4", "@2/Kept/x.flac",
                                "/elsewhere/y.flac", "/music/B/2.flac", "@2/B/2.flac"})
            QVERIFY(q.exec(QStringLiteral("INSERT INTO pulse VALUES('%1', 40, 1)").arg(QLatin1String(key))));
        db.close();
    }
    // Possible only after the block has destroyed the query and the handle that used this
    // connection.
    QSqlDatabase::removeDatabase(QStringLiteral("carry-writer"));
    {
        // Without anchors nothing moves and the file stays at version 0.
        PulseFile file(path);
        QSqlDatabase db = file.connection();
        QSqlQuery v(db);
        QVERIFY(v.exec(QStringLiteral("PRAGMA user_version")) && v.next());
        QCOMPARE(v.value(0).toInt(), 0);
    }
    // Set before the connection is asked for, since the keys are carried when the file is opened.
    loc::setAnchors({{2, QString(), QString(), QStringLiteral("/music")}});
    test::LogCollector log;
    PulseFile file(path);
    QSqlDatabase db = file.connection();
    QSqlQuery q(db);
    // SQLite compares text by bytes by default, which puts "/" before "@" and "@" before "s" in
    // the list below.
    QVERIFY(q.exec(QStringLiteral("SELECT key FROM pulse ORDER BY key")));
    QStringList keys;
    while (q.next())
        keys.append(q.value(0).toString());
    // The new key of /music/B/2.flac exists already: that row keeps its old key.
    QCOMPARE(keys, (QStringList{"/elsewhere/y.flac", "/music/B/2.flac", "@2/A/1.flac", "@2/A/1.flac#184000", "@2/B/2.flac",
                                "@2/Kept/x.flac", "sacd:@2/Box/d.iso#a1#t4"}));
    // The version becomes 1 even though two rows keep their full paths.
    QVERIFY(q.exec(QStringLiteral("PRAGMA user_version")) && q.next());
    QCOMPARE(q.value(0).toInt(), 1);
    QCOMPARE(test::LogCollector::lines(QStringLiteral("carried")),
             QStringList{QStringLiteral("[radio] 4 measured pulses carried to the new addresses")});
}

// The moc include that follows is needed because the Q_OBJECT class is declared in this source and
// not in a header.
VELMORA_TEST_MAIN(TestPulseCache)
#include "tst_pulsecache.moc"
