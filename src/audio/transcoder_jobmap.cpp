/*
 * Carries a decoding job as a map of plain values and back again. Both functions spell out the
 * same keys, so a key changed in one must change in the other. The open limit and the stop flag
 * are not carried: a job read back has them as a new Job does.
 */
#include "audio/transcoder.h"

namespace velmora {

QVariantMap Transcoder::jobToMap(const Job &job)
{
    return {{QStringLiteral("path"), job.path},
            {QStringLiteral("startMs"), qint64(job.startMs)},
            {QStringLiteral("endMs"), qint64(job.endMs)},
            {QStringLiteral("isoArea"), int(job.isoArea)},
            {QStringLiteral("isoTrack"), int(job.isoTrack)},
            {QStringLiteral("wantCodec"), job.wantCodec},
            {QStringLiteral("wantChannels"), int(job.wantChannels)},
            {QStringLiteral("askDiscStereo"), job.askDiscStereo}};
}

Transcoder::Job Transcoder::jobFromMap(const QVariantMap &map)
{
    Job job;
    job.path = map.value(QStringLiteral("path")).toString();
    job.startMs = map.value(QStringLiteral("startMs"), qint64(0)).toLongLong();
    job.endMs = map.value(QStringLiteral("endMs"), qint64(-1)).toLongLong();
    job.isoArea = map.value(QStringLiteral("isoArea"), -1).toInt();
    // Needs -1 by default: probeJob takes 0 or more as an image track and opens nothing.
    job.isoTrack = map.value(QStringLiteral("isoTrack"), -1).toInt();
    job.wantCodec = map.value(QStringLiteral("wantCodec")).toString();
    job.wantChannels = map.value(QStringLiteral("wantChannels"), 0).toInt();
    job.askDiscStereo = map.value(QStringLiteral("askDiscStereo"), false).toBool();
    return job;
}

} // namespace velmora
