// A verdict of the librarian rests on the names and the music a folder held when it was judged:
// new names send a "not found" or "uncertain" album back to be asked again, and different music
// drops any verdict. None of these statements decides whether the look is saved.
#include "scancommit.h"

#include "tracklistsig.h"

#include <QtCore/QDebug>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>

namespace velmora {

void ScanCommit::checkVerdicts(const QString &key, const QVariantMap &record)
{
    if (!m_albumRows.contains(key))
        return; // new to the library
    Statements &s = *m_statements;
    s.storedRow.bindValue(0, key);
    if (!exec(s.storedRow, nullptr) || !s.storedRow.next()) {
        s.storedRow.finish();
        return; // new to the library
    }
    const QString storedTitle = s.storedRow.value(0).toString();
    const QString storedArtist = s.storedRow.value(1).toString();
    const QString storedTracklist = s.storedRow.value(2).toString();
    s.storedRow.finish(); // the upsert replaces this row next

    if (storedTitle != record.value(QStringLiteral("title")).toString()
        || storedArtist != record.value(QStringLiteral("artist")).toString()) {
        s.dropUncertain.bindValue(0, key);
        if (exec(s.dropUncertain, nullptr) && s.dropUncertain.numRowsAffected() > 0)
            ++m_namesChanged;
    }

    // A record taken back unchanged from the library carries no track list: it says nothing
    // about the music, and its stored track list stays.
    if (!record.contains(QStringLiteral("tracklist")))
        return;
    const TrackTimes before = trackTimeTexts(QJsonDocument::fromJson(storedTracklist.toUtf8()).array().toVariantList());
    const TrackTimes now = trackTimeTexts(record.value(QStringLiteral("tracklist")).toList());
    // A time the look could not read is no evidence of different music.
    if (before.count > 0 && (before.count != now.count || (before.times != now.times && now.allKnown))) {
        s.dropVerdict.bindValue(0, key);
        if (exec(s.dropVerdict, nullptr) && s.dropVerdict.numRowsAffected() > 0)
            ++m_musicChanged;
    }
}

void ScanCommit::logVerdicts()
{
    if (m_namesChanged != 0)
        qInfo().noquote() << QStringLiteral("[scan] %1 record(s) changed their name — their 'not found' / 'uncertain' is "
                                            "dropped, to be asked again with the new words")
                                 .arg(m_namesChanged);
    if (m_musicChanged != 0)
        qInfo().noquote() << QStringLiteral("[scan] %1 record(s) hold different music than when they were last identified — "
                                            "their verdict is dropped, sure or not")
                                 .arg(m_musicChanged);
}

} // namespace velmora
