// Artist photographs for phones on the image worker: the "face" answer, the requests that wait
// for their download, the download threads, and the "faces" query. The photographs are the ones
// the window's artist photographs use: the album database's photo table, the faces folder, and
// the picture client's sources with their pacing and the cache's room check.
#include "remote/queries/facefetch.h"

#include "art/coverstore.h"
#include "art/downloadclient.h"
#include "art/faces.h"
#include "art/photobook.h"
#include "common/crashrecord.h"
#include "records/currentdatabase.h"
#include "records/specialartists.h"
#include "remote/queries/coverfiles.h"
#include "remote/queries/picturebytes.h"
#include "remote/queries/queryframe.h"
#include "remote/queries/querytimer.h"

#include <QtCore/QBuffer>
#include <QtCore/QDateTime>
#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QTimer>
#include <QtGui/QImage>
#include <QtGui/QImageReader>
#include <QtNetwork/QNetworkAccessManager>

#include <chrono>
#include <thread>

namespace velmora {

namespace {

// Serves artist photographs from the faces folder and downloads the ones that are not there yet. A
// request is looked up in the photo book and sent at once if its file can be read; otherwise the
// file is queued and the request waits in a list that a timer goes through until the file lands,
// fails or runs out of patience. Detached threads do the downloading and share one mutex-guarded
// state with the worker, which they hold by shared pointer so that it can outlive the worker. The
// same code lists the kinds of picture an album folder has.
constexpr int kPendingPerConnection = 24;
// Counted from the request's start, including any wait the message brings along in _waitedMs.
constexpr qint64 kFacePatienceMs = 11999;
constexpr int kDownloadTimeoutMs = 35000;
constexpr qint64 kStopWaitMs = 3000;

// The id is echoed only when the request carried one, so that a reply never invents a null id.
QJsonObject faceError(const QJsonValue &id, const char *code)
{
    QJsonObject e{{QStringLiteral("t"), QStringLiteral("err")}};
    if (!id.isUndefined() && !id.isNull())
        e.insert(QStringLiteral("id"), id);
    e.insert(QStringLiteral("code"), QLatin1String(code));
    return e;
}

// Deletes a photograph that could not be used, so that it is downloaded again; unless it changed
// since it was read (a download landed meanwhile).
void dropUselessPhoto(const QString &path, qint64 bytes, const QDateTime &modified, const QString &reason)
{
    if (path.isEmpty())
        return;
    const QFileInfo info(path);
    if (info.exists() && info.size() == bytes && info.lastModified() == modified) {
        qWarning().noquote() << "remote: άχρηστη φωτογραφία (" << reason << ")" << QStringLiteral("\"%1\"").arg(path)
                             << "— τη σβήνω για να ξανακατέβει";
        QFile::remove(path);
    } else {
        qInfo().noquote() << "remote: το πρόσωπο άλλαξε στο μεταξύ — δεν το σβήνω" << path;
    }
}

// The decoded picture of downloaded bytes, or null when they are no picture a phone may get.
QImage decodeDownload(const QByteArray &bytes)
{
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    static const QSet<QByteArray> formats = {"jpeg", "jpg", "png", "webp", "gif"};
    // The size comes from the picture's header, before any pixels are decoded, so an oversized
    // picture is turned away without the memory for it. An unreadable header gives -1 by -1 and
    // fails the same test.
    const QSize size = reader.size();
    if (!formats.contains(reader.format().toLower()) || size.width() < 1 || size.width() > 8000 || size.height() < 1
        || size.height() > 8000)
        return {};
    return reader.read();
}

// Writes the photograph under a ".part" name first, so the worker never reads half a file.
void storePhoto(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QString part = path + QStringLiteral(".part");
    QFile out(part);
    if (!out.open(QIODevice::WriteOnly)) {
        QFile::remove(part);
        return;
    }
    // A short write, as on a full disk, counts as a failure, and the partial file is removed.
    const bool written = out.write(bytes) == bytes.size();
    out.close();
    if (!written) {
        QFile::remove(part);
        return;
    }
    // QFile::rename does not overwrite, so the old photograph has to go first.
    QFile::remove(path);
    if (!QFile::rename(part, path))
        QFile::remove(part);
}

} // namespace

// Puts a file at the front of the queue, so the newest request is downloaded first. The caller
// must hold the mutex. A file already in a thread's hands is left as it is, and one that came back
// unusable is refused.
RemoteWorker::FaceFetch::Queued RemoteWorker::FaceFetch::take(const QString &file, int size)
{
    if (busy.contains(file))
        return Queued::Taken;
    if (failed.contains(file))
        return Queued::Refused;
    queue.removeAll(file);
    queue.prepend(file);
    // Keeps the largest size asked for: requests for 200 and then 640 lead to one download at 640.
    wanted[file] = qMax(wanted.value(file), size);
    // Over the limit the oldest requests fall off the back, along with their sizes, so that the
    // two containers stay in step.
    while (queue.size() > kQueueLimit)
        wanted.remove(queue.takeLast());
    if (threads >= kThreadLimit)
        return Queued::Taken;
    // Counted here, under the lock and before the thread exists, so that two quick requests cannot
    // both start one past the limit.
    ++threads;
    return Queued::StartThread;
}

// The body of a download thread. The state is taken by value as a shared pointer, which keeps it
// alive even if the worker is destroyed first.
void faceFetchLoop(std::shared_ptr<RemoteWorker::FaceFetch> state)
{
    platform::ensureAltSignalStack();
    for (;;) {
        QString file;
        int width = RemoteWorker::FaceFetch::kLeastWidth;
        {
            QMutexLocker lock(&state->mutex);
            if (state->stop.load() || state->queue.isEmpty()) {
                // The count drops under the same lock that found the queue empty. Otherwise take
                // could add a file in between, count this thread as still running, and leave the
                // file with nobody to fetch it.
                --state->threads;
                return;
            }
            file = state->queue.takeFirst();
            state->busy.insert(file);
            width = qMax(state->wanted.value(file), RemoteWorker::FaceFetch::kLeastWidth);
        }
        QByteArray bytes;
        {
            // A network manager belongs to the thread that uses it, so it is made here and is gone
            // again before the picture is decoded.
            QNetworkAccessManager manager;
            // The stop flag goes along so that a fetch under way can end early when the worker
            // closes.
            bytes = art::fetchWithRetry(manager, art::photoLookupUrl(file, width), art::photoFileUrl(file, width),
                                        kDownloadTimeoutMs, &state->stop);
        }
        QImage image;
        if (!bytes.isEmpty())
            image = decodeDownload(bytes);
        const bool whole = !image.isNull() && art::isWholePicture(bytes);
        const QString path = facePhotoPath(file);
        if (whole && coverCacheHasRoom(QFileInfo(path).absolutePath()))
            storePhoto(path, bytes);
        // A picture narrower than asked shows how far the source goes. Asked for 640 and given
        // 320, it records 320, and sendFace then stops asking for 640 again.
        const int learned = !image.isNull() && image.width() < width ? image.width() : 0;
        {
            QMutexLocker lock(&state->mutex);
            // Released only after the file is stored; earlier, a request could miss the file and
            // queue the same download again.
            state->busy.remove(file);
            state->wanted.remove(file);
            if (learned > 0)
                state->maxWidth.insert(file, learned);
            // Only bytes that arrived and were no whole picture mark the file as failed. An empty
            // download does not, so a later request may try again.
            if (!bytes.isEmpty() && !whole) {
                state->failed.insert(file);
                qWarning().noquote()
                        << QStringLiteral("[face] %1: ήρθε αλλά δεν είναι ολόκληρη εικόνα — παραμερίζεται ως το επόμενο άνοιγμα").arg(file);
            }
        }
        // The window's own photograph downloads pause as long between files.
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
    }
}

RemoteWorker::FaceFetchRef::FaceFetchRef() : state(std::make_shared<FaceFetch>()) {}

RemoteWorker::FaceFetchRef::~FaceFetchRef()
{
    state->stop.store(true);
    {
        // Emptied under the lock, so that no waiting file is left for a thread to take.
        QMutexLocker lock(&state->mutex);
        state->queue.clear();
        state->wanted.clear();
    }
    // The worker goes when the program closes: a download thread that outlived it would still
    // be inside the picture client while the process tears its statics down. A stopped fetch
    // gives up at once, so the wait is short; past the bound the thread is left to itself.
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        {
            // The lock is held only for the look at the count, since each thread needs it to sign
            // off.
            QMutexLocker lock(&state->mutex);
            if (state->threads == 0)
                return;
        }
        if (waited.elapsed() > kStopWaitMs)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Opens the photo book on first use and keeps it. After a failed first try it opens again only if
// the database file exists, so a database that appears later is picked up without a futile attempt
// for each request.
art::PhotoBook *RemoteWorker::photoBook()
{
    if (m_photoBook)
        return m_photoBook.get();
    const QString path = mb::currentDatabasePath();
    if (m_photoBookTried && (path.isEmpty() || !QFileInfo::exists(path)))
        return nullptr;
    m_photoBookTried = true;
    std::unique_ptr<art::PhotoBook> book = art::openPhotoBook(path);
    if (!book || !book->isOpen())
        return nullptr;
    m_photoBook = std::move(book);
    return m_photoBook.get();
}

// True means the file is queued or being downloaded, false that it already failed and waiting is
// pointless. The thread is started after the lock is released, since its first act is to take that
// lock.
bool RemoteWorker::fetchFaceLater(const QString &file, int size)
{
    std::shared_ptr<FaceFetch> state = m_faceFetch.state;
    FaceFetch::Queued queued;
    {
        QMutexLocker lock(&state->mutex);
        queued = state->take(file, size);
    }
    if (queued == FaceFetch::Queued::Refused)
        return false;
    if (queued == FaceFetch::Queued::StartThread)
        std::thread(faceFetchLoop, state).detach();
    return true;
}

void RemoteWorker::face(quint64 sid, const QJsonObject &m)
{
    const QueryTimer timer(QStringLiteral("face"));
    const QJsonValue id = m.value(QLatin1String("id"));
    const QString name = m.value(QLatin1String("artist")).toString().trimmed();
    if (name.isEmpty()) {
        Q_EMIT reply(sid, faceError(id, "not-found"));
        return;
    }
    int size = frameInt(m, "size", 200);
    if (isVariousArtists(name) && m.value(QLatin1String("crate")).toBool()) {
        Q_EMIT reply(sid, faceError(id, "crate"));
        return;
    }
    // State 0 carries a photograph, 1 means the artist has none, and any other value is answered
    // as not known yet.
    const art::PhotoLookup lookup = art::artistPhotoState(photoBook(), connection(), name);
    if (lookup.state != 0) {
        Q_EMIT reply(sid, faceError(id, lookup.state == 1 ? "no-photo" : "not-yet"));
        return;
    }
    // A request for 20 is served at 48 and one for 3000 at 1280; the bounded value is also the
    // width asked of the download.
    size = qBound(48, size, 1280);
    const mb::Photo &photo = lookup.photo;
    if (sendFace(sid, id, photo.file, size, photo.author, photo.licence))
        return;
    // Pending requests are counted per connection, so one phone with a long list cannot use up the
    // places of another. With 24 already waiting, the next is told "not-yet" at once.
    int waiting = 0;
    for (const PendingFace &p : std::as_const(m_pendingFaces))
        waiting += p.sid == sid ? 1 : 0;
    // Queued whatever the count: a later request finds the file.
    if (fetchFaceLater(photo.file, size) && waiting < kPendingPerConnection) {
        PendingFace pending;
        pending.sid = sid;
        pending.id = id;
        pending.file = photo.file;
        pending.size = size;
        pending.author = photo.author;
        pending.licence = photo.licence;
        pending.timer.start();
        pending.waitedMs = m.value(QLatin1String("_waitedMs")).toInteger();
        m_pendingFaces.append(pending);
        startFaceRetry();
        return;
    }
    Q_EMIT reply(sid, faceError(id, "not-yet"));
}

// Sends the photograph if its file can be read and encoded. On false nothing has been sent, so the
// caller decides whether to wait or to answer with an error.
bool RemoteWorker::sendFace(quint64 sid, const QJsonValue &id, const QString &file, int size, const QString &author,
                            const QString &licence)
{
    const QString path = facePhotoPath(file);
    const QFileInfo info(path);
    // Size and time are noted before the file is read, so that dropUselessPhoto can tell whether a
    // download replaced it meanwhile.
    const qint64 bytesBefore = info.size();
    const QDateTime modifiedBefore = info.lastModified();
    const std::shared_ptr<FaceFetch> state = m_faceFetch.state;
    QImage image;
    if (info.exists())
        image = readPictureFor(path, size);
    if (image.isNull()) {
        if (info.exists())
            dropUselessPhoto(path, bytesBefore, modifiedBefore, QStringLiteral("δεν αποκωδικοποιείται"));
        QMutexLocker lock(&state->mutex);
        // The learned width is forgotten along with the unusable file, so that the next download
        // may ask for any size.
        state->maxWidth.remove(file);
        return false;
    }
    int max = 0;
    {
        // The lock ends with this block: fetchFaceLater below takes the same mutex and would
        // deadlock if it were still held.
        QMutexLocker lock(&state->mutex);
        max = state->maxWidth.value(file);
    }
    // A photograph smaller than asked is still sent now, while a larger one is queued for later
    // requests, unless the source is known to stop short of this size.
    if (image.width() < size && image.height() < size && (max == 0 || max >= size))
        fetchFaceLater(file, size);
    // The longer side is brought down to size: 600 by 900 at 300 becomes 200 by 300, and "px" then
    // reports the width, 200.
    if (image.width() > size || image.height() > size)
        image = image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    const QByteArray bytes = encodeJpeg(image, 86);
    if (bytes.isEmpty()) {
        dropUselessPhoto(path, bytesBefore, modifiedBefore, QStringLiteral("δεν συμπιέζεται"));
        QMutexLocker lock(&state->mutex);
        state->maxWidth.remove(file);
        return false;
    }
    QJsonObject meta{{QStringLiteral("t"), QStringLiteral("art-meta")}};
    if (!id.isUndefined() && !id.isNull())
        meta.insert(QStringLiteral("id"), id);
    meta.insert(QStringLiteral("mime"), QStringLiteral("image/jpeg"));
    meta.insert(QStringLiteral("bytes"), bytes.size());
    meta.insert(QStringLiteral("px"), image.width());
    if (max > 0)
        meta.insert(QStringLiteral("max"), max);
    if (!author.isEmpty())
        meta.insert(QStringLiteral("author"), author);
    if (!licence.isEmpty())
        meta.insert(QStringLiteral("licence"), licence);
    Q_EMIT binary(sid, meta, bytes);
    return true;
}

// One timer serves all waiting requests; retryFaces clears the pointer when the list is empty, and
// the next request that has to wait makes a new one.
void RemoteWorker::startFaceRetry()
{
    if (m_faceRetryTimer)
        return;
    m_faceRetryTimer = new QTimer(this);
    m_faceRetryTimer->setInterval(400);
    connect(m_faceRetryTimer, &QTimer::timeout, this, &RemoteWorker::retryFaces);
    m_faceRetryTimer->start();
}

void RemoteWorker::retryFaces()
{
    QSet<QString> failed;
    {
        QMutexLocker lock(&m_faceFetch.state->mutex);
        // Copied once, so the mutex is free during the loop; sendFace takes it for itself.
        failed = m_faceFetch.state->failed;
    }
    // Runs from the back, so that removing an entry does not shift those still to be visited.
    for (qsizetype i = m_pendingFaces.size() - 1; i >= 0; --i) {
        const PendingFace p = m_pendingFaces.at(i);
        // Sending is tried before the failure and the time are looked at, so a file that has
        // landed is sent even past the limit. A request that had waited 4000 ms gives up here at
        // the first tick after about 8000 ms more.
        if (sendFace(p.sid, p.id, p.file, p.size, p.author, p.licence)) {
            m_pendingFaces.removeAt(i);
        } else if (failed.contains(p.file) || p.timer.elapsed() + p.waitedMs > kFacePatienceMs) {
            Q_EMIT reply(p.sid, faceError(p.id, "not-yet"));
            m_pendingFaces.removeAt(i);
        }
    }
    if (m_pendingFaces.isEmpty()) {
        m_faceRetryTimer->stop();
        // This runs inside the timer's own signal, so the timer must not be deleted on the spot.
        m_faceRetryTimer->deleteLater();
        m_faceRetryTimer = nullptr;
    }
}

void RemoteWorker::facesList(quint64 sid, const QJsonObject &m)
{
    const QueryTimer timer(QStringLiteral("faces"));
    const QString dir = m.value(QLatin1String("dir")).toString();
    const CoverFiles pictures =
            coverFileFor(connection(), m_library, dir, false, [this](const QString &d) { return folderArtCached(d); });
    QJsonArray rows;
    // Only the kind of each picture goes out; its place on disk stays here.
    for (const auto &picture : pictures)
        rows.append(QJsonObject{{QStringLiteral("kind"), picture.first}});
    QJsonObject answer{{QStringLiteral("t"), QStringLiteral("r")}};
    const QJsonValue id = m.value(QLatin1String("id"));
    if (!id.isUndefined() && !id.isNull())
        answer.insert(QStringLiteral("id"), id);
    answer.insert(QStringLiteral("total"), int(rows.size()));
    answer.insert(QStringLiteral("rows"), rows);
    Q_EMIT reply(sid, answer);
}

} // namespace velmora
