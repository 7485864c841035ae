// The writes of the librarian's steps that rename records from the album database: each new name
// becomes a correction of source 'mb' that remembers what it replaced, the album row shows it and
// the search rows follow. The statements are prepared once per pass.
#pragma once
#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QVariantList>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>

class Library;

namespace velmora {

struct TrackRename
{
    int index = 0;
    QString was;
    QString title;
};

// The longest name the album database may give a record or a track; a longer one is cut there.
inline constexpr qsizetype longestDatabaseName = 500;
QString cappedName(const QString &name);

class RecordNameWriter
{
public:
    // What a track's correction remembers when the track is renamed again: the name this rename
    // replaced, or the first name any rename replaced.
    enum class TrackWas { Latest, First };

    // step names the log labels ("<step>: ovAlbum"); nowSecs stamps the corrections.
    RecordNameWriter(QSqlDatabase &db, const Library &library, const char *step, TrackWas trackWas, qint64 nowSecs);

    // After the first write that fails every later one is skipped until resume().
    bool ok() const { return m_ok; }
    void resume() { m_ok = true; }
    void fail() { m_ok = false; }

    // Binds the values in order and runs the statement; false when it failed or was skipped.
    bool write(QSqlQuery &query, const QVariantList &values, const char *label);

    // The positions the listener corrected (-1 for the record itself); they are never renamed.
    // False when they cannot be read: the record is then left alone.
    bool protectedIndexes(const QString &dir, QSet<int> *indexes);

    // Gives the record a new title and/or artist (an empty one keeps the stored name).
    void renameAlbum(qint64 id, const QString &dir, const QString &title, const QString &artist,
                     const QString &newTitle, const QString &newArtist);

    // Gives tracks of the stored tracklist new titles and writes the tracklist back.
    void renameTracks(qint64 id, const QString &dir, QVariantList tracks, const QList<TrackRename> &renames);

private:
    QByteArray label(const char *what) const;
    void refreshSearchRow(QSqlQuery &out, QSqlQuery &in, qint64 id, const QString &text);

    QSqlDatabase m_db;
    const Library &m_library;
    QByteArray m_step;
    qint64 m_nowSecs = 0;
    bool m_searchRows = false;
    bool m_ok = true;
    QSqlQuery m_own, m_ovAlbum, m_ovTrack, m_upAlbum, m_upTracks;
    QSqlQuery m_albumFtsOut, m_albumFtsIn, m_trackFtsOut, m_trackFtsIn;
};

} // namespace velmora
