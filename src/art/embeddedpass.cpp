/*
 * Fills blank album covers with the picture held in the album's first audio file, and renews
 * unmarked covers that came from such a picture earlier. extractEmbeddedCovers pages through the
 * albums by folder, lets embeddedpicture.cpp choose the picture, writes it and its extras into the
 * cover cache, points the album row at it and leaves a mark in enrich_album. A marked album drops
 * out of candidateSql, so a stopped run goes on later with what is left. probeEmbeddedArt does the
 * same reading but leaves the tables alone and reports what it finds.
 */
#include "art/embeddedpass.h"

#include "art/coverstore.h"
#include "art/embeddedpicture.h"
#include "library/firstrun/firstrun.h"
#include "library/library.h"
#include "common/loc.h"
#include "common/sqlitestatement.h"
#include "library/scan/folderfiles.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>
#include <QtCore/QUrl>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

#include <atomic>

namespace velmora {

namespace {

// Holds a single placeholder, the covers folder URL, so a query that puts a condition of its own
// in front must bind that value first. A cover with /em- in it, kept as a cache: reference or as a
// URL under the covers folder, may be replaced; a cover from elsewhere is left alone.
const char candidateSql[] =
    "(cover='' OR cover IS NULL OR ((substr(cover,1,6)='cache:' OR instr(cover,?)=1) AND instr(cover,'/em-')>0)) "
    "AND NOT EXISTS (SELECT 1 FROM enrich_album e WHERE e.dir=albums.dir "
    "AND e.status IN ('EMBEDDED','EMBEDDED_NONE'))";

std::atomic<int> filesOpened{0};

struct PageRow
{
    QString dir;
    QString cover;
    QString artist;
    QString title;
};

} // namespace

int embeddedPassFilesOpened()
{
    return filesOpened.load();
}

int extractEmbeddedCovers(Library *library, QSqlDatabase &db, bool full, int *probed,
                          const QSet<QString> *withoutPicture)
{
    const QString covers = coversFolder();
    if (!QDir().mkpath(covers)) {
        qWarning().noquote() << "cover fill: cannot create" << covers;
        return 0;
    }
    const QString coverUrl = coversFolderUrl();
    // A full run takes the marks off first, which makes those albums candidates again. A row is
    // then deleted only if the other columns named here are empty too; one with an mbid stays,
    // without its status.
    if (full) {
        QSqlQuery(db).exec(QStringLiteral("UPDATE enrich_album SET status=NULL WHERE status IN ('EMBEDDED','EMBEDDED_NONE')"));
        QSqlQuery(db).exec(QStringLiteral("DELETE FROM enrich_album WHERE status IS NULL AND mbid IS NULL AND "
                                          "mb_status IS NULL AND art_status IS NULL AND people_at IS NULL"));
    }
    int total = 0;
    {
        QSqlQuery count(db);
        count.prepare(QStringLiteral("SELECT COUNT(*) FROM albums WHERE ") + QLatin1String(candidateSql));
        count.addBindValue(coverUrl);
        if (count.exec() && count.next())
            total = count.value(0).toInt();
    }
    if (total > 0 && library)
        library->setProgress(QStringLiteral("covers"), 0, total, -1);

    QElapsedTimer clock;
    clock.start();
    QString lastDir(QLatin1String(""));
    int processed = 0;
    int filled = 0;
    bool ended = false;
    while (!ended) {
        // The page is copied out and its query destroyed before the writes start, so this SELECT
        // is not open across the commits below.
        QList<PageRow> rows;
        {
            QSqlQuery page(db);
            page.prepare(QStringLiteral("SELECT dir,cover,artist,title FROM albums WHERE dir > ? AND ")
                         + QLatin1String(candidateSql) + QStringLiteral(" ORDER BY dir LIMIT 500"));
            page.addBindValue(lastDir);
            page.addBindValue(coverUrl);
            if (!page.exec()) {
                qWarning().noquote() << "cover fill: query failed:" << page.lastError().text();
                break;
            }
            while (page.next())
                rows.append({page.value(0).toString(), page.value(1).toString(), page.value(2).toString(),
                             page.value(3).toString()});
        }
        if (rows.isEmpty())
            break;
        // Paging goes by folder and not by OFFSET: marks written meanwhile take albums out of the
        // candidates, and an offset would then skip as many unread ones.
        lastDir = rows.constLast().dir;
        if (total > 0 && library) {
            // Seconds left at the average pace so far: 500 of 2000 albums in 10000 ms make 20 ms
            // each, so the 1500 left give 30. Up to 23 albums or 1.5 seconds it stays -1, which
            // also keeps the division away from zero.
            int eta = -1;
            if (processed > 23 && processed < total && clock.elapsed() > 1500)
                eta = int(double(clock.elapsed()) / processed * (total - processed) / 1000);
            library->setProgress(QStringLiteral("covers"), processed, total, eta);
        }

        db.transaction();
        QSqlQuery setCover(db);
        setCover.prepare(QStringLiteral("UPDATE albums SET cover=? WHERE dir=?"));
        // Every album gets its mark, straight on the handle: Qt's binding costs about what SQLite's work does.
        SqliteStatement mark(db, QStringLiteral("INSERT INTO enrich_album(dir,status,fetched_at) VALUES(?,?,?) ON "
                                                "CONFLICT(dir) DO UPDATE SET status=excluded.status,fetched_at=excluded.fetched_at"));
        const qint64 pageTime = QDateTime::currentMSecsSinceEpoch();
        int marks = 0;
        for (const PageRow &row : rows) {
            ++processed;
            // Both early ends commit first, so the marks and covers of albums already done in this
            // page are kept; ended then skips the commit after the loop.
            if (library && library->stopRequested()) {
                db.commit();
                ended = true;
                break;
            }
            if (!coverCacheHasRoom(covers)) {
                db.commit();
                qWarning().noquote() << "[covers] stopping: less than 500 MB free where the pictures are kept";
                ended = true;
                break;
            }
            // A first file the look has just parsed and found without any picture gives none now.
            const bool unopened = withoutPicture && withoutPicture->contains(loc::fullStrict(row.dir));
            // Each album's writes land before the next album's files are read; albums whose file
            // is not opened add theirs to the same transaction.
            if (!unopened)
                db.commit();
            if (library)
                library->yieldWhileListening();
            // Qt issues a plain BEGIN, which takes no write lock until the first write, so the
            // file read below does not hold up other connections.
            if (!unopened)
                db.transaction();

            EmbeddedExtras extras;
            QString format;
            QByteArray best;
            if (!unopened) {
                const QString file = scan::firstAudioFileIn(row.dir);
                if (!file.isEmpty())
                    filesOpened.fetch_add(1, std::memory_order_relaxed);
                best = readEmbeddedPicture(file, format, &extras);
            }
            QString newCover;
            QString written;
            if (!best.isEmpty()) {
                const QString stem = embeddedStem(row.dir);
                const QString path = coverFilePath(stem, QLatin1Char('.') + (format.isEmpty() ? QStringLiteral("jpg") : format));
                ensureFolderFor(path);
                writeEmbeddedExtras(stem, extras);
                QSaveFile front(path);
                if (front.open(QIODevice::WriteOnly) && front.write(best) == best.size() && front.commit()) {
                    newCover = QUrl::fromLocalFile(path).toString();
                    written = path;
                    ++filled;
                    if (library)
                        library->firstRun().announceSleeve(newCover, row.artist, row.title);
                } else {
                    qWarning().noquote() << "cover fill: cannot write" << path << front.errorString();
                }
            }
            const QString ref = newCover.isEmpty() ? QString() : toCoverRef(newCover);
            // An empty QString equals a null one here, so a blank album without a picture needs no
            // UPDATE. An old embedded cover whose file now gives no picture is cleared by the same
            // branch.
            if (ref != row.cover) {
                setCover.addBindValue(ref);
                setCover.addBindValue(row.dir);
                // The old picture goes only after the row has stopped pointing at it, and only if
                // it is an embedded one from the cache. Its path must also differ from the one
                // just written: a change from .jpeg to .png removes the .jpeg, but a new reference
                // to the same path must not delete the new picture.
                if (setCover.exec() && isCacheCoverRef(row.cover) && row.cover.contains(QLatin1String("/em-"))) {
                    const QString old = coverRefToLocalPath(row.cover);
                    if (!old.isEmpty() && QDir::cleanPath(old) != QDir::cleanPath(written))
                        QFile::remove(old);
                }
            }
            // Albums without a picture are marked as well, otherwise the next look would open
            // their files again.
            mark.bindText(0, row.dir);
            mark.bindText(1, newCover.isEmpty() ? QStringLiteral("EMBEDDED_NONE") : QStringLiteral("EMBEDDED"));
            mark.bindValue(2, pageTime);
            if (mark.step() == SqliteStatement::Done)
                ++marks;
            mark.reset();
        }
        if (ended)
            break;
        // A transaction is open here whether or not the last album's file was opened. A page
        // without a single mark, or whose commit fails, ends the pass.
        const bool committed = db.commit();
        if (marks == 0 || !committed) {
            qWarning().noquote() << QStringLiteral("[covers] stopping: a round of %1 folders wrote %2 marks%3 — the database "
                                                   "is not taking writes (another Velmora open?), and going round again "
                                                   "would only probe the same folders")
                                        .arg(rows.size())
                                        .arg(marks)
                                        .arg(committed ? QString() : QStringLiteral(" and the commit failed"));
            break;
        }
    }
    if (probed)
        *probed = processed;
    return filled;
}

QVariantMap probeEmbeddedArt(int maxProbe, int maxSamples, const QString &sampleDir)
{
    QVariantMap answer;
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("velmora"), false);
    if (!db.isOpen()) {
        answer.insert(QStringLiteral("error"), QStringLiteral("db not open"));
        return answer;
    }
    const auto count = [&db](const QString &sql) -> qint64 {
        QSqlQuery q(db);
        return q.exec(sql) && q.next() ? q.value(0).toLongLong() : 0;
    };
    const qint64 albums = count(QStringLiteral("SELECT COUNT(*) FROM albums"));
    const qint64 withCover = count(QStringLiteral("SELECT COUNT(*) FROM albums WHERE cover IS NOT NULL AND cover<>''"));
    if (maxSamples > 0)
        QDir().mkpath(sampleDir);
    int probed = 0;
    int wouldFill = 0;
    QStringList samples;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // Asks for blank covers alone and ignores the marks, so the figures also take in albums the
    // pass has already found without a picture.
    if (q.exec(QStringLiteral("SELECT dir,artist,title FROM albums WHERE cover IS NULL OR cover=''"))) {
        while (probed < maxProbe && q.next()) {
            ++probed;
            QString format;
            const QByteArray best = readEmbeddedPicture(scan::firstAudioFileIn(q.value(0).toString()), format, nullptr);
            if (best.isEmpty())
                continue;
            ++wouldFill;
            if (samples.size() >= maxSamples)
                continue;
            // Characters that separate folders or are barred from file names on some systems
            // become underscores, so A/B gives A_B and not a subfolder.
            QString name = q.value(1).toString() + QStringLiteral(" - ") + q.value(2).toString();
            for (const QChar c : QStringLiteral("/\\:*?\"<>|"))
                name.replace(c, QLatin1Char('_'));
            name = name.left(80);
            // The number follows the samples written so far: the first is 01, and a failed write
            // leaves its number to the next. Name and suffix go in through one arg call, so a
            // title containing %4 is not taken for a placeholder.
            const QString file = QStringLiteral("%1/%2 %3.%4")
                                     .arg(sampleDir)
                                     .arg(samples.size() + 1, 2, 10, QLatin1Char('0'))
                                     .arg(name, format.isEmpty() ? QStringLiteral("jpg") : format);
            QFile out(file);
            if (out.open(QIODevice::WriteOnly) && out.write(best) == best.size())
                samples.append(file);
        }
    }
    answer.insert(QStringLiteral("albums"), albums);
    answer.insert(QStringLiteral("withCover"), withCover);
    answer.insert(QStringLiteral("blank"), albums - withCover);
    answer.insert(QStringLiteral("probed"), probed);
    answer.insert(QStringLiteral("wouldFill"), wouldFill);
    // True once the limit is reached, even if no blank album was left after it.
    answer.insert(QStringLiteral("capped"), probed >= maxProbe);
    answer.insert(QStringLiteral("samples"), samples);
    return answer;
}

} // namespace velmora
