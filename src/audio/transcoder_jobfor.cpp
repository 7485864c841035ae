// The decoding job of one track as the library lists it.
#include "audio/transcoder.h"

#include <QtCore/QFileInfo>

namespace velmora {

Transcoder::JobAnswer Transcoder::jobFor(const QString &path, const QVariantMap &entry, std::atomic<bool> *stop)
{
    JobAnswer answer;
    answer.job.rate = 0;
    answer.job.stop = stop;
    const auto flag = [&entry](const char *key) { return entry.value(QLatin1String(key)).toBool(); };
    if (flag("bluray") || flag("dvda")) {
        answer.status = 422;
        answer.error = QStringLiteral("disc streams are decoded by the player only");
        return answer;
    }
    if (flag("sacd")) {
        const QString iso = entry.value(QStringLiteral("iso")).toString();
        if (iso.isEmpty() || !QFileInfo(iso).isFile()) {
            answer.status = 404;
            answer.error = QStringLiteral("unreadable");
            return answer;
        }
        answer.job.path = iso;
        answer.job.isoTrack = entry.value(QStringLiteral("track")).toInt();
        answer.job.isoArea = entry.value(QStringLiteral("area"), 0).toInt();
        return answer;
    }
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        answer.status = 404;
        answer.error = QStringLiteral("unreadable");
        return answer;
    }
    answer.job.path = path;
    answer.job.startMs = entry.value(QStringLiteral("startMs"), 0).toLongLong();
    answer.job.endMs = entry.value(QStringLiteral("endMs"), -1).toLongLong();
    return answer;
}

} // namespace velmora
