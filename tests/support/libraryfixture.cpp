#include "libraryfixture.h"

#include "app/common/platform.h"
#include "library/dbutil.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtSql/QSqlQuery>
#include <QtTest/QTest>

namespace velmora::test::lib {

QSqlDatabase gui()
{
    return QSqlDatabase::database(QStringLiteral("velmora"), false);
}

void run(const QString &sql, const QVariantList &values)
{
    QSqlQuery q(gui());
    q.prepare(sql);
    for (const QVariant &v : values)
        q.addBindValue(v);
    QVERIFY2(q.exec(), qPrintable(sql));
}

QVariant value(const QString &sql, const QVariantList &values)
{
    QSqlQuery q(gui());
    q.prepare(sql);
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec() || !q.next())
        return QStringLiteral("<no row>");
    return q.value(0);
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
    QFile::remove(libraryDbPath());
    QFile::remove(libraryDbPath() + QStringLiteral("-wal"));
    QFile::remove(libraryDbPath() + QStringLiteral("-shm"));
}

} // namespace velmora::test::lib
