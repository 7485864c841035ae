// The identity text of an album-database file, read without holding the file open.
#include "records/identity.h"
#include "testmain.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>

// Writes a small file with chosen stamps and reads its identity text, then compares pairs of such
// texts for shared ids and newer data. The comparison works on strings alone and needs no file. A
// file that cannot be identified gives an empty text, and the comparison rows show what an empty
// side means: ids not shared, data treated as newer.
class TestAlbumDbIdentity : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void ofFile_data();
    void ofFile();
    void compare_data();
    void compare();
};

void TestAlbumDbIdentity::ofFile_data()
{
    QTest::addColumn<QStringList>("statements"); // empty: no file at all; "!": bytes that are no database
    QTest::addColumn<QString>("identity");
    // The stamps go in out of key order and with one foreign key, so the expected text shows both
    // the sorting and the filtering.
    const QString all = QStringLiteral("INSERT INTO meta VALUES('schema', '11'), ('fold', 'f00d'), ('distill', '2026-01-02'), "
                                       "('id_epoch', '0123456789ab'), ('data_version', '3'), ('other', 'x')");
    QTest::newRow("stamps in key order, other keys left out")
        << QStringList{all} << QStringLiteral("data_version=3 \u00b7 distill=2026-01-02 \u00b7 fold=f00d \u00b7 id_epoch=0123456789ab "
                                              "\u00b7 schema=11");
    // A NULL value keeps its key in the text with a visible marker, so it differs from a stamp
    // that is absent.
    QTest::newRow("a stamp without a value")
        << QStringList{"INSERT INTO meta VALUES('schema', '11'), ('fold', NULL)"}
        << QStringLiteral("fold=<κενό> \u00b7 schema=11");
    QTest::newRow("older schema") << QStringList{"INSERT INTO meta VALUES('schema', '10'), ('fold', 'f00d')"} << QString();
    QTest::newRow("no schema stamp") << QStringList{"INSERT INTO meta VALUES('fold', 'f00d')"} << QString();
    QTest::newRow("no meta table") << QStringList{"DROP TABLE meta"} << QString();
    QTest::newRow("no file") << QStringList{} << QString();
    // The schema stamp is the accepted one in this row and the next, so the extra view or table is
    // what empties the result.
    QTest::newRow("a view is refused") << QStringList{"INSERT INTO meta VALUES('schema', '11')",
                                                      "CREATE VIEW spy AS SELECT * FROM meta"} << QString();
    QTest::newRow("an unknown table is refused") << QStringList{"INSERT INTO meta VALUES('schema', '11')",
                                                                "CREATE TABLE extra(x)"} << QString();
    QTest::newRow("not a database") << QStringList{"!"} << QString();
}

void TestAlbumDbIdentity::ofFile()
{
    QFETCH(QStringList, statements);
    QFETCH(QString, identity);
    QTemporaryDir dir;
    // The name carries an epoch and a version, yet the rows without readable stamps expect an
    // empty text: the name is no substitute for the content.
    const QString path = dir.filePath(QStringLiteral("records-0123456789ab-v3.db"));
    if (statements == QStringList{QStringLiteral("!")}) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
    } else if (!statements.isEmpty()) {
        // Opening through the plain driver creates the file. The handles end with this block,
        // ahead of the removeDatabase call below.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fixture"));
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT)")));
        for (const QString &s : std::as_const(statements))
            QVERIFY2(q.exec(s), qPrintable(s));
        q.finish();
        db.close();
    }
    // This also runs for rows that never opened the fixture; Qt ignores a connection name it does
    // not know.
    QSqlDatabase::removeDatabase(QStringLiteral("fixture"));
    // The names are noted once the fixture's connection is gone, so any difference afterwards is a
    // connection that identityOfFile left registered.
    const QStringList before = QSqlDatabase::connectionNames();
    QCOMPARE(velmora::mb::identityOfFile(path), identity);
    QCOMPARE(QSqlDatabase::connectionNames(), before);
}

void TestAlbumDbIdentity::compare_data()
{
    QTest::addColumn<QString>("older");
    QTest::addColumn<QString>("newer");
    QTest::addColumn<bool>("sameIds");
    QTest::addColumn<bool>("newerData");
    // Fold and schema are fixed so that rows vary just the three stamps passed in. The parameters
    // are distill, version, epoch, while the placeholders put the version first, hence the swapped
    // order in arg().
    const auto ident = [](const char *distill, const char *version, const char *epoch) {
        return QStringLiteral("data_version=%1 \u00b7 distill=%2 \u00b7 fold=0123456789ab \u00b7 id_epoch=%3 \u00b7 schema=11")
            .arg(QLatin1String(version), QLatin1String(distill), QLatin1String(epoch));
    };
    const QString base = ident("20260101-a", "3", "e1");
    QTest::newRow("itself") << base << base << true << false;
    QTest::newRow("from empty") << QString() << base << false << true;
    QTest::newRow("to empty") << base << QString() << false << true;
    QTest::newRow("data_version 3 to 5") << base << ident("20260101-a", "5", "e1") << true << true;
    QTest::newRow("data_version 5 to 3") << ident("20260101-a", "5", "e1") << base << true << false;
    // Versions that cannot be compared as numbers count as newer when in doubt; the ids still
    // match.
    QTest::newRow("data_version not a number") << base << ident("20260101-a", "five", "e1") << true << true;
    // A later distill wins even though data_version falls from 3 to 1, and the next row shows the
    // reverse.
    QTest::newRow("later distill") << base << ident("20260202-a", "1", "e1") << true << true;
    QTest::newRow("earlier distill") << ident("20260202-a", "1", "e1") << base << true << false;
    // With different epochs neither order can be told, so both directions report newer data.
    QTest::newRow("id_epoch differs") << base << ident("20260101-a", "3", "e2") << false << true;
    QTest::newRow("id_epoch differs, other way") << ident("20260101-a", "3", "e2") << base << false << true;
    QTest::newRow("maxid form") << base << QStringLiteral("maxid=812") << false << true;
    QTest::newRow("a stamp missing") << QStringLiteral("fold=0123456789ab \u00b7 id_epoch=e1 \u00b7 schema=11")
                                     << base << true << true;
    // Once "=x" and "junk" are gone, both sides hold the same three stamps and the ids match.
    // Neither side has a distill or data_version, and the data still counts as newer.
    QTest::newRow("pieces without a key are dropped")
        << QStringLiteral("=x \u00b7 junk \u00b7 fold=f \u00b7 id_epoch=e \u00b7 schema=11")
        << QStringLiteral("fold=f \u00b7 id_epoch=e \u00b7 schema=11") << true << true;
}

void TestAlbumDbIdentity::compare()
{
    QFETCH(QString, older);
    QFETCH(QString, newer);
    QFETCH(bool, sameIds);
    QFETCH(bool, newerData);
    QCOMPARE(velmora::mb::sameIds(older, newer), sameIds);
    // Sharing ids must not depend on the argument order, so it is asked both ways. isNewerData has
    // a direction, and reversed pairs get rows of their own.
    QCOMPARE(velmora::mb::sameIds(newer, older), sameIds);
    QCOMPARE(velmora::mb::isNewerData(older, newer), newerData);
}

VELMORA_TEST_MAIN(TestAlbumDbIdentity)
#include "tst_albumdbidentity.moc"
