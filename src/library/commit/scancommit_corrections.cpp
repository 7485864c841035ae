// The listener's corrections of names, and the album database's names put in their place, laid
// over each record again so that a rescan never undoes them; the tags' own names are kept in
// "was" for the names the album database replaced, so the listener can go back to them.
#include "scancommit.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

namespace velmora {

void ScanCommit::loadCorrections()
{
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT dir,track_index,title,artist,genre,source FROM overrides WHERE source IS NULL OR "
                               "source <> 'mb-off'")))
        return;
    while (q.next()) {
        Corrections &c = m_corrections[q.value(0).toString()];
        const int index = q.value(1).toInt();
        if (index < 0) {
            c.title = q.value(2).toString();
            c.artist = q.value(3).toString();
            c.genre = q.value(4).toString();
            c.genreFromDatabase = !c.genre.isEmpty() && q.value(5).toString() == QLatin1String("mb");
        } else {
            const QString title = q.value(2).toString();
            if (!title.isEmpty())
                c.trackTitles.insert(index, title);
            if (!q.value(3).isNull())
                c.trackArtists.insert(index, q.value(3).toString());
        }
    }
}

void ScanCommit::applyCorrections(const QString &key, QVariantMap &record)
{
    const auto found = m_corrections.constFind(key);
    if (found == m_corrections.cend())
        return;
    Statements &s = *m_statements;

    // The tags' names, as scanned, go into "was" where the album database's names stand and
    // "was" does not hold them yet.
    s.correctionRows.bindValue(0, key);
    if (exec(s.correctionRows, nullptr)) {
        struct WasUpdate
        {
            int index;
            QString was;
        };
        QList<WasUpdate> updates;
        const QVariantList tracklist = record.value(QStringLiteral("tracklist")).toList();
        while (s.correctionRows.next()) {
            const int index = s.correctionRows.value(0).toInt();
            const QString was = s.correctionRows.value(4).toString();
            if (index < 0) {
                QJsonObject before = QJsonDocument::fromJson(was.toUtf8()).object();
                bool added = false;
                for (int column = 1; column <= 3; ++column) {
                    const QString name = column == 1 ? QStringLiteral("title")
                                         : column == 2 ? QStringLiteral("artist")
                                                       : QStringLiteral("genre");
                    const QString scanned = record.value(name).toString();
                    if (!s.correctionRows.value(column).toString().isEmpty() && !scanned.isEmpty()
                        && before.value(name).toString().isEmpty()) {
                        before.insert(name, scanned);
                        added = true;
                    }
                }
                if (added)
                    updates.append({-1, QString::fromUtf8(QJsonDocument(before).toJson(QJsonDocument::Compact))});
            } else if (was.isEmpty() && index < tracklist.size()) {
                const QString title = tracklist.at(index).toMap().value(QStringLiteral("title")).toString();
                if (!title.isEmpty())
                    updates.append({index, title});
            }
        }
        s.correctionRows.finish();
        for (const WasUpdate &u : std::as_const(updates)) {
            s.keepWas.addBindValue(u.was);
            s.keepWas.addBindValue(key);
            s.keepWas.addBindValue(u.index);
            count(exec(s.keepWas, "scan: w"));
        }
    }

    const Corrections &c = found.value();
    if (!c.title.isEmpty())
        record.insert(QStringLiteral("title"), c.title);
    if (!c.artist.isEmpty())
        record.insert(QStringLiteral("artist"), c.artist);
    if (!c.genre.isEmpty()) {
        record.insert(QStringLiteral("genre"), c.genre);
        if (c.genreFromDatabase)
            record.insert(QStringLiteral("genreOurs"), true);
    }
    // A record taken back unchanged from the library has no tracks here; its stored ones stay.
    if ((c.trackTitles.isEmpty() && c.trackArtists.isEmpty()) || !record.contains(QStringLiteral("tracklist")))
        return;
    QVariantList tracklist = record.value(QStringLiteral("tracklist")).toList();
    for (auto it = c.trackTitles.cbegin(); it != c.trackTitles.cend(); ++it) {
        if (it.key() < 0 || it.key() >= tracklist.size())
            continue;
        QVariantMap track = tracklist.at(it.key()).toMap();
        track.insert(QStringLiteral("title"), it.value());
        tracklist[it.key()] = track;
    }
    for (auto it = c.trackArtists.cbegin(); it != c.trackArtists.cend(); ++it) {
        if (it.key() < 0 || it.key() >= tracklist.size())
            continue;
        QVariantMap track = tracklist.at(it.key()).toMap();
        if (it.value().isEmpty())
            track.remove(QStringLiteral("artist")); // the track shows the album's artist
        else
            track.insert(QStringLiteral("artist"), it.value());
        tracklist[it.key()] = track;
    }
    record.insert(QStringLiteral("tracklist"), tracklist);
}

} // namespace velmora
