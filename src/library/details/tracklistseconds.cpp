/*
 * Parses the stored track list and folds each track's time text into seconds, keeping one number
 * per track so positions still match the list.
 */
#include "library/details/tracklistseconds.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

namespace velmora {

QList<int> tracklistSecondsOf(const QString &tracklistJson)
{
    QList<int> seconds;
    const QJsonDocument doc = QJsonDocument::fromJson(tracklistJson.toUtf8());
    if (!doc.isArray())
        return seconds;
    const QJsonArray tracks = doc.array();
    seconds.reserve(tracks.size());
    for (const QJsonValue &track : tracks) {
        const QString time = track.toObject().value(QStringLiteral("time")).toString();
        int total = 0;
        if (!time.isEmpty()) {
            for (QStringView part : QStringView(time).split(QLatin1Char(':'))) {
                bool ok = false;
                const int n = part.toInt(&ok);
                // "4:05" gives 4, then 4*60+5 = 245. A part that is not a number counts as 0 but
                // still shifts, so "4:xx" is 240.
                total = total * 60 + (ok ? n : 0);
            }
        }
        seconds.append(total);
    }
    return seconds;
}

} // namespace velmora
