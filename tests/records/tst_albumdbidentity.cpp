// The identity text of an album-database file, read without holding the file open.
#include "records/identity.h"
#include "testmain.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>

class TestAlbumDbIdentity : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void ofFile_data();
    void ofFile();
};

void TestAlbumDbIdentity::ofFile_data()
{
    QTest::addColumn<QStringList>("statements"); // empty: no file at all; "!": bytes that are no database
    QTest::addColumn<QString>("identity");
    const QString all = QStringLiteral("INSERT INTO meta VALUES('schema', '11'), ('fold', 'f00d'), ('distill', '2026-01-02'), "
                                       "('id_epoch', '0123456789ab'), ('data_version', '3'), ('other', 'x')");
    QTest::newRow("stamps in key order, other keys left out")
        << QStringList{all} << QStringLiteral("data_version=3 \u00b7 distill=2026-01-02 \u00b7 fold=f00d \u00b7 id_epoch=0123456789ab "
                                              "\u00b7 schema=11");
    QTest::newRow("a stamp without a value")
        << QStringList{"INSERT INTO meta VALUES('schema', '11'), ('fold', NULL)"}
        << QStringLiteral("fold=<κενό> \u00b7 schema=11");
    QTest::newRow("older schema") << QStringList{"INSERT INTO meta VALUES('schema', '10'), ('fold', 'f00d')"} << QString();
    QTest::newRow("no schema stamp") << QStringList{"INSERT INTO meta VALUES('fold', 'f00d')"} << QString();
    QTest::newRow("no meta table") << QStringList{"DROP TABLE meta"} << QString();
    QTest::newRow("no file") << QStringList{} << QString();
    QTest::newRow("not a database") << QStringList{"!"} << QString();
}

void TestAlbumDbIdentity::ofFile()
{
    QFETCH(QStringList, statements);
    QFETCH(QString, identity);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("records-0123456789ab-v3.db"));
    if (statements == QStringList{QStringLiteral("!")}) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
    } else if (!statements.isEmpty()) {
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
    QSqlDatabase::removeDatabase(QStringLiteral("fixture"));
    const QStringList before = QSqlDatabase::connectionNames();
    QCOMPARE(velmora::mb::identityOfFile(path), identity);
    QCOMPARE(QSqlDatabase::connectionNames(), before);
}

VELMORA_TEST_MAIN(TestAlbumDbIdentity)
#include "tst_albumdbidentity.moc"
