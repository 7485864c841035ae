// Sleeves for phones on the image worker: the picture stack that every phone's "art" and "face"
// requests pass through (newest first), the "art" answer as a header and one JPEG frame, the
// folder-art cache and the warming of an album's missing release pictures.
#include "remote/queries/remoteworker.h"

#include "art/folderart.h"
#include "remote/queries/coverfiles.h"
#include "remote/queries/picturebytes.h"
#include "remote/queries/queryframe.h"
#include "remote/queries/querytimer.h"
#include "remote/queries/sharehooks.h"

#include <QtCore/QDebug>
#include <QtCore/QFileInfo>
#include <QtGui/QImage>
#include <QtSql/QSqlQuery>

namespace velmora {

namespace {

constexpr qint64 kStackPatienceMs = 12000;
constexpr qint64 kSupersedeAfterMs = 1500;
// Serves both the folder-art cache and prepareArt, which ignores a repeat for the same folder
// within this time.
constexpr qint64 kFolderArtMs = 30000;

QJsonObject errorAnswer(const QJsonValue &id, const QString &code)
{
    QJsonObject e{{QStringLiteral("t"), QStringLiteral("err")}};
    // A request without an id gets an answer without one, not one with a null id.
    if (!id.isUndefined() && !id.isNull())
        e.insert(QStringLiteral("id"), id);
    e.insert(QStringLiteral("code"), code);
    return e;
}

} // namespace

void RemoteWorker::enqueuePicture(quint64 sid, const QJsonObject &message, bool face)
{
    {
        QMutexLocker lock(&m_pictureMutex);
        PictureRequest request;
        request.sid = sid;
        request.message = message;
        request.face = face;
        request.waited.start();
        m_pictures.append(request);
    }
    // Runs servePicture later on the worker's thread. The call names no request and takes whatever
    // is newest by then: with A, B and C stacked, three calls serve C, B and A.
    QMetaObject::invokeMethod(this, &RemoteWorker::servePicture, Qt::QueuedConnection);
}

void RemoteWorker::dropPictures(quint64 sid)
{
    QMutexLocker lock(&m_pictureMutex);
    m_pictures.removeIf([sid](const PictureRequest &r) { return r.sid == sid; });
}

bool RemoteWorker::supersedeOldest(quint64 sid, QJsonValue *id)
{
    QMutexLocker lock(&m_pictureMutex);
    // Requests are appended at the back, so the first match from the front is the session's
    // oldest. *id is written only when true is returned.
    for (qsizetype i = 0; i < m_pictures.size(); ++i) {
        if (m_pictures.at(i).sid != sid)
            continue;
        // Only the oldest is looked at: a younger one has waited even less.
        if (m_pictures.at(i).waited.elapsed() < kSupersedeAfterMs)
            return false;
        if (id)
            *id = m_pictures.at(i).message.value(QLatin1String("id"));
        m_pictures.removeAt(i);
        return true;
    }
    return false;
}

void RemoteWorker::servePicture()
{
    PictureRequest request;
    {
        QMutexLocker lock(&m_pictureMutex);
        // A superseded or dropped entry leaves its call without work.
        if (m_pictures.isEmpty())
            return;
        // Taking from the back gives the newest first. The entry is moved out under the lock, so
        // the slow picture work runs without holding up the GUI thread.
        request = m_pictures.takeLast();
    }
    logWorkerWait(request.face ? QStringLiteral("face") : QStringLiteral("art"), request.waited);
    const qint64 waited = request.waited.elapsed();
    // Newer requests can keep an old one at the bottom of the stack; past 12000 ms it is answered
    // "busy" and no picture is read.
    if (waited > kStackPatienceMs) {
        Q_EMIT reply(request.sid, errorAnswer(request.message.value(QLatin1String("id")), QStringLiteral("busy")));
        return;
    }
    if (request.face) {
        request.message.insert(QStringLiteral("_waitedMs"), waited);
        face(request.sid, request.message);
    } else {
        art(request.sid, request.message);
    }
}

QVariantMap RemoteWorker::folderArtCached(const QString &dir)
{
    // The isValid test must come first, because elapsed() on an invalid timer is undefined and
    // forgetFolderArt invalidates this one.
    if (dir == m_folderArtDir && m_folderArtAge.isValid() && m_folderArtAge.elapsed() < kFolderArtMs)
        return m_folderArt;
    QVariantMap map;
    if (m_library) {
        QSqlDatabase db = connection();
        map = art::FolderArt::folderArt(dir, db);
    }
    // An empty map is remembered like any other, also when there is no library to ask.
    m_folderArtDir = dir;
    m_folderArt = map;
    m_folderArtAge.start();
    return map;
}

void RemoteWorker::forgetFolderArt(const QString &dir)
{
    // The map stays, but its invalid age makes the next lookup read it again. Another folder's
    // cache is left alone.
    if (dir == m_folderArtDir)
        m_folderArtAge.invalidate();
}

void RemoteWorker::art(quint64 sid, const QJsonObject &m)
{
    const QueryTimer timer(QStringLiteral("art"));
    const QJsonValue id = m.value(QLatin1String("id"));
    // Each call is followed by a return, so a request ends in one error or in the one binary at
    // the end.
    const auto fail = [this, sid, &id](const char *code) { Q_EMIT reply(sid, errorAnswer(id, QLatin1String(code))); };
    QString dir = m.value(QLatin1String("dir")).toString();
    const int size = frameInt(m, "size", 300);
    // A missing "_guest" is not read as false: without the key the request is refused before a
    // size limit is chosen.
    if (!m.contains(QLatin1String("_guest"))) {
        fail("no-art");
        return;
    }
    const bool guest = m.value(QLatin1String("_guest")).toBool();
    // A guest asking for 2000 gets 1200 and anyone else 2000; a size of 10 is raised to 64 for
    // both.
    const int target = qMin(qBound(64, size, 2400), guest ? 1200 : 2400);

    QString share = m.value(QLatin1String("_share")).toString();
    QSqlDatabase db = connection();
    // A share that is no longer live counts as none: a guest is then refused, while anyone else
    // goes on with the dir of the message.
    if (!share.isEmpty() && !shareStoreHooks().isLive(db, share))
        share.clear();
    if (share.isEmpty()) {
        if (guest) {
            fail("no-art");
            return;
        }
    } else {
        // Under a share the dir in the message is only a key for this lookup; the folder used from
        // here on is the one it returns.
        dir = shareStoreHooks().albumDir(db, share, dir);
        if (dir.isEmpty()) {
            fail("no-art");
            return;
        }
    }

    const int face = frameInt(m, "face", 0);
    const bool tile = face <= 0 && m.value(QLatin1String("tile")).toBool();
    CoverFiles pictures = coverFileFor(db, m_library, dir, tile, [this](const QString &d) { return folderArtCached(d); });
    if (dir.isEmpty()) {
        fail("not-found");
        return;
    }
    QString path;
    if (face > 0) {
        // Index 0 is the main picture, handled in the other branch. With three pictures, 1 and 2
        // are valid and 3 is answered "no-art".
        if (face >= pictures.size()) {
            fail("no-art");
            return;
        }
        path = pictures.at(face).second;
    } else {
        // The family cover stands in for the first picture only when the row names one for the
        // current family_box and its file exists; otherwise the album's own picture stays.
        if (m.value(QLatin1String("box")).toBool() && !pictures.isEmpty()) {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("SELECT family_cover FROM albums WHERE dir=? AND face=1 AND family_box IS NOT NULL AND "
                                     "family_cover_of IS family_box AND coalesce(family_cover,'')<>''"));
            q.addBindValue(dir);
            if (q.exec() && q.next()) {
                const QString box = pictureRefToPath(q.value(0).toString());
                if (!box.isEmpty() && QFileInfo::exists(box))
                    pictures[0].second = box;
            }
        }
        if (pictures.isEmpty()) {
            if (guest) {
                fail("no-art");
                return;
            }
            QSqlQuery q(db);
            q.prepare(QStringLiteral("SELECT art_status FROM enrich_album WHERE dir=?"));
            q.addBindValue(dir);
            // Only a recorded NONE gives the final "no-art"; another status, no row or a failed
            // query gives "not-yet".
            const bool none = q.exec() && q.next() && q.value(0).toString() == QLatin1String("NONE");
            fail(none ? "no-art" : "not-yet");
            return;
        }
        path = pictures.first().second;
    }

    QImage image = readPictureFor(path, target);
    if (image.isNull()) {
        fail("no-art");
        return;
    }
    // Wide pictures are cut to the square at their right end: 3000 by 2000 keeps the 2000 by 2000
    // starting at x = 1000, while 2800 by 2000 (1.4) stays whole. Cutting before scaling applies
    // the target to the square.
    if (tile && image.width() >= 1.5 * image.height())
        image = image.copy(image.width() - image.height(), 0, image.height(), image.height());
    // Only shrinks, keeping the proportions: 1600 by 800 with a target of 300 becomes 300 by 150,
    // and a smaller picture is sent at its own size.
    if (image.width() > target || image.height() > target)
        image = image.scaled(target, target, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    const QByteArray bytes = encodeJpeg(image, 88);
    if (bytes.isEmpty()) {
        fail("no-art");
        return;
    }
    QJsonObject meta{{QStringLiteral("t"), QStringLiteral("art-meta")}};
    if (!id.isUndefined() && !id.isNull())
        meta.insert(QStringLiteral("id"), id);
    meta.insert(QStringLiteral("mime"), QStringLiteral("image/jpeg"));
    meta.insert(QStringLiteral("bytes"), bytes.size());
    Q_EMIT binary(sid, meta, bytes);
}

void RemoteWorker::prepareArt(const QString &dir)
{
    const QueryTimer timer(QStringLiteral("prepare-art"));
    QSqlDatabase db = connection();
    // Stays false when the database is closed or the query fails, so such a request ends in the
    // warning and fetches nothing.
    bool known = false;
    if (db.isOpen()) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT 1 FROM albums WHERE dir=?"));
        q.addBindValue(dir);
        known = q.exec() && q.next();
    }
    if (!known) {
        qWarning().noquote() << QStringLiteral("prepare-art: αρνούμαι φάκελο που δεν είναι δίσκος της βιβλιοθήκης: %1").arg(dir);
        return;
    }
    if (!m_library)
        return;
    if (dir == m_preparedDir && m_preparedAge.isValid() && m_preparedAge.elapsed() < kFolderArtMs)
        return;
    // Noted before the map is read, so a folder with nothing to fetch is not looked at again
    // within the 30 s either.
    m_preparedDir = dir;
    m_preparedAge.start();
    const QVariantMap art = folderArtCached(dir);
    const QString gid = art.value(QStringLiteral("gid")).toString();
    // Signals only when the map has both a gid and something pending. The map may come from the
    // cache, so "pending" can be up to 30 s old unless forgetFolderArt was called.
    if (!gid.isEmpty() && !art.value(QStringLiteral("pending")).toList().isEmpty())
        Q_EMIT artToFetch(gid, dir);
}

} // namespace velmora
