/*
 * Sets up a music library in the rig's own folder, with an album database and a matcher beside it,
 * and fills and reads its tables by SQL. makeAlbumDatabase() writes the file whose path
 * openLibrary() hands to the matcher. openLibrary() must succeed before records are added or read,
 * since those calls go through the connection lib::gui() returns. The album rows are written
 * straight into the tables, without a scan of files.
 */
#include "librarianfixture.h"

#include "albumdbfixture.h"
#include "libraryfixture.h"
#include "library/library.h"
#include "common/loc.h"
#include "library/schema/dbutil.h"
#include "records/currentdatabase.h"
#include "records/matcher.h"
#include "common/settings.h"

#include <QtCore/QDir>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtSql/QSqlQuery>
#include <QtSql/QSqlRecord>
#include <QtTest/QTest>

namespace velmora::test {

QStringList clocks(const QList<int> &seconds)
{
    QStringList out;
    // The seconds are padded to two digits: 65 becomes "1:05".
    for (int s : seconds)
        out << QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
    return out;
}

QList<FixtureTrack> tracksOf(const QStringList &titles, const QStringList &times)
{
    QList<FixtureTrack> tracks;
    // The titles set the length; a title with no matching time gets an empty one, which
    // addRecord() then leaves out.
    for (int i = 0; i < titles.size(); ++i)
        tracks.append({titles.at(i), times.value(i)});
    return tracks;
}

LibrarianRig::LibrarianRig()
{
    lib::useRootOnlyMounts(m_mounts);
    QDir().mkpath(m_dir.filePath(QStringLiteral("music")));
}

LibrarianRig::~LibrarianRig()
{
    // Runs before the members are destroyed, so the matcher and library are closed while the
    // folder still exists.
    closeLibrary();
}

bool LibrarianRig::makeAlbumDatabase(const QStringList &extra)
{
    return makeAlbumDb(albumDatabasePath(), 0, extra);
}

QString LibrarianRig::albumDatabasePath() const
{
    return m_dir.filePath(QStringLiteral("albums.db"));
}

bool LibrarianRig::openLibrary()
{
    // Makes a second call start afresh: the old matcher and library go before the shared state is
    // reset below.
    closeLibrary();
    lib::startFromNothing();
    mb::resetCurrentDatabaseCache();
    mb::noteCurrentDatabasePath(albumDatabasePath());
    m_library = std::make_unique<Library>();
    // Waits for the library's tidying, so that it does not run alongside the table changes below.
    m_library->waitForTidy();
    if (!lib::gui().isOpen())
        return false;
    const QString music = m_dir.filePath(QStringLiteral("music"));
    QSqlQuery q(lib::gui());
    // Leaves the music folder as the only anchor, under the id 1 that dir() writes into its "@1/"
    // paths.
    q.exec(QStringLiteral("DELETE FROM anchor"));
    q.prepare(QStringLiteral("INSERT INTO anchor(id, uuid, inner, at) VALUES(1, NULL, '', ?)"));
    q.addBindValue(music);
    if (!q.exec())
        return false;
    // Gives loc the same anchor as the row just inserted; the two must agree for "@1/" paths to
    // mean the music folder.
    loc::setAnchors({{1, QString(), QString(), music}});
    flags::albumSearchReady = true;
    m_matcher = std::make_unique<mb::Matcher>(albumDatabasePath());
    return m_matcher->isOpen();
}

void LibrarianRig::closeLibrary()
{
    // The matcher goes first, the reverse of the order in which openLibrary() makes them.
    m_matcher.reset();
    m_library.reset();
}

QString LibrarianRig::dir(const QString &name)
{
    return QStringLiteral("@1/") + name;
}

QString LibrarianRig::fullPath(const QString &name) const
{
    return m_dir.filePath(QStringLiteral("music/") + name);
}

// Adds an album row with its two search rows and, when mbid is given, its enrich_album row.
// Returns the album's id, or -1 when the album or enrich_album insert fails; an album row already
// written then stays.
qint64 LibrarianRig::addRecord(const QString &dir, const QString &title, const QString &artist,
                               const QList<FixtureTrack> &tracks, const QString &mbid, const QString &status)
{
    QJsonArray list;
    int k = 0;
    for (const FixtureTrack &t : tracks) {
        // Tracks are numbered from 1 with two digits: "01.flac", "02.flac".
        QJsonObject track{{QStringLiteral("path"), QStringLiteral("%1.flac").arg(++k, 2, 10, QLatin1Char('0'))},
                          {QStringLiteral("title"), t.title}};
        if (!t.time.isEmpty())
            track.insert(QStringLiteral("time"), t.time);
        list.append(track);
    }
    QSqlQuery q(lib::gui());
    // The search columns get the fixed text 'old' instead of words from the title and artist, so a
    // test can tell whether they have been rebuilt.
    q.prepare(QStringLiteral("INSERT INTO albums(dir, mtime, title, artist, genre, tracklist, track_count, search, "
                             "artist_search, track_search) VALUES(?, 1, ?, ?, 'Folk', ?, ?, 'old', 'old', 'old tracks')"));
    q.addBindValue(dir);
    q.addBindValue(title);
    q.addBindValue(artist);
    q.addBindValue(QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact)));
    q.addBindValue(int(tracks.size()));
    if (!q.exec())
        return -1;
    // Read before q is prepared again, since the id belongs to the last insert. Both search tables
    // use it as their rowid, which ties their rows to the album.
    const qint64 id = q.lastInsertId().toLongLong();
    q.prepare(QStringLiteral("INSERT INTO albums_fts(rowid, search) VALUES(?, 'old')"));
    q.addBindValue(id);
    q.exec();
    q.prepare(QStringLiteral("INSERT INTO tracks_fts(rowid, track) VALUES(?, 'old tracks')"));
    q.addBindValue(id);
    q.exec();
    if (!mbid.isEmpty()) {
        q.prepare(QStringLiteral("INSERT INTO enrich_album(dir, mbid, mb_status, confidence) VALUES(?, ?, ?, 1.0)"));
        q.addBindValue(dir);
        q.addBindValue(mbid);
        q.addBindValue(status);
        if (!q.exec())
            return -1;
    }
    return id;
}

QString LibrarianRig::cell(const QString &sql, const QVariantList &binds)
{
    QSqlQuery q(lib::gui());
    q.prepare(sql);
    for (const QVariant &b : binds)
        q.addBindValue(b);
    if (!q.exec() || !q.next())
        return QStringLiteral("<none>");
    return q.value(0).isNull() ? QStringLiteral("<null>") : q.value(0).toString();
}

QStringList LibrarianRig::rows(const QString &sql, const QVariantList &binds)
{
    return lib::rowsOf(sql, binds, QStringLiteral("<null>"));
}

QStringList LibrarianRig::trackTitles(const QString &dir)
{
    QStringList titles;
    const QJsonArray list =
        QJsonDocument::fromJson(cell(QStringLiteral("SELECT tracklist FROM albums WHERE dir=?"), {dir}).toUtf8()).array();
    for (const QJsonValue &v : list)
        titles << v.toObject().value(QStringLiteral("title")).toString();
    return titles;
}

} // namespace velmora::test
