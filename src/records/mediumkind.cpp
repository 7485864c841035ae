/*
 * Turns a format badge into a medium by testing its text from top to bottom, then looks for that
 * medium's name among a release's media, answering undecided wherever the lack of a match proves
 * nothing.
 */
#include "records/mediumkind.h"

namespace velmora::mb {

MediumKind mediumKindOfBadge(const QString &badge)
{
    const QString text = badge.trimmed();
    if (text.isEmpty())
        return MediumNone;
    const auto is = [&text](const char *word) { return text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0; };
    const auto begins = [&text](const char *word) { return text.startsWith(QLatin1String(word), Qt::CaseInsensitive); };
    if (is("SACD"))
        return MediumSacd;
    // A prefix test, so badges such as DSD64 and DSD128 land here too.
    if (begins("DSD"))
        return MediumHiRes;
    if (begins("DVD"))
        return MediumDvd;
    if (begins("Blu"))
        return MediumBluRay;
    if (text.endsWith(QLatin1String("kHz"), Qt::CaseInsensitive)) {
        // "24/96 kHz" does not read as a number and counts as 0.
        const double rate = text.left(text.size() - 3).trimmed().toDouble();
        // The limit sits just above 48, so 44.1 kHz and 48 kHz count as CD and 96 kHz as high
        // resolution.
        return rate > 48.5 ? MediumHiRes : MediumCd;
    }
    if (is("CD"))
        return MediumCd;
    for (const char *format : {"FLAC", "MP3", "AAC", "WMA", "OGG"}) {
        if (is(format))
            return MediumFile;
    }
    return MediumNone;
}

MediumFit mediumFitOfNames(int kind, const QStringList &names)
{
    // Kinds without a needle, such as plain files and high resolution, can't be checked against
    // media names and stay undecided.
    const char *needle = nullptr;
    switch (kind) {
    case MediumCd: needle = "CD"; break;
    case MediumSacd: needle = "SACD"; break;
    case MediumDvd: needle = "DVD-Audio"; break;
    case MediumBluRay: needle = "Blu-ray"; break;
    default: return MediumUndecided;
    }
    for (const QString &name : names) {
        if (name.contains(QLatin1String(needle), Qt::CaseInsensitive))
            return MediumPresent;
    }
    // A CD rip is never told that the release lacks its medium: many releases list none.
    return kind == MediumCd ? MediumUndecided : MediumAbsent;
}

bool mediumMissing(int kind, const QStringList &names)
{
    // An empty list means the media are unknown, not absent. For a CD folder this is never true,
    // because its fit is never MediumAbsent.
    return !names.isEmpty() && mediumFitOfNames(kind, names) == MediumAbsent;
}

} // namespace velmora::mb
