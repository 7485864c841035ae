/*
 * Remembers the moment, in milliseconds since the epoch, at which each artist and genre was last
 * played, and answers whether that lies within a number of days. notePlayed stamps the two tables,
 * restarts the save timer and announces the change; the timer, or saveIfPending before it fires,
 * writes both tables to the settings as compact JSON. load replaces both tables with the stored
 * ones. Artist names pass through sortKey when stored and when asked about, while genres are
 * compared exactly as given.
 */
#include "listeninghistory.h"

#include "library/guiconnection.h"
#include "library/library.h"
#include "common/loc.h"
#include "library/queries/searchfold.h"

#include "common/settings.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtSql/QSqlQuery>

namespace {

// JSON numbers are doubles, which hold whole numbers exactly up to 2^53 (about 9.0e15);
// present-day millisecond times are near 1.8e12, so none is rounded.
QString compactJson(const QHash<QString, qint64> &table)
{
    QJsonObject o;
    for (auto it = table.constBegin(); it != table.constEnd(); ++it)
        o.insert(it.key(), double(it.value()));
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// A missing setting, malformed JSON or a JSON value that is not an object all give an empty
// object, so callers need no error path.
QJsonObject storedObject(const char *key)
{
    const QString text = velmora::Settings().value(QLatin1String(key)).toString();
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// The limit is inclusive: for days = 7 an age of exactly 604800000 ms still counts. An unknown key
// reads as 0 and is never recent; a time ahead of the clock gives a negative age and is.
bool within(const QHash<QString, qint64> &table, const QString &key, int days)
{
    const qint64 at = table.value(key, 0);
    if (at < 1)
        return false;
    return QDateTime::currentMSecsSinceEpoch() - at <= qint64(days) * 86400000LL;
}

} // namespace

namespace velmora {

ListeningHistory::ListeningHistory(Library &library)
    : m_library(library)
{
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(5000);
    QObject::connect(&m_saveTimer, &QTimer::timeout, &m_saveTimer, [this] { save(); });
}

void ListeningHistory::notePlayed(const QString &artist, const QString &genre, const QString &dir)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QString a = sortKey(artist);
    if (!a.isEmpty())
        m_artists.insert(a, now);
    if (!dir.isEmpty() && m_library.dbUsable()) {
        QSqlQuery q(QSqlDatabase::database(guiConnection, false));
        q.prepare(QStringLiteral("SELECT coalesce(artist_search,'') FROM albums WHERE dir=?"));
        q.addBindValue(loc::key(dir));
        if (q.exec() && q.next()) {
            const QString albumArtist = q.value(0).toString();
            // The album's artist gets a stamp of its own only when it differs from the folded
            // track artist, which has just been stamped.
            if (!albumArtist.isEmpty() && albumArtist != a)
                m_artists.insert(albumArtist, now);
        }
    }
    if (!genre.isEmpty())
        m_genres.insert(genre, now);
    // Starting a running timer begins its 5 s anew: plays at 0 s and 3 s lead to one write, at 8
    // s.
    m_saveTimer.start();
    ++m_tick;
    Q_EMIT m_library.recencyChanged();
}

bool ListeningHistory::artistRecent(const QString &name, int days) const
{
    return within(m_artists, sortKey(name), days);
}

bool ListeningHistory::genreRecent(const QString &name, int days) const
{
    return within(m_genres, name, days);
}

void ListeningHistory::save()
{
    Settings s;
    s.setValue(QStringLiteral("history/artists"), compactJson(m_artists));
    s.setValue(QStringLiteral("history/genres"), compactJson(m_genres));
}

void ListeningHistory::saveIfPending()
{
    if (m_saveTimer.isActive()) {
        m_saveTimer.stop();
        save();
    }
}

QHash<QString, qint64> ListeningHistory::loadArtistRecency()
{
    QHash<QString, qint64> out;
    const QJsonObject o = storedObject("history/artists");
    for (auto it = o.constBegin(); it != o.constEnd(); ++it) {
        // Stored names are folded again, so two old spellings may meet in one key; the later time
        // wins. Times 100 and 250 leave 250, in whichever order they come.
        const QString key = sortKey(it.key());
        if (key.isEmpty())
            continue;
        const qint64 at = qint64(it.value().toDouble());
        if (at > out.value(key, 0))
            out.insert(key, at);
    }
    return out;
}

void ListeningHistory::load()
{
    m_artists = loadArtistRecency();
    m_genres.clear();
    const QJsonObject o = storedObject("history/genres");
    for (auto it = o.constBegin(); it != o.constEnd(); ++it)
        m_genres.insert(it.key(), qint64(it.value().toDouble()));
}

} // namespace velmora
