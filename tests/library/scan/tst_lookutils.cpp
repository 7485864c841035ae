/*
 * Checks the helpers a library scan works with: reading stored records back, running SQLite
 * statements straight on the handle, dropping the results of a folder that is left, running a
 * chain of steps behind one flag, and reading JSON lists. The database tests share one file opened
 * at the start, and they add their own tables to it, so the table names must not collide. The
 * statement tests write down few expected values: the same SQL runs through QSqlQuery and the two
 * answers are compared. The folder tests build their own Library and need the event loop to
 * deliver its updates.
 */
#include "common/loc.h"
#include "library/jobs/jobprogress.h"
#include "library/library.h"
#include "library/scan/lookutils.h"
#include "library/scan/look.h"
#include "testmain.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonDocument>
#include <QtCore/QTemporaryDir>
#include <QtSql/QSqlQuery>
#include <QtTest/QSignalSpy>

#include <memory>

using namespace velmora;

class TestLookUtils : public QObject
{
    Q_OBJECT

private:
    // Members are destroyed in reverse order, so the folder outlives the handle to the database
    // file inside it.
    QTemporaryDir dir;
    QSqlDatabase db;

    // Turns a row into a record. Column 0 holds the key and is passed over, and no path is set
    // here, so the path a loaded record carries comes from the reader.
    QVariantMap titleOnly(const SqliteStatement &row) { return {{"title", row.text(1)}, {"tracks", row.integer(2)}}; }

private Q_SLOTS:
    // Qt Test runs this once before the other slots and cleanupTestCase once after them. The
    // anchors and the connection are therefore ready for all tests here.
    void initTestCase()
    {
        db = QSqlDatabase::addDatabase("QSQLITE", "velmora_scan");
        db.setDatabaseName(dir.filePath("look.db"));
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec("CREATE TABLE albums(dir TEXT PRIMARY KEY, title TEXT, track_count INTEGER)"));
        // The key is a path with its anchor folded in: anchor 7 stands for /media/music, so
        // /media/music/Artist/Album is looked up as @7/Artist/Album.
        QVERIFY(q.exec("INSERT INTO albums VALUES('@7/Artist/Album','Album',12)"));
        QVERIFY(q.exec("CREATE TABLE verdicts(x)"));
        loc::setAnchors({{7, QStringLiteral("u"), {}, QStringLiteral("/media/music")}});
    }
    void cleanupTestCase()
    {
        // The anchors are set through a free function and do not belong to this object, so they
        // are cleared by hand.
        loc::setAnchors({});
        db.close();
        // Qt warns that a connection is still in use when it is removed while a handle to it
        // exists, so the member is emptied first.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase("velmora_scan");
    }

    void readsUnchangedRecordsBack()
    {
        SqliteStatement statement(db, "SELECT dir,title,track_count FROM albums WHERE dir=?");
        QVERIFY(statement.isValid());
        scan::ReadCounters counters;
        // The reader counts into the object passed here, which is why the counts can be checked
        // after the loads. The statement is prepared once and serves all four of them.
        scan::UnchangedRecordReader reader(statement, [this](const SqliteStatement &row) { return titleOnly(row); }, counters);

        const QVariantMap record = reader.load("/media/music/Artist/Album");
        QCOMPARE(record.value("title").toString(), QString("Album"));
        QCOMPARE(record.value("tracks").toInt(), 12);
        QCOMPARE(record.value("path").toString(), QString("/media/music/Artist/Album")); // the path asked, not the key
        // The statement runs again for the next folder.
        QVERIFY(reader.load("/media/music/Artist/Other").isEmpty());
        // A folder no anchor covers has no key and is read from its files.
        QVERIFY(reader.load("/elsewhere/Album").isEmpty());
        QCOMPARE(reader.load("/media/music/Artist/Album").value("title").toString(), QString("Album"));
        // Of the four loads, the first and the last find the row. The folder without a row and the
        // folder without a key both count as gone, and neither counts as failed.
        QCOMPARE(counters.readCount, 2);
        QCOMPARE(counters.goneCount, 2);
        QCOMPARE(counters.failedCount, 0);
        QVERIFY(counters.readNs > 0);
    }

    // The statement reads values as Qt's driver reads them: NULL is a null text, an empty text
    // stays empty, text outside Latin-1 and 64-bit numbers come back whole.
    void statementReadsAsQtDoes()
    {
        QSqlQuery q(db);
        QVERIFY(q.exec("CREATE TABLE kinds(k TEXT, v, n INTEGER)"));
        // 9007199254740993 is 2^53 + 1, which a double cannot hold: a read that went through one
        // would give 9007199254740992.
        QVERIFY(q.exec(QString::fromUtf8("INSERT INTO kinds VALUES('null',NULL,NULL),('empty','',0),('words','Sigur Rós · 東京 \xF0\x9F\x8E\xB5',"
                                         "9007199254740993),('number',12,-7)")));
        SqliteStatement statement(db, "SELECT k,v,n FROM kinds WHERE k=?");
        QVERIFY(statement.isValid());
        for (const char *key : {"null", "empty", "words", "number"}) {
            QSqlQuery ours(db);
            QVERIFY(ours.prepare("SELECT k,v,n FROM kinds WHERE k=?"));
            ours.addBindValue(QString::fromLatin1(key));
            QVERIFY(ours.exec() && ours.next());
            // Parameters are numbered from 0 here, as result columns are.
            statement.bindText(0, QString::fromLatin1(key));
            QCOMPARE(statement.step(), SqliteStatement::Row);
            QCOMPARE(statement.text(1), ours.value(1).toString());
            // QString treats a null and an empty text as equal, so the comparison above cannot
            // tell them apart and nullness needs its own check.
            QCOMPARE(statement.text(1).isNull(), ours.value(1).toString().isNull());
            QCOMPARE(statement.integer(2), ours.value(2).toLongLong());
            // One row matches a key, so the second step ends the run. The reset has to follow
            // before the next bind, as SQLite refuses new values on a statement that was stepped
            // and not reset.
            QCOMPARE(statement.step(), SqliteStatement::Done);
            statement.reset();
        }
        // A null text binds NULL, which matches no row.
        statement.bindText(0, QString());
        QCOMPARE(statement.step(), SqliteStatement::Done);
        statement.reset();

        SqliteStatement broken(db, "SELECT title FROM nowhere");
        QVERIFY(!broken.isValid());
        QVERIFY2(broken.errorText().contains("nowhere"), qPrintable(broken.errorText()));
        // Stepping a statement that could not be prepared is allowed and reports the failure
        // again.
        QCOMPARE(broken.step(), SqliteStatement::Failed);
        QSqlDatabase closed = QSqlDatabase::addDatabase("QSQLITE", "closed");
        // The connection was never opened, so there is nothing to prepare on. The temporary
        // statement is gone by the end of this line, before the connection is removed.
        QVERIFY(!SqliteStatement(closed, "SELECT 1").isValid());
        closed = QSqlDatabase();
        QSqlDatabase::removeDatabase("closed");
    }

    // A look writes its album and genre rows straight on the handle: every kind of value a record
    // carries must be stored as Qt's driver stores it, of the same type and the same bytes.
    void statementBindsAsQtDoes_data()
    {
        QTest::addColumn<QVariant>("value");
        // The first four rows look alike but are different variants: no type at all, a null
        // QString, a type without a value, and an empty text that is not null.
        QTest::newRow("empty value") << QVariant();
        QTest::newRow("null text") << QVariant(QString());
        QTest::newRow("typed empty text") << QVariant(QMetaType::fromType<QString>());
        QTest::newRow("empty text") << QVariant(QString(""));
        QTest::newRow("text outside Latin-1") << QVariant(QString::fromUtf8("Sigur Rós · 東京 \xF0\x9F\x8E\xB5"));
        // The length is given because a plain C string would end at the NUL and leave only "a".
        QTest::newRow("text with a NUL") << QVariant(QString::fromUtf8("a\0b", 3));
        QTest::newRow("int") << QVariant(-12);
        QTest::newRow("bool") << QVariant(true);
        QTest::newRow("64-bit") << QVariant(qint64(9007199254740993LL));
        // This is above 2147483647, the largest signed 32-bit value. Passed through an int it
        // would turn into -294967296.
        QTest::newRow("unsigned") << QVariant(4000000000u);
        QTest::newRow("double") << QVariant(2.5);
        QTest::newRow("null bytes") << QVariant(QByteArray());
        QTest::newRow("bytes") << QVariant(QByteArray("x\0y", 3));
        QTest::newRow("date and time") << QVariant(QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9, 10)));
        QTest::newRow("short, as text") << QVariant::fromValue<short>(7);
    }
    void statementBindsAsQtDoes()
    {
        QFETCH(QVariant, value);
        QSqlQuery q(db);
        // The test runs once per data row on the same database, so the table may exist already and
        // has to be emptied. Column v has no declared type, which keeps SQLite from converting
        // what was bound.
        QVERIFY(q.exec("CREATE TABLE IF NOT EXISTS bound(who TEXT, v)"));
        QVERIFY(q.exec("DELETE FROM bound"));
        QSqlQuery theirs(db);
        QVERIFY(theirs.prepare("INSERT INTO bound VALUES('qt',?)"));
        theirs.addBindValue(value);
        QVERIFY(theirs.exec());
        SqliteStatement ours(db, "INSERT INTO bound VALUES('ours',?)");
        ours.bindValue(0, value);
        QCOMPARE(ours.step(), SqliteStatement::Done);
        ours.reset();

        // In descending order "qt" comes before "ours", so the first row is the reference. Both
        // type and bytes are needed: hex() gives an empty text for NULL as well as for '', and
        // only typeof() separates them.
        QVERIFY(q.exec("SELECT who, typeof(v), hex(v) FROM bound ORDER BY who DESC"));
        QVERIFY(q.next());
        const QString qtType = q.value(1).toString(), qtBytes = q.value(2).toString();
        QVERIFY(q.next());
        QCOMPARE(q.value(1).toString(), qtType);
        QCOMPARE(q.value(2).toString(), qtBytes);
    }

    void failedReadsWarnOnce()
    {
        QVERIFY(QSqlQuery(db).exec("CREATE TABLE brittle(dir TEXT, title TEXT, track_count INTEGER)"));
        SqliteStatement statement(db, "SELECT dir,title,track_count FROM brittle WHERE dir=?");
        QVERIFY(statement.isValid());
        QVERIFY(QSqlQuery(db).exec("DROP TABLE brittle")); // every run of the statement now fails
        scan::ReadCounters counters;
        scan::UnchangedRecordReader reader(statement, [this](const SqliteStatement &row) { return titleOnly(row); }, counters);
        // ignoreMessage swallows one matching warning and fails the test if none comes.
        // failOnWarning then catches a second one, so together they demand exactly one.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[scan\\] reading an unchanged record failed — it is read from disk instead: "));
        QTest::failOnWarning(QRegularExpression("reading an unchanged record failed"));
        for (int i = 0; i < 3; ++i)
            QVERIFY(reader.load("/media/music/Artist/Album").isEmpty());
        // The warning is given once, but the count still goes up with each of the three failures.
        QCOMPARE(counters.failedCount, 3);
        QCOMPARE(counters.readCount, 0);
    }

    void droppingALeftFolder()
    {
        Library library;
        library.waitForTidy();
        QVariantList records{QVariantMap{{"path", "/music/B/x"}}, QVariantMap{{"path", "/music/A/x"}},
                             QVariantMap{{"path", "/music/A/y"}}};
        // Only what lies below /music/A/ is to go. /music/AB/x merely begins with the same
        // letters, and /music/A is the folder itself, so both stay.
        QHash<QString, qint64> signatures{{"/music/A/x", 1}, {"/music/A/y/z", 2}, {"/music/AB/x", 3},
                                          {"/music/A", 4}, {"/music/B/x", 5}};
        QStringList left{"/music/C"};
        // The last number tells how many records stay, counted from the front: with 1, /music/B/x
        // is kept and the two after it are removed.
        scan::dropFolderResults(records, signatures, left, &library, "/music/A", 1);
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.first().toMap().value("path").toString(), QString("/music/B/x"));
        QCOMPARE(QSet<QString>(signatures.keyBegin(), signatures.keyEnd()),
                 (QSet<QString>{"/music/AB/x", "/music/A", "/music/B/x"}));
        QCOMPARE(left, (QStringList{"/music/C", "/music/A"}));
        QVERIFY(!library.look().leaveOrStopRequested());

        // Keeping every record removes none.
        scan::dropFolderResults(records, signatures, left, &library, "/music/D/", 1);
        QCOMPARE(records.size(), 1);
        // The folder is noted as it was given, with its trailing slash.
        QCOMPARE(left.last(), QString("/music/D/"));
    }

    void droppingWithdrawsTheLeavingFolder()
    {
        Library library;
        library.waitForTidy();
        library.setScanning(true);
        QSqlDatabase none;
        library.look().resetPacing();
        library.look().beginRootPass(none, "/music/A", 0, 1, true);
        // The root and its pass reach the window together.
        QCoreApplication::processEvents();
        // The skip is asked for while the pass on /music/A is under way, so that root becomes the
        // one being left and the look is told to leave it.
        library.thisRootLooksStuck();
        library.skipSlowRootForNow();
        QCOMPARE(library.leavingRoot(), QString("/music/A"));
        QVERIFY(library.look().leaveOrStopRequested());
        QVariantList records;
        QHash<QString, qint64> signatures;
        QStringList left;
        scan::dropFolderResults(records, signatures, left, &library, "/music/A", 0);
        QVERIFY(!library.look().leaveOrStopRequested());
        // The look's request is withdrawn within the call. The spy starts only after it, so the
        // one signal counted comes out of the event loop.
        QSignalSpy progress(&library, &Library::scanProgressChanged);
        QCoreApplication::processEvents();
        QCOMPARE(library.leavingRoot(), QString());
        QCOMPARE(progress.count(), 1);
        library.setScanning(false);
    }

    void startOverSteps_data()
    {
        QTest::addColumn<bool>("begun");
        QTest::addColumn<int>("failingStep"); // -1: none fails
        QTest::addColumn<int>("rowsWritten");
        QTest::addColumn<bool>("ok");
        QTest::newRow("all steps run") << true << -1 << 4 << true;
        QTest::newRow("a failed begin runs none") << false << -1 << 0 << false;
        // Step 0 writes its row, step 1 fails and clears the flag, and steps 2 and 3 see the
        // cleared flag and do nothing: one row in all.
        QTest::newRow("the second fails: the rest neither run nor log") << true << 1 << 1 << false;
    }
    void startOverSteps()
    {
        QFETCH(bool, begun);
        QFETCH(int, failingStep);
        QFETCH(int, rowsWritten);
        QFETCH(bool, ok);
        // Rows left by the data row before would spoil the count.
        QVERIFY(QSqlQuery(db).exec("DELETE FROM verdicts"));
        QSqlQuery statement(db);
        bool flag = begun;
        // The pattern names step 1 because that is the only failing step in the table. Another
        // step number there needs another pattern here.
        if (failingStep >= 0)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[db\\] start over: step 1 failed: "));
        QTest::failOnWarning(QRegularExpression("start over"));
        for (int i = 0; i < 4; ++i) {
            const QString sql = i == failingStep ? QString("INSERT INTO no_such_table VALUES(1)")
                                                 : QString("INSERT INTO verdicts VALUES(%1)").arg(i);
            const QByteArray label = QByteArray("start over: step ") + QByteArray::number(i);
            // The flag is both input and result: a step runs only while it is true, and a failure
            // clears it for those that follow.
            scan::runStartOverStep(flag, statement, sql, label.constData());
        }
        QCOMPARE(flag, ok);
        QSqlQuery count(db);
        QVERIFY(count.exec("SELECT COUNT(*) FROM verdicts"));
        QVERIFY(count.next());
        QCOMPARE(count.value(0).toInt(), rowsWritten);
    }

    void jsonStringList()
    {
        const QJsonObject object = QJsonDocument::fromJson(
            R"({"titles":["Track 1","",3,"Untitled"],"none":"text","empty":[]})").object();
        // The number 3 becomes an empty text and is not left out, so "Untitled" keeps its index 3.
        // A value that is no array, or a missing key, gives an empty list.
        QCOMPARE(scan::jsonStringList(object, "titles"), (QStringList{"Track 1", "", "", "Untitled"}));
        QCOMPARE(scan::jsonStringList(object, "none"), QStringList());
        QCOMPARE(scan::jsonStringList(object, "empty"), QStringList());
        QCOMPARE(scan::jsonStringList(object, "absent"), QStringList());
    }
};

// The class is declared in a source file, so the moc output included next must be compiled along
// with it.
VELMORA_TEST_MAIN(TestLookUtils)
#include "tst_lookutils.moc"
