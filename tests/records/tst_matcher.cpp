// Opening the album database: what is refused and with which words, the memory map, the identity,
// and the question frame that counts and warns once.
#include "albumdbfixture.h"
#include "logcollector.h"
#include "records/albumdbchecks.h"
#include "records/albumdbopen.h"
#include "records/identity.h"
#include "records/matcher.h"
#include "testmain.h"

#include "common/platform.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QThread>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>

#include <memory>

using namespace velmora;
using velmora::test::LogCollector;

// Opens matchers on good, bent and damaged album files and compares their state, their answers and
// their log lines with what is expected. One log collector lives through all the tests, and they
// empty it through clearLog(), which first saves the line that is logged once per process.
// m_curated is shared and stays unaltered; a test that needs a bent or damaged file makes its own
// in m_dir.
class TestMatcher : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void gate_data();
    void gate();
    void mmapSize_data();
    void mmapSize();
    void mapsItsConnection();
    void connectionPerMatcherAndOneTextLine();
    void identity();
    void unpreparableQuestionWarnsOnce();
    void missingTableAnswersEmpty();
    void unreadablePageIsToldAsDamage();

private:
    void clearLog();

    QTemporaryDir m_dir;
    QStringList m_textLines; // the once-per-process line, from the log before each clear
    QString m_curated;
    std::unique_ptr<LogCollector> m_log; // from before the first Matcher of the process
};

void TestMatcher::initTestCase()
{
    // Has to come before the first Matcher. Its text line is logged once in the process, and a
    // collector made later would miss it.
    m_log = std::make_unique<LogCollector>();
    QVERIFY(m_dir.isValid());
    m_curated = m_dir.filePath(QStringLiteral("curated.db"));
    QVERIFY(test::makeAlbumDb(m_curated));
}

// Tests must empty the log through this and not through LogCollector::clear() directly. Otherwise
// the once-per-process line could be lost, and the count in connectionPerMatcherAndOneTextLine
// would be 0.
void TestMatcher::clearLog()
{
    m_textLines << LogCollector::lines(QStringLiteral("[mb] text: mbtext "));
    LogCollector::clear();
}

void TestMatcher::gate_data()
{
    QTest::addColumn<QString>("setup"); // "curated", "word-bag", "empty", "missing", "junk"
    QTest::addColumn<QStringList>("statements");
    QTest::addColumn<bool>("open");
    QTest::addColumn<QString>("error");
    const QString old = QStringLiteral("the album database is schema 10, this build needs 11 — its tracklists would come "
                                       "out wrong, so it is refused rather than trusted");
    // Schema 0 comes with two different endings. This one is for a file that has no stamp at all;
    // a stamp that is there but cannot be read as a number gets the ending about tracklists.
    const QString unstamped = QStringLiteral("the album database is schema 0, this build needs 11 — no schema stamp at all: "
                                             "this is not a Velmora album database");
    const auto foreign = [](const char *kind, const char *name) {
        return QStringLiteral("it contains a %1 «%2» that Velmora does not make").arg(QLatin1String(kind), QLatin1String(name));
    };
    QTest::newRow("schema 11 opens") << "curated" << QStringList{} << true << QString();
    QTest::newRow("with its word bag") << "word-bag" << QStringList{} << true << QString();
    QTest::newRow("schema 10") << "curated" << QStringList{"update meta set value='10' where key='schema'"} << false
                               << old;
    // "eleven" turns into 0 when read as a number, but the key exists, so the file counts as one
    // of the wrong schema and not as a foreign one.
    QTest::newRow("schema not a number") << "curated" << QStringList{"update meta set value='eleven' where key='schema'"}
                                         << false
                                         << QStringLiteral("the album database is schema 0, this build needs 11 — its "
                                                           "tracklists would come out wrong, so it is refused rather than "
                                                           "trusted");
    QTest::newRow("no schema key") << "curated" << QStringList{"delete from meta where key='schema'"} << false << unstamped;
    QTest::newRow("no meta") << "curated" << QStringList{"drop table meta"} << false << unstamped;
    // SQLite takes a file of zero bytes for an empty database, so opening it succeeds and it is
    // the lacking stamp that gets it refused.
    QTest::newRow("empty file") << "empty" << QStringList{} << false << unstamped;
    QTest::newRow("a view") << "curated" << QStringList{"create view v_rel as select id from release"} << false
                            << foreign("view", "v_rel");
    QTest::newRow("a trigger") << "curated"
                               << QStringList{"create trigger t_meta after insert on meta begin select 1; end"} << false
                               << foreign("trigger", "t_meta");
    // Indexes are judged by name against a list. This one is refused, while i_cr further down is
    // on the list and does not keep the file from opening.
    QTest::newRow("an index not on the list") << "curated" << QStringList{"create index i_title on release(title)"}
                                              << false << foreign("index", "i_title");
    QTest::newRow("an unknown table") << "curated" << QStringList{"create table notes(x)"} << false
                                      << foreign("table", "notes");
    QTest::newRow("an index that may be there") << "curated" << QStringList{"create index i_cr on credit(release)"} << true
                                                << QString();
    // The path is known only in gate(), so the place marker stays in the text until then.
    QTest::newRow("no file") << "missing" << QStringList{} << false << QStringLiteral("no database at %1");
}

void TestMatcher::gate()
{
    QFETCH(QString, setup);
    QFETCH(QStringList, statements);
    QFETCH(bool, open);
    QFETCH(QString, error);
    // The tag goes into the name unchanged, spaces included. identity() later opens "gate-schema
    // 10.db", the file that the row "schema 10" leaves here.
    const QString path = m_dir.filePath(QStringLiteral("gate-%1.db").arg(QTest::currentDataTag()));
    if (setup == QLatin1String("empty")) {
        QFile f(path);
        // Opening for writing is enough to create the file, and nothing is put into it.
        QVERIFY(f.open(QIODevice::WriteOnly));
    } else if (setup != QLatin1String("missing")) {
        QVERIFY(test::makeAlbumDb(path, 0, setup == QLatin1String("word-bag") ? QStringList{"--word-bag"} : QStringList{}));
        QVERIFY(test::alterAlbumDb(path, statements));
    }
    // Only the text for the missing file still has a marker. Calling arg() on a text without one
    // makes Qt print a warning.
    if (error.contains(QLatin1String("%1")))
        error = error.arg(path);
    // The lambda closes the file again before the matcher opens it. The hash of an empty file is
    // still 20 bytes long, so "before" is empty only when there is no file, and the empty file is
    // compared afterwards like the others.
    const QByteArray before = QFile::exists(path) ? QCryptographicHash::hash([&] {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }(), QCryptographicHash::Sha1) : QByteArray();

    clearLog();
    {
        // The matcher lives in a block of its own because the checks below need it destroyed: they
        // look at the file and at the connections it should have taken with it.
        mb::Matcher matcher(path);
        QCOMPARE(matcher.isOpen(), open);
        QCOMPARE(matcher.openError(), error);
        // A refused matcher keeps its connection registered too, for as long as it lives.
        QVERIFY(QSqlDatabase::contains(matcher.connectionName()));
        if (open) {
            QCOMPARE(matcher.hasWordBag(), setup == QLatin1String("word-bag"));
            // A file without its word bag still opens, and the log says so once. With the word bag
            // there is nothing to say.
            QCOMPARE(LogCollector::count(QStringLiteral("[mb] the word bag is not in this album database yet")),
                     matcher.hasWordBag() ? 0 : 1);
        } else if (setup != QLatin1String("missing")) {
            // Refused files are named in the log with the same words.
            QCOMPARE(LogCollector::count(error), 1);
            // If this row makes the first Matcher of the process, the text line is in the log as
            // well. There are then two "[mb]" lines, and 2 - 1 leaves the one refusal.
            QCOMPARE(LogCollector::count(QStringLiteral("[mb] ")) - LogCollector::count(QStringLiteral("[mb] text:")), 1);
        } else {
            // A missing file is told through openError() alone and leaves no line in the log.
            QCOMPARE(LogCollector::count(QStringLiteral("[mb] ")) - LogCollector::count(QStringLiteral("[mb] text:")), 0);
        }
    }
    // Read-only: the file is as it was, and the connection went with the Matcher.
    if (!before.isEmpty()) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1), before);
    }
    for (const QString &name : QSqlDatabase::connectionNames())
        QVERIFY2(!name.startsWith(QLatin1String("velmora-mb-")), qPrintable(name));
}

void TestMatcher::mmapSize_data()
{
    QTest::addColumn<qint64>("file");
    QTest::addColumn<qint64>("budget");
    QTest::addColumn<qint64>("size");
    // The rows fix one rule: the smaller of the file's size and an eighth of the budget, but at
    // least 64 MiB. With 16 GiB the eighth is 2147483648, which is less than 3000000000 and more
    // than 500000000.
    const qint64 gib = 1073741824LL;
    QTest::newRow("3 GB file, 16 GiB budget: an eighth") << 3000000000LL << 16 * gib << 2147483648LL;
    QTest::newRow("500 MB file: its own size") << 500000000LL << 16 * gib << 500000000LL;
    QTest::newRow("10 MB file: 64 MiB") << 10000000LL << 16 * gib << 67108864LL;
    // A size of 0 stands for "not known" and does not pull the result down to the 64 MiB floor.
    QTest::newRow("size unknown: the eighth") << 0LL << 16 * gib << 2147483648LL;
    // An eighth of 1000000 is 125000, so here the floor decides although the file is large.
    QTest::newRow("tiny budget still 64 MiB") << 3000000000LL << 1000000LL << 67108864LL;
}

void TestMatcher::mmapSize()
{
    QFETCH(qint64, file);
    QFETCH(qint64, budget);
    QFETCH(qint64, size);
    QCOMPARE(mb::mmapSizeFor(file, budget), size);
}

void TestMatcher::mapsItsConnection()
{
    mb::Matcher matcher(m_curated);
    QVERIFY(matcher.isOpen());
    // Takes the matcher's own connection by name, and "false" keeps Qt from opening it if it were
    // closed. The map size is a setting of each connection, so another connection to the same file
    // would prove nothing.
    QSqlQuery q(QSqlDatabase::database(matcher.connectionName(), false));
    QVERIFY(q.exec(QStringLiteral("PRAGMA mmap_size")));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toLongLong(), mb::mmapSizeFor(QFileInfo(m_curated).size(), platform::memoryLimit()));
    // Nothing can be written through it.
    QVERIFY(!q.exec(QStringLiteral("insert into genre values(99, 'x')")));
}

void TestMatcher::connectionPerMatcherAndOneTextLine()
{
    QString names[2];
    bool opened[2] = {false, false};
    QThread *threads[2];
    for (int i = 0; i < 2; ++i) {
        // i is captured by value because the loop goes on changing it. Each thread writes only its
        // own elements of the two arrays, and they are read after both threads have been waited
        // for, so no lock is needed.
        threads[i] = QThread::create([this, i, &names, &opened] {
            // Made inside the thread because a Qt database connection may be used only in the
            // thread that created it.
            mb::Matcher matcher(m_curated);
            opened[i] = matcher.isOpen() && !matcher.releaseByMbid(test::fixtureMbid(1)).mbid.isEmpty();
            names[i] = matcher.connectionName();
            // Both live at once, so their names are told apart.
            QThread::msleep(50);
        });
        threads[i]->start();
    }
    for (QThread *t : threads) {
        QVERIFY(t->wait(60000));
        delete t;
    }
    QVERIFY(opened[0] && opened[1]);
    QVERIFY(names[0] != names[1]);
    QVERIFY(QRegularExpression(QStringLiteral("^velmora-mb-[0-9a-f]+$")).match(names[0]).hasMatch());
    // The digits must not begin with 0, which rules out a plain zero as well as a padded number.
    QVERIFY(!names[0].startsWith(QLatin1String("velmora-mb-0")));
    // Logged by the first Matcher of the process, whichever test made it, and never again.
    clearLog();
    // clearLog() has just added what was still in the log, so the list now covers everything since
    // initTestCase. One line in all means that the matchers of the earlier tests and of both
    // threads logged it once together.
    QCOMPARE(m_textLines.size(), 1);
    QVERIFY2(QRegularExpression(QStringLiteral("^\\[mb\\] text: mbtext [0-9a-f]{12}, Unicode \\d+\\.\\d+"))
                 .match(m_textLines.first())
                 .hasMatch(),
             qPrintable(m_textLines.first()));
}

void TestMatcher::identity()
{
    mb::Matcher matcher(m_curated);
    const QString identity = matcher.identity();
    // The entries stand in alphabetical order of their keys, and the whole is compared as one
    // text, so a change of order would make the same file look like another.
    QCOMPARE(identity, QStringLiteral("data_version=1 · distill=20260101-fixture · fold=000000000000 · id_epoch=fixture-1 "
                                      "· schema=11"));
    // The same text has to come out whether it is asked of the matcher, of an open connection or
    // of a path.
    QCOMPARE(mb::identityText(QSqlDatabase::database(matcher.connectionName(), false)), identity);
    QCOMPARE(mb::identityOfFile(m_curated), identity);
    // This is the file the gate row "schema 10" left. When this test runs alone there is no such
    // file, and the matcher stays closed just the same.
    mb::Matcher refused(m_dir.filePath(QStringLiteral("gate-schema 10.db")));
    QVERIFY(!refused.isOpen());
    QCOMPARE(refused.identity(), QString());
}

void TestMatcher::unpreparableQuestionWarnsOnce()
{
    mb::Matcher matcher(m_curated);
    clearLog();
    // The counter belongs to the process and not to a matcher, so other tests may have raised it
    // already and only the difference is compared.
    const int before = mb::askFailures();
    for (int i = 0; i < 1000; ++i) {
        // A new query object each time, so the warning cannot be held back by anything kept in the
        // query. SQLite looks tables up while preparing, which is why an unknown table already
        // fails there.
        QSqlQuery q(QSqlDatabase::database(matcher.connectionName(), false));
        QVERIFY(!mb::prepareOrWarn(q, QStringLiteral("select title from nowhere"), "a question of the test"));
    }
    QCOMPARE(mb::askFailures() - before, 1000);
    const QStringList lines = LogCollector::lines(QStringLiteral("MusicBrainz database: cannot ask about"));
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().startsWith(QStringLiteral("MusicBrainz database: cannot ask about a question of the test — ")),
             qPrintable(lines.first()));
    // The line has to carry the database's own reason, which names the table that was not found.
    QVERIFY2(lines.first().contains(QLatin1String("nowhere")), qPrintable(lines.first()));
}

// A question that meets a page it cannot read answers nothing, as for a record the file does not
// know; the matcher tells the damage apart, and a new matcher starts without it.
void TestMatcher::unreadablePageIsToldAsDamage()
{
    const QString path = m_dir.filePath(QStringLiteral("unreadable-rows.db"));
    QVERIFY(test::makeAlbumDb(path, 400));
    QVERIFY(test::damageTablePages(path, QStringLiteral("release"), true));
    {
        mb::Matcher matcher(path);
        QVERIFY(matcher.isOpen());
        QCOMPARE(matcher.damageSeen(), QString());
        // Which record meets the damaged page first is not assumed. The loop asks for one after
        // another until damage is reported or 29 have been tried.
        for (int id = 1; id <= 29 && matcher.damageSeen().isEmpty(); ++id)
            matcher.releaseByMbid(test::fixtureMbid(id));
        QVERIFY2(mb::isDamagedDatabaseText(matcher.damageSeen()), qPrintable(matcher.damageSeen()));
    }
    // A question whose first rows are sound and whose later rows lie on the damaged page: its
    // answer is cut short, never a smaller count given as whole.
    const QString middle = m_dir.filePath(QStringLiteral("unreadable-middle.db"));
    QVERIFY(test::makeAlbumDb(middle, 400));
    {
        mb::Matcher matcher(middle);
        // Shows first that the count works and reports no damage while the file is sound. This
        // matcher is closed before the pages are damaged, so the next one starts with a connection
        // of its own.
        QVERIFY(matcher.romanisedReleaseCount() >= 0);
        QCOMPARE(matcher.damageSeen(), QString());
    }
    QVERIFY(test::damageTablePages(middle, QStringLiteral("release")));
    {
        mb::Matcher matcher(middle);
        QVERIFY(matcher.isOpen());
        QCOMPARE(matcher.releaseByMbid(test::fixtureMbid(1)).title, QStringLiteral("Night Lanterns"));
        QCOMPARE(matcher.damageSeen(), QString());
        // -1 stands for "could not be counted" and is different from 0, which would claim that
        // there are no such releases.
        QCOMPARE(matcher.romanisedReleaseCount(), -1);
        QVERIFY2(mb::isDamagedDatabaseText(matcher.damageSeen()), qPrintable(matcher.damageSeen()));
    }

    const QString sound = m_dir.filePath(QStringLiteral("sound-rows.db"));
    QVERIFY(test::makeAlbumDb(sound));
    mb::Matcher matcher(sound);
    QCOMPARE(matcher.damageSeen(), QString());
    QCOMPARE(matcher.releaseByMbid(test::fixtureMbid(1)).title, QStringLiteral("Night Lanterns"));
    QCOMPARE(matcher.damageSeen(), QString());
}

void TestMatcher::missingTableAnswersEmpty()
{
    // Without its tracklist table a file identifies nothing: it is damaged, and refused as such.
    const QString damaged = m_dir.filePath(QStringLiteral("no-tracklist.db"));
    QVERIFY(test::makeAlbumDb(damaged));
    QVERIFY(test::alterAlbumDb(damaged, {QStringLiteral("drop table tracklist")}));
    {
        mb::Matcher refused(damaged);
        QVERIFY(!refused.isOpen());
        // The table is missed while the file is being opened, so the matcher refuses it before any
        // question is asked.
        QCOMPARE(refused.openError(), QStringLiteral("the album database is damaged: no such table: tracklist"));
    }

    // A table it can do without, and a column a question reads: those questions answer empty.
    const QString path = m_dir.filePath(QStringLiteral("no-boxmedium.db"));
    QVERIFY(test::makeAlbumDb(path));
    // With its columns renamed, tracklist is still there and the file opens, unlike the one above.
    // The questions fail only when they are prepared, because they read "discs" or "compositions"
    // by name.
    QVERIFY(test::alterAlbumDb(path, {QStringLiteral("alter table tracklist rename column discs to gone"),
                                      QStringLiteral("alter table tracklist rename column compositions to gone2"),
                                      QStringLiteral("drop table boxmedium")}));
    mb::Matcher matcher(path);
    QVERIFY(matcher.isOpen());
    clearLog();
    const int before = mb::askFailures();
    const QString lantern = test::fixtureMbid(1);
    QVERIFY(matcher.trackList(lantern).isEmpty());
    QVERIFY(matcher.trackList(lantern).isEmpty());
    // Both tries are counted as failures, but the log names the track list once.
    QCOMPARE(mb::askFailures() - before, 2);
    QCOMPARE(LogCollector::count(QStringLiteral("cannot ask about a release's track list")), 1);
    // Silent questions leave no trace in the log, but still answer empty.
    QVERIFY(matcher.compositionsOfRelease(test::fixtureMbid(7)).isEmpty());
    QCOMPARE(matcher.boxPartAlbum(test::fixtureMbid(10), 1), 0);
    // Still the one line about the track list: the two questions just asked failed without adding
    // any.
    QCOMPARE(LogCollector::count(QStringLiteral("MusicBrainz database")), 1);
    // The rest still answers.
    QCOMPARE(matcher.releaseByMbid(lantern).title, QStringLiteral("Night Lanterns"));
}

VELMORA_TEST_MAIN(TestMatcher)
#include "tst_matcher.moc"
