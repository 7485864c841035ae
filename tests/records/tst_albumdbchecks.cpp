// The whole-file checks of an album database: SQLite's quick check through the gate, and dropping
// the structures the program builds inside a file so that they can be built again.
#include "albumdbfixture.h"
#include "records/albumdbchecks.h"
#include "records/albumdbopen.h"
#include "records/derivedindexes.h"
#include "records/lookupindexes.h"
#include "records/matcher.h"
#include "testmain.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>
#include <QtTest/QtTest>

using namespace velmora;

namespace {

// Names in the file's schema, and whether album has the word bag's column, read without the gate.
QStringList schemaNames(const QString &path, bool *hasTracksColumn = nullptr)
{
    QStringList names;
    {
        // The connection and query live in this inner block so that both are destroyed before
        // removeDatabase runs; Qt warns that a connection is still in use if a QSqlDatabase copy
        // outlives that call.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "schema-peek");
        db.setDatabaseName(path);
        db.open();
        QSqlQuery q(db);
        q.exec("select name from sqlite_master");
        while (q.next())
            names << q.value(0).toString();
        // The flag is reset first, so a caller can pass the same variable again for a second
        // reading. Column 1 of table_info is the column's name, and the OR keeps a match found in
        // an earlier row.
        if (hasTracksColumn) {
            *hasTracksColumn = false;
            q.exec("pragma table_info(album)");
            while (q.next())
                *hasTracksColumn = *hasTracksColumn || q.value(1).toString() == QLatin1String("tracks");
        }
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase("schema-peek");
    return names;
}

} // namespace

// Builds a fixture database in a folder of its own, damages or extends it where the case needs
// that, then calls the check or the drop by path and looks at both the returned text and the file
// left behind. The schema is read back over a plain SQLite connection, so the result does not
// depend on the gate under test. Writers are closed before the next reader opens the same file.
class TestAlbumDbChecks : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void quickCheck_data();
    void quickCheck();
    void dropBuiltStructures();
    void dropWhereNothingWasBuilt();
    void dropRefusedByTheGate();
    void unhexThroughTheGate_data();
    void unhexThroughTheGate();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestAlbumDbChecks::init()
{
    // QtTest calls init before each test function and each data row, so the fixed file names below
    // never meet a file from an earlier case. Replacing the pointer also deletes the previous
    // folder.
    m_dir = std::make_unique<QTemporaryDir>();
}

void TestAlbumDbChecks::quickCheck_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("starts");

    QTest::newRow("sound file") << "" << "ok";
    QTest::newRow("missing file") << "missing" << "could not open: no database at ";
    QTest::newRow("a view the program does not make") << "view"
                                                       << "could not open: it contains a view «v_sneaky» that Velmora does not make";
    // The text for corrupt pages depends on what was hit, so no prefix is given; the test asks for
    // a result that is neither empty nor "ok".
    QTest::newRow("a page overwritten with noise") << "noise" << "";
}

void TestAlbumDbChecks::quickCheck()
{
    QFETCH(QString, damage);
    QFETCH(QString, starts);

    const QString path = m_dir->path() + "/records-0123456789ab-v3.db";
    if (damage != "missing")
        QVERIFY(test::makeAlbumDb(path, 200));
    if (damage == "view")
        QVERIFY(test::alterAlbumDb(path, {"create view v_sneaky as select 1"}));
    if (damage == "noise") {
        // The QFile is local to this block: its destructor flushes and closes it before quickCheck
        // opens the path.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        const qint64 size = file.size();
        // With more than 32768 bytes, the write starts at 16384 or later and its 12288 bytes end
        // within the file, so pages are overwritten and the file does not grow.
        QVERIFY(size > 8 * 4096);
        // Past the schema page, into the tables: the file still opens, its content is wrong.
        QVERIFY(file.seek(size / 2));
        QVERIFY(file.write(QByteArray(3 * 4096, '\x5a')) == 3 * 4096);
    }
    const QString result = mb::quickCheck(path);
    if (damage == "noise") {
        QVERIFY2(!result.isEmpty() && result != QLatin1String("ok"), qPrintable(result));
    } else {
        QVERIFY2(result.startsWith(starts), qPrintable(result));
        if (damage == "missing") {
            // SQLite's default open mode creates a missing file, so the check must also leave the
            // path empty.
            QCOMPARE(result, "could not open: no database at " + path);
            QVERIFY(!QFile::exists(path));
        } else if (damage.isEmpty()) {
            // The prefix test above would accept longer text beginning with "ok"; a sound file
            // must give exactly that word.
            QCOMPARE(result, QStringLiteral("ok"));
        }
    }
}

void TestAlbumDbChecks::dropBuiltStructures()
{
    const QString path = m_dir->path() + "/records-0123456789ab-v3.db";
    QVERIFY(test::makeAlbumDb(path, 50, {"--word-bag"}));
    {
        // The matcher is confined to this block so that it is gone before other connections read
        // and alter the file.
        mb::Matcher matcher(path);
        QVERIFY(matcher.isOpen());
        QString error;
        QVERIFY2(matcher.buildLookupIndexes(&error), qPrintable(error));
        QVERIFY2(matcher.buildLengthsIndex({}, {}, &error), qPrintable(error));
        QVERIFY2(matcher.buildBoxSetIndex({}, {}, &error), qPrintable(error));
        QVERIFY2(matcher.buildSearchIndex({}, {}, &error), qPrintable(error));
    }
    bool bag = false;
    QStringList before = schemaNames(path, &bag);
    // These checks on the starting state give the later ones their meaning: a structure that was
    // never built would also be absent after the drop.
    QVERIFY(bag);
    for (const QString &name : mb::lookupIndexNames())
        QVERIFY2(before.contains(name), qPrintable(name));
    int derivedBefore = 0;
    for (const QString &table : mb::derivedTables())
        derivedBefore += before.contains(table) ? 1 : 0;
    // A listed table that was not built is no failure here; at least three must exist for the drop
    // to have real work.
    QVERIFY(derivedBefore >= 3);

    QString error;
    QVERIFY2(mb::dropDerivedStructures(path, &error), qPrintable(error));
    const QStringList after = schemaNames(path, &bag);
    QVERIFY(!bag);
    for (const QString &name : mb::lookupIndexNames() + mb::derivedTables())
        QVERIFY2(!after.contains(name), qPrintable(name));
    // The drop must spare the published tables, and the file must still pass the gate and the
    // quick check afterwards.
    QVERIFY(after.contains("album"));
    QVERIFY(after.contains("release"));
    QCOMPARE(mb::quickCheck(path), QStringLiteral("ok"));
}

void TestAlbumDbChecks::dropWhereNothingWasBuilt()
{
    const QString path = m_dir->path() + "/records-0123456789ab-v3.db";
    QVERIFY(test::makeAlbumDb(path));
    const QStringList before = schemaNames(path);
    QString error;
    QVERIFY2(mb::dropDerivedStructures(path, &error), qPrintable(error));
    // Having nothing to drop counts as success, and the name list must match in content and order.
    QCOMPARE(schemaNames(path), before);
}

void TestAlbumDbChecks::dropRefusedByTheGate()
{
    const QString path = m_dir->path() + "/records-0123456789ab-v3.db";
    QVERIFY(test::makeAlbumDb(path));
    QVERIFY(test::alterAlbumDb(path, {"create table intruder(x)"}));
    QString error;
    QVERIFY(!mb::dropDerivedStructures(path, &error));
    QVERIFY2(error.contains("«intruder»"), qPrintable(error));
    // A missing file is refused as well, and the attempt must not create one.
    QVERIFY(!mb::dropDerivedStructures(m_dir->path() + "/missing.db", &error));
    QVERIFY(!QFile::exists(m_dir->path() + "/missing.db"));
}

void TestAlbumDbChecks::unhexThroughTheGate_data()
{
    QTest::addColumn<QVariant>("text");
    QTest::addColumn<QVariant>("hex");
    // A QVariant that has the QString type but no value binds as SQL NULL, which keeps it distinct
    // from the empty string in the "empty" row.
    const QVariant null(QMetaType::fromType<QString>());
    QTest::newRow("lower case") << QVariant("0123abcdef") << QVariant("0123ABCDEF");
    QTest::newRow("upper case") << QVariant("FF00") << QVariant("FF00");
    QTest::newRow("empty") << QVariant("") << QVariant("");
    QTest::newRow("odd length") << QVariant("abc") << null;
    QTest::newRow("a dash") << QVariant("ab-cd") << null;
    QTest::newRow("not hex") << QVariant("zz") << null;
    QTest::newRow("NULL") << null << null;
}

void TestAlbumDbChecks::unhexThroughTheGate()
{
    // Identifiers are asked for with unhex(), which this SQLite may lack: every connection through
    // the gate has it.
    QFETCH(QVariant, text);
    QFETCH(QVariant, hex);
    const QString path = m_dir->filePath("records.db");
    QVERIFY(test::makeAlbumDb(path, 1));
    {
        QSqlDatabase db;
        QVERIFY(mb::openAlbumDatabase(db, "unhex-gate", path, mb::OpenMode::ReadOnly));
        QSqlQuery q(db);
        // SQLite's hex() turns NULL into an empty string, so without the CASE a rejected text
        // would look like the valid empty one. The text fills two placeholders and is therefore
        // bound twice.
        QVERIFY(q.prepare("SELECT CASE WHEN unhex(?) IS NULL THEN NULL ELSE hex(unhex(?)) END"));
        q.addBindValue(text);
        q.addBindValue(text);
        QVERIFY2(q.exec() && q.next(), qPrintable(q.lastError().text()));
        // Nullness is compared first, because a NULL value converted to a string would equal the
        // empty text.
        QCOMPARE(q.value(0).isNull(), hex.isNull());
        if (!hex.isNull())
            QCOMPARE(q.value(0).toString(), hex.toString());
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase("unhex-gate");
}

VELMORA_TEST_MAIN(TestAlbumDbChecks)
#include "tst_albumdbchecks.moc"
