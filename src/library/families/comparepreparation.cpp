// Preparing a comparison of versions: the worker thread, its own connection, the track lists of
// the versions, and the answer queued back to the GUI thread unless the preparation was abandoned.
#include "library/families/comparepreparation.h"

#include "library/library.h"

#include "common/loc.h"
#include "common/crashrecord.h"
#include "common/sqliteopen.h"
#include "library/details/loudness.h"
#include "library/schema/dbutil.h"

#include <QtCore/QDebug>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QMetaObject>
#include <QtSql/QSqlQuery>

#include <chrono>

namespace velmora {

ComparePreparation::ComparePreparation(Library &library)
    : m_library(library)
{
}

void ComparePreparation::compareLater(const QVariantList &picks, const QString &pageDir, int pageTrack, qint64 atMs,
                           const QVariantList &dacRates)
{
    compareCancel();
    if (!m_compareBlock) {
        m_compareBlock = std::make_shared<CompareBlock>();
        m_compareBlock->library = &m_library;
    }
    m_compareStop = std::make_shared<std::atomic<bool>>(false);
    std::vector<int> rates;
    for (const QVariant &r : dacRates)
        rates.push_back(r.toInt());
    {
        std::lock_guard<std::mutex> lock(m_compareBlock->mutex);
        ++m_compareBlock->running;
    }
    std::thread(&ComparePreparation::compareWorker, m_compareBlock, m_compareStop, m_comparePreparer, velmora::libraryDbPath(), picks,
                pageDir, pageTrack, atMs, std::move(rates))
        .detach();
}

void ComparePreparation::compareCancel()
{
    if (m_compareStop)
        m_compareStop->store(true);
    m_compareStop.reset();
}

void ComparePreparation::endComparisons()
{
    compareCancel();
    if (!m_compareBlock)
        return;
    std::unique_lock<std::mutex> lock(m_compareBlock->mutex);
    if (!m_compareBlock->idle.wait_for(lock, std::chrono::seconds(10), [this]() { return m_compareBlock->running == 0; }))
        qWarning().noquote() << QStringLiteral("[compare] a preparation was still running when the library closed");
    m_compareBlock->library = nullptr;
}

namespace {

// A folder whose row is missing, or whose query fails, has an empty track list.
QVariantList tracklistOf(QSqlQuery &q, const QString &dir, qint64 *mtime = nullptr)
{
    q.bindValue(0, dir);
    if (!q.exec() || !q.next())
        return {};
    if (mtime)
        *mtime = q.value(1).toLongLong();
    const QJsonDocument doc = QJsonDocument::fromJson(q.value(0).toString().toUtf8());
    return velmora::loc::tracklistToFull(dir, doc.array().toVariantList());
}

// What the loudness queue has measured of a pick's tracks for the album as it is now, by track
// index. Only plain files and SACD areas: the sounds the queue decodes as the comparison does.
QHash<int, double> storedLufsOf(QSqlQuery &q, const QVariantMap &pick, qint64 mtime)
{
    const QString wayKind = pick.value(QStringLiteral("wayKind")).toString();
    QString sound = QStringLiteral(""); // bound as text: a null one would bind as NULL
    if (wayKind == QLatin1String("sacd"))
        sound = QStringLiteral("a%1").arg(pick.value(QStringLiteral("wayKey")).toString().section(QLatin1Char('/'), 1).toInt());
    else if (!wayKind.isEmpty())
        return {};
    q.bindValue(0, pick.value(QStringLiteral("dir")).toString());
    q.bindValue(1, sound);
    q.bindValue(2, loud::stampOf(mtime));
    QHash<int, double> lufs;
    if (q.exec())
        while (q.next())
            lufs.insert(q.value(0).toInt(), q.value(1).toDouble());
    q.finish();
    return lufs;
}

} // namespace

void ComparePreparation::compareWorker(std::shared_ptr<CompareBlock> block, std::shared_ptr<std::atomic<bool>> stop,
                                       Preparer preparer, QString dbPath, QVariantList picks, QString pageDir,
                                       int pageTrack, qint64 atMs, std::vector<int> dacRates)
{
    velmora::platform::ensureAltSignalStack();
    // Posts to the GUI thread while the library lives; dropped there once the flag is set.
    const auto post = [&block, &stop](std::function<void(Library *)> call) {
        std::lock_guard<std::mutex> lock(block->mutex);
        if (!block->library)
            return;
        std::shared_ptr<std::atomic<bool>> flag = stop;
        QMetaObject::invokeMethod(
            block->library,
            [lib = block->library, flag, call]() {
                if (!flag->load())
                    call(lib);
            },
            Qt::QueuedConnection);
    };

    velmora::CompareRequest request;
    request.picks = picks;
    request.pageTrack = pageTrack;
    request.atMs = atMs;
    request.dacRates = dacRates;
    const QString name = QStringLiteral("velmora_compare_%1").arg(quintptr(stop.get()));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(dbPath);
        if (velmora::openSqlite(db, 8000)) {
            QSqlQuery q(db), stored(db);
            q.setForwardOnly(true);
            stored.setForwardOnly(true);
            const bool storedReadable =
                stored.prepare(QStringLiteral("SELECT track, lufs FROM loudness WHERE dir=? AND sound=? AND stamp=? "
                                              "AND track>=0 AND lufs IS NOT NULL AND ch<=2"));
            if (q.prepare(QStringLiteral("SELECT tracklist, mtime FROM albums WHERE dir=?"))) {
                request.pageTracklist = tracklistOf(q, pageDir);
                for (const QVariant &p : picks) {
                    const QVariantMap pick = p.toMap();
                    qint64 mtime = 0;
                    request.tracklists.append(tracklistOf(q, pick.value(QStringLiteral("dir")).toString(), &mtime));
                    request.storedLufs.append(storedReadable && !request.tracklists.last().isEmpty()
                                                  ? storedLufsOf(stored, pick, mtime)
                                                  : QHash<int, double>());
                }
                request.tracklistsRead = true;
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);

    QVariantMap result;
    if (preparer) {
        result = preparer(request, *stop, [&post](int index, double fraction) {
            post([index, fraction](Library *lib) { Q_EMIT lib->compareProgress(index, fraction); });
        });
    } else {
        // Only a library made without the program's start-up (a tool, a test) has none.
        qWarning().noquote() << QStringLiteral("[compare] no preparer is installed in this library; nothing is compared");
        result = {{QStringLiteral("error"), QStringLiteral("Versions cannot be compared here.")}};
    }
    if (!result.isEmpty() && !stop->load())
        post([result](Library *lib) { Q_EMIT lib->compareReady(result); });

    std::lock_guard<std::mutex> lock(block->mutex);
    if (--block->running == 0)
        block->idle.notify_all();
}

} // namespace velmora
