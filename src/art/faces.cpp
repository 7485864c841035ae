/*
 * Finds portraits for artists and for the people credited on an album, and keeps the picture files
 * in the faces folder. artistFace answers at once from memory, the photo book and the disk, and
 * notes down what is lacking; fetchArtistFaces turns those notes into a job, while fetchFaces
 * makes one for an album folder. One worker thread at a time runs a job: it resolves names,
 * downloads photos and saves the names in resolved.json. It leaves the object's maps alone and
 * posts its results to faceJobDone, which starts the next job, merges the names and emits
 * facesReady.
 */
#include "art/faces.h"

#include "common/crashrecord.h"
#include "common/textfold.h"
#include "art/coverstore.h"
#include "art/downloadclient.h"
#include "art/embeddedpicture.h"
#include "library/names/variousartists.h"
#include "library/schema/dbutil.h"
#include "library/library.h"
#include "records/currentdatabase.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QPointer>
#include <QtCore/QSaveFile>
#include <QtNetwork/QNetworkAccessManager>
#include <QtSql/QSqlQuery>

#include <chrono>

namespace velmora::art {

namespace {

constexpr int kJobWidth = 200;
constexpr int kFilesPerJob = 12;
constexpr int kNamesPerJob = 24;
// Applies where resolved names add to the list: a job that starts with 12 waiting files has room
// for 12 more. A name beyond that is still resolved, and a later artistFace call notes its photo
// for download.
constexpr int kDownloadsPerJob = 24;

// UTF-8, every byte but A-Z a-z 0-9 - . _ ~ as %XX.
QString percentEncoded(const QString &file)
{
    return QString::fromLatin1(file.toUtf8().toPercentEncoding(QByteArray(), QByteArray(), '%'));
}

QString resolvedFacesPath()
{
    return facesFolder() + QStringLiteral("/resolved.json");
}

// The "names" of "resolved.json" when it was written for the album database in use; else empty.
QJsonObject readResolvedNames()
{
    QFile file(resolvedFacesPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Broken JSON gives an empty object, whose missing db differs from the identity, so it ends
    // like a file written for another database, with no names.
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    if (root.value(QStringLiteral("db")).toString() != resolvedFacesIdentity())
        return {};
    return root.value(QStringLiteral("names")).toObject();
}

void writeResolvedNames(const QHash<QString, QString> &resolved)
{
    // Names from earlier jobs are read back and merged, as a job knows just its own. With another
    // database in use the read gives nothing and the file starts afresh. Jobs run one at a time,
    // so they do not overwrite each other's merge.
    QJsonObject names = readResolvedNames();
    for (auto it = resolved.cbegin(); it != resolved.cend(); ++it)
        names.insert(it.key(), it.value());
    QSaveFile file(resolvedFacesPath());
    if (!file.open(QIODevice::WriteOnly))
        return;
    const QJsonObject root{{QStringLiteral("db"), resolvedFacesIdentity()}, {QStringLiteral("names"), names}};
    file.write(QJsonDocument(root).toJson(QJsonDocument::Compact));
    file.commit();
}

} // namespace

QUrl photoFileUrl(const QString &file, int width)
{
    return QUrl(pictureSources().mediaBase + QStringLiteral("/wiki/Special:FilePath/") + percentEncoded(file) +
                    QStringLiteral("?width=") + QString::number(photoWidthStep(width)),
                QUrl::TolerantMode);
}

QUrl photoLookupUrl(const QString &file, int width)
{
    // The id is the MD5 of the file name in hex, cut 8-4-4-4-12 like a UUID: hello would give
    // 5d41402a-bc4b-2a76-b971-9d911017c592. The width has no part in it, so a photo keeps its id
    // at any width.
    const QString h = QString::fromLatin1(QCryptographicHash::hash(file.toUtf8(), QCryptographicHash::Md5).toHex());
    const QString id = QStringLiteral("%1-%2-%3-%4-%5").arg(h.mid(0, 8), h.mid(8, 4), h.mid(12, 4), h.mid(16, 4), h.mid(20, 12));
    return QUrl(pictureSources().lookupBase + QStringLiteral("/v1/photo/") + id + QLatin1Char('/') +
                    QString::number(photoWidthStep(width)) + QLatin1Char('/') + percentEncoded(file),
                QUrl::TolerantMode);
}

QString resolvedFacesIdentity()
{
    return mb::currentDatabasePath() + QStringLiteral("|faces=%1").arg(3);
}

// Tries the name first and then the artist behind up to 40 matched albums. State 0 comes with a
// photo, 1 means none was found, and 2 that the book holds no photos at all. Without a book or a
// matched album the state stays at its default.
PhotoLookup artistPhotoState(const PhotoBook *book, QSqlDatabase libraryDb, const QString &name)
{
    PhotoLookup out;
    if (isVariousArtists(name)) {
        out.state = 1;
        return out;
    }
    if (!book)
        return out;
    const mb::Photo byName = book->artistPhotosByName(name);
    if (!byName.file.isEmpty()) {
        out.state = 0;
        out.photo = byName;
        return out;
    }
    QSet<QString> releases;
    QSqlQuery q(libraryDb);
    q.prepare(QStringLiteral("SELECT e.mbid FROM enrich_album e JOIN albums a ON a.dir=e.dir WHERE a.artist_search=? AND "
                             "e.mbid IS NOT NULL LIMIT 40"));
    q.addBindValue(Library::fold(name));
    if (q.exec()) {
        while (q.next())
            releases.insert(q.value(0).toString());
    }
    if (releases.isEmpty())
        return out;
    const QByteArray artist = book->artistPhotoOfRelease(releases);
    if (!artist.isEmpty()) {
        const mb::Photo byArtist = book->artistPhotoById(artist);
        if (!byArtist.file.isEmpty()) {
            out.state = 0;
            out.photo = byArtist;
            return out;
        }
    }
    out.state = book->hasPhotos() ? 1 : 2;
    return out;
}

Faces::Faces(Library *library) : m_library(library)
{
}

Faces::~Faces()
{
    // As the library does for its own jobs on closing: stop the background work, then wait.
    if (m_faceJobRunning)
        m_library->stopForNow();
    // Destroying a std::thread that is still joinable ends the process, and the worker uses this
    // object up to its last statement.
    if (m_faceThread.joinable())
        m_faceThread.join();
}

PhotoBook *Faces::guiBook()
{
    // An open book is reused, but a failed open is not remembered, so a later call tries again.
    // The worker does not share this book and opens its own.
    if (m_guiBook)
        return m_guiBook.get();
    const QString path = mb::currentDatabasePath();
    if (path.isEmpty() || !QFileInfo::exists(path))
        return nullptr;
    std::unique_ptr<PhotoBook> book = openPhotoBook(path);
    if (book && book->isOpen())
        m_guiBook = std::move(book);
    return m_guiBook.get();
}

QSet<QString> Faces::artistKeySet()
{
    if (!m_artistKeys.isEmpty())
        return m_artistKeys;
    QSqlQuery q(QSqlDatabase::database(QStringLiteral("velmora"), false));
    if (q.exec(QStringLiteral("SELECT artist FROM albums WHERE artist<>''"))) {
        while (q.next())
            m_artistKeys.insert(QString::fromStdString(textfold::foldForMatch(q.value(0).toString().toStdString())));
    }
    return m_artistKeys;
}

void Faces::fetchFaces(const QString &folder, int limit)
{
    if (folder.isEmpty() || m_faceJobKeys.contains(folder))
        return;
    PhotoBook *book = guiBook();
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("velmora"), false);
    if (!book || !db.isOpen())
        return;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT mbid FROM enrich_album WHERE dir=? AND mb_status='MB_OK'"));
    q.addBindValue(folder);
    if (!q.exec() || !q.next())
        return;
    const QString mbid = q.value(0).toString();
    QStringList taken;
    for (const mb::Credit &credit : book->credits(mbid, artistKeySet())) {
        const QString &file = credit.photo.file;
        // A photo that several credits share counts once towards the limit, and one already on
        // disk not at all.
        if (file.isEmpty() || taken.contains(file) || QFileInfo::exists(facePhotoPath(file)))
            continue;
        taken << file;
        if (taken.size() >= limit)
            break;
    }
    if (!taken.isEmpty())
        queueFaceJob(folder, taken, {});
}

void Faces::fetchArtistFaces()
{
    // Nothing is sent while a job of either kind is queued or running; the notes stay in their
    // sets for a later call.
    if (!m_faceJobKeys.isEmpty() || (m_facesToFetch.isEmpty() && m_namesToResolve.isEmpty()))
        return;
    QStringList files;
    for (const QString &file : std::as_const(m_facesToFetch)) {
        if (files.size() >= kFilesPerJob)
            break;
        if (!QFileInfo::exists(facePhotoPath(file)))
            files << file;
    }
    // Removal has a loop of its own because a set must not change while it is walked. A file moved
    // to m_facesRequested is not noted again by artistFace, even if its download fails.
    for (const QString &file : std::as_const(files)) {
        m_facesToFetch.remove(file);
        m_facesRequested.insert(file);
    }
    QStringList names;
    for (const QString &name : std::as_const(m_namesToResolve)) {
        if (names.size() >= kNamesPerJob)
            break;
        names << name;
    }
    for (const QString &name : std::as_const(names))
        m_namesToResolve.remove(name);
    if (files.isEmpty() && names.isEmpty()) {
        // What waited is on disk already.
        m_facesToFetch.clear();
        return;
    }
    queueFaceJob(QStringLiteral(":artists"), files, names);
}

void Faces::queueFaceJob(const QString &key, const QStringList &photoFiles, const QStringList &names)
{
    m_faceJobKeys.insert(key);
    m_faceJobs.append({key, photoFiles, names});
    if (!m_faceJobRunning)
        runNextFaceJob();
}

void Faces::runNextFaceJob()
{
    if (m_faceJobs.isEmpty())
        return;
    // The newest request is served first.
    FaceJob job = m_faceJobs.takeLast();
    m_faceJobRunning = true;
    QDir().mkpath(facesFolder());
    // Assigning to a joinable std::thread would end the process. The old worker has already posted
    // its result by now, so the join is short.
    if (m_faceThread.joinable())
        m_faceThread.join();
    m_faceThread = std::thread([this, job = std::move(job)] { runJob(job); });
}

void Faces::runJob(const FaceJob &job)
{
    platform::ensureAltSignalStack();
    const std::atomic<bool> *stop = m_library->stopFlag();
    QStringList downloads = job.photoFiles;
    QHash<QString, QString> resolved;

    if (!job.names.isEmpty()) {
        std::unique_ptr<PhotoBook> book;
        const QString recordsPath = mb::currentDatabasePath();
        if (!recordsPath.isEmpty() && QFileInfo::exists(recordsPath)) {
            book = openPhotoBook(recordsPath);
            if (book && !book->isOpen())
                book.reset();
        }
        // A fixed name will do, because the previous worker has been joined, and its connection
        // removed, before the next one starts.
        const QString connection = QStringLiteral("velmora_faces");
        {
            // The block ends the life of db before removeDatabase, which wants no user of the
            // connection left. Qt ties a connection to the thread that made it, so the worker
            // cannot borrow the one named velmora.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
            db.setDatabaseName(libraryDbPath());
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            if (db.open()) {
                for (const QString &name : job.names) {
                    if (stop->load())
                        break;
                    const PhotoLookup lookup = artistPhotoState(book.get(), db, name);
                    const QString file = lookup.state == 0 ? lookup.photo.file : QString();
                    // An empty file name is stored too: it tells artistFace that this name has
                    // been looked up, so it is not noted again.
                    resolved.insert(name, file);
                    if (!file.isEmpty() && !downloads.contains(file) && !QFileInfo::exists(facePhotoPath(file))
                        && downloads.size() < kDownloadsPerJob)
                        downloads << file;
                }
                db.close();
            }
        }
        QSqlDatabase::removeDatabase(connection);
    }

    int saved = 0;
    {
        QNetworkAccessManager manager;
        if (!coverCacheHasRoom(facesFolder()))
            downloads.clear();
        for (const QString &file : std::as_const(downloads)) {
            if (stop->load())
                break;
            const QByteArray bytes = fetchWithRetry(manager, photoLookupUrl(file, kJobWidth), photoFileUrl(file, kJobWidth),
                                                    35000, stop);
            if (!isWholePicture(bytes))
                continue;
            if (writeWhole(facePhotoPath(file), bytes, QStringLiteral(".part")))
                ++saved;
            // Spaces out the requests: 24 whole pictures add 1.92 seconds to a job.
            std::this_thread::sleep_for(std::chrono::milliseconds(80));
        }
    }

    if (!resolved.isEmpty() && !stop->load())
        writeResolvedNames(resolved);

    // The queued call runs on this object's thread, where the maps can be changed without a lock.
    // It carries copies, since the worker and its job may be gone by then.
    QPointer<Faces> self(this);
    const QString key = job.key;
    QMetaObject::invokeMethod(this, [self, key, saved, resolved] {
        if (self)
            self->faceJobDone(key, saved, resolved);
    }, Qt::QueuedConnection);
}

void Faces::faceJobDone(const QString &key, int saved, const QHash<QString, QString> &resolved)
{
    // The key goes first, so that a slot answering facesReady with fetchArtistFaces is not turned
    // away on account of the job that has just ended.
    m_faceJobKeys.remove(key);
    m_faceJobRunning = false;
    runNextFaceJob();
    for (auto it = resolved.cbegin(); it != resolved.cend(); ++it)
        m_resolvedFaces.insert(it.key(), it.value());
    if (saved > 0 || !resolved.isEmpty())
        Q_EMIT facesReady(key);
}

void Faces::loadResolvedFaces()
{
    if (m_resolvedFacesLoaded)
        return;
    m_resolvedFacesLoaded = true;
    const QJsonObject names = readResolvedNames();
    for (auto it = names.constBegin(); it != names.constEnd(); ++it)
        m_resolvedFaces.insert(it.key(), it.value().toString());
}

QString Faces::artistFace(const QString &name)
{
    if (name.isEmpty() || isVariousArtists(name))
        return {};
    loadResolvedFaces();
    QString file;
    const auto known = m_resolvedFaces.constFind(name);
    if (known != m_resolvedFaces.cend()) {
        file = *known;
    } else {
        PhotoBook *book = guiBook();
        if (!book)
            return {};
        const mb::Photo photo = book->artistPhotosByName(name);
        if (photo.file.isEmpty()) {
            // The name alone led nowhere, but the worker may still find a photo through the
            // artist's releases. When the set is full the name is let go, and the next call offers
            // it again.
            if (m_namesToResolve.size() < kPendingLimit)
                m_namesToResolve.insert(name);
            return {};
        }
        m_resolvedFaces.insert(name, photo.file);
        file = photo.file;
    }
    if (file.isEmpty())
        return {};
    const QString path = facePhotoPath(file);
    if (QFileInfo::exists(path))
        return QUrl::fromLocalFile(path).toString();
    if (!m_facesRequested.contains(file) && m_facesToFetch.size() < kPendingLimit)
        m_facesToFetch.insert(file);
    return {};
}

QVariantMap Faces::artistFaceCredit(const QString &name)
{
    if (artistFace(name).isEmpty())
        return {};
    const QString file = m_resolvedFaces.value(name);
    if (file.isEmpty())
        return {};
    const auto known = m_faceCredits.constFind(file);
    if (known != m_faceCredits.cend())
        return *known;
    QVariantMap credit;
    if (PhotoBook *book = guiBook()) {
        mb::Photo photo = book->artistPhotosByName(name);
        // A photo found through the releases need not be the one the name leads to, so its credit
        // is then looked up by file.
        if (photo.file != file)
            photo = book->photoCredit(file);
        if (!photo.file.isEmpty())
            credit = {{QStringLiteral("author"), photo.author}, {QStringLiteral("licence"), photo.licence}};
    }
    m_faceCredits.insert(file, credit);
    return credit;
}

} // namespace velmora::art
