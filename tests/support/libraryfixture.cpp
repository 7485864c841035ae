/*
 * Gives tests a way to read and write library.db through the GUI connection and to reset the state
 * a Library starts from. The query helpers prepare, bind values by position and turn the result
 * into plain text, so that a comparison can name a missing row or a NULL. The reset helpers change
 * state shared by the whole process (the mount sources, settings, anchors and search flags) as
 * well as the database files. They belong before openTidied(), since a Library that is already
 * open would keep using the files they remove.
 */
#include "libraryfixture.h"

#include "common/platform.h"
#include "library/library.h"
#include "library/schema/dbutil.h"
#include "common/loc.h"
#include "common/settings.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtSql/QSqlQuery>
#include <QtSql/QSqlRecord>
#include <QtTest/QTest>

#include <algorithm>

namespace velmora::test::lib {

QSqlDatabase gui()
{
    // The false keeps this call from opening the connection, so queries work only once something
    // else has opened it.
    return QSqlDatabase::database(QStringLiteral("velmora"), false);
}

void run(const QString &sql, const QVariantList &values)
{
    QSqlQuery q(gui());
    q.prepare(sql);
    for (const QVariant &v : values)
        q.addBindValue(v);
    // QVERIFY2 by default returns from this helper only: the test is marked as failed, but the
    // caller's next line still runs.
    QVERIFY2(q.exec(), qPrintable(sql));
}

QVariant value(const QString &sql, const QVariantList &values)
{
    QSqlQuery q(gui());
    q.prepare(sql);
    for (const QVariant &v : values)
        q.addBindValue(v);
    // A statement that fails and one that finds nothing give the same text; a NULL in a found row
    // comes back as a null value instead.
    if (!q.exec() || !q.next())
        return QStringLiteral("<no row>");
    return q.value(0);
}

QStringList rowsOf(const QString &sql, const QVariantList &values, const QString &nullText)
{
    QSqlQuery q(gui());
    q.prepare(sql);
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec())
        return {QStringLiteral("<failed>")};
    QStringList out;
    while (q.next()) {
        QStringList cells;
        for (int k = 0; k < q.record().count(); ++k)
            cells << (q.value(k).isNull() ? nullText : q.value(k).toString());
        out << cells.join(QLatin1Char('|'));
    }
    return out;
}

QMap<QString, QString> coversBelow(const QString &root)
{
    QMap<QString, QString> out;
    QSqlQuery q(gui());
    // The left join keeps albums without an enrich_album row; their mark is empty, as in "cover|".
    q.exec(QStringLiteral("SELECT a.dir, a.cover, e.status FROM albums a LEFT JOIN enrich_album e ON e.dir=a.dir"));
    while (q.next()) {
        const QString dir = QDir(root).relativeFilePath(loc::resolveKey(q.value(0).toString()));
        const QString cover = q.value(1).toString();
        // Only the suffix of a cached picture is kept, so "cache:ab12.jpg" shows as "cache:jpg"
        // and a test need not know the cached name. Any other cover is shown as stored.
        QString shown = cover;
        if (cover.startsWith(QLatin1Char('@')))
            shown = QDir(root).relativeFilePath(loc::resolveKey(cover));
        else if (cover.startsWith(QLatin1String("cache:")))
            shown = QStringLiteral("cache:") + QFileInfo(cover).suffix();
        out.insert(dir, shown + QLatin1Char('|') + q.value(2).toString());
    }
    return out;
}

void useRootOnlyMounts(const QTemporaryDir &dir)
{
    QFile f(dir.filePath(QStringLiteral("mountinfo")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("21 1 8:1 / / rw,relatime - ext4 /dev/velmora-test-none rw\n");
    f.close();
    platform::setMountSources(f.fileName(), dir.filePath(QStringLiteral("udev")),
                              dir.filePath(QStringLiteral("by-uuid")));
}

void removeLibraryFiles()
{
    // The -wal and -shm files belong to the database file, so all three go together. Removing one
    // that does not exist does no harm.
    QFile::remove(libraryDbPath());
    QFile::remove(libraryDbPath() + QStringLiteral("-wal"));
    QFile::remove(libraryDbPath() + QStringLiteral("-shm"));
}

// Unlike startFromNothing(), this leaves the anchors and search flags as they are.
void startBelow(const QTemporaryDir &dir)
{
    useRootOnlyMounts(dir);
    removeLibraryFiles();
    Settings().clear();
}

std::unique_ptr<Library> openTidied()
{
    auto library = std::make_unique<Library>();
    library->waitForTidy();
    return library;
}

void startFromNothing()
{
    // Anchors and search flags live in memory and outlast the database file, so removing the file
    // alone would carry them into the next case.
    removeLibraryFiles();
    Settings().clear();
    loc::setAnchors({});
    loc::setDisplacedAnchors({});
    flags::albumSearchReady = false;
    flags::trackSearchReady = false;
}

QStringList dumpTables(const QSqlDatabase &db)
{
    QStringList out;
    QStringList tables;
    {
        QSqlQuery master(db);
        master.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name"));
        while (master.next())
            tables << master.value(0).toString();
    }
    for (const QString &table : std::as_const(tables)) {
        QStringList rows;
        QSqlQuery q(db);
        // SELECT * leaves out the rowid of a full-text table, so it is asked for by name;
        // otherwise an index row tied to the wrong record would look the same.
        const bool virtualTable = table == QLatin1String("albums_fts") || table == QLatin1String("tracks_fts");
        q.exec(QStringLiteral("SELECT %1* FROM \"%2\"").arg(virtualTable ? QStringLiteral("rowid, ") : QString(), table));
        while (q.next()) {
            QString row = table + QLatin1Char(':');
            for (int i = 0; i < q.record().count(); ++i) {
                const QVariant v = q.value(i);
                // The sign for NULL keeps it apart from an empty text, and bytes are written as
                // hex so that they compare exactly.
                row += (v.isNull() ? QStringLiteral("∅")
                        : v.typeId() == QMetaType::QByteArray ? QString::fromLatin1(v.toByteArray().toHex())
                                                                : v.toString())
                       + QLatin1Char('|');
            }
            rows << row;
        }
        // The SELECT sets no order, so sorting keeps the storage order out of the comparison.
        std::sort(rows.begin(), rows.end());
        out += rows;
    }
    return out;
}

} // namespace velmora::test::lib
