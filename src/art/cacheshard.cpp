/*
 * Moves the release and embedded pictures lying flat in the covers folder to the paths
 * coverFilePath gives, and keeps the album rows in step. Each file is renamed first, then both
 * spellings of its address in the albums table are rewritten. A refused rewrite undoes that one
 * picture and ends the run without a marker, so a later call starts again with what is left.
 */
#include "art/cacheshard.h"

#include "art/coverstore.h"

#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QUrl>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>

namespace velmora {
namespace {

bool rewrite(QSqlQuery &update, const QString &to, const QString &from)
{
    // The placeholders are filled by position: the new address goes to SET, the old one to WHERE.
    update.addBindValue(to);
    update.addBindValue(from);
    return update.exec();
}

} // namespace

void shardCoverCache(QSqlDatabase &db)
{
    const QString covers = coversFolder();
    const QString marker = covers + QStringLiteral("/.sharded");
    if (QFileInfo::exists(marker) || !QFileInfo(covers).isDir())
        return;

    const QString sql = QStringLiteral("UPDATE albums SET cover=? WHERE cover=?");
    QSqlQuery byUrl(db);
    byUrl.prepare(sql);
    int moved = 0;
    bool stopped = false;
    const QFileInfoList files = QDir(covers).entryInfoList(QDir::Files | QDir::NoSymLinks, QDir::Unsorted);
    for (const QFileInfo &file : files) {
        const QString name = file.fileName();
        if (!name.startsWith(QLatin1String("mb-")) && !name.startsWith(QLatin1String("em-")))
            continue;
        const QString from = file.absoluteFilePath();
        const QString to = coverFilePath(name, QString());
        if (!ensureFolderFor(to) || !QFile::rename(from, to))
            continue;
        QSqlQuery byRef(db);
        byRef.prepare(sql);
        const bool refDone = rewrite(byRef, toCoverRef(to), toCoverRef(from));
        // An update that matches no row still succeeds, so a picture no album names is moved too.
        // The URL rewrite runs only after the reference rewrite, so when it fails only the
        // reference rows need turning back.
        const bool urlDone = refDone && rewrite(byUrl, QUrl::fromLocalFile(to).toString(), QUrl::fromLocalFile(from).toString());
        if (!refDone || !urlDone) {
            // Every row must name the picture where it lies: put both back.
            QFile::rename(to, from);
            if (refDone) {
                QSqlQuery back(db);
                back.prepare(sql);
                rewrite(back, toCoverRef(from), toCoverRef(to));
            }
            qWarning().noquote() << QStringLiteral("[cache] stopping: the database refused the new address of %1 — the picture was "
                                                   "put back where it was").arg(name);
            stopped = true;
            break;
        }
        ++moved;
    }
    if (!stopped) {
        QFile mark(marker);
        if (!mark.open(QIODevice::WriteOnly))
            qWarning().noquote() << QStringLiteral("[cache] could not write the 'moved into buckets' marker") << marker;
    }
    if (moved > 0)
        qInfo().noquote() << QStringLiteral("[cache] moved %1 cached pictures into buckets").arg(moved);
}

} // namespace velmora
