// A folder's medium, told from the library's format badge, and whether a release's media fit it.
#pragma once
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace velmora::mb {

enum MediumKind : int {
    MediumNone = 0,
    MediumFile = 1,
    MediumCd = 2,
    MediumHiRes = 3,
    MediumSacd = 4,
    MediumDvd = 5,
    MediumBluRay = 6,
};

// Lower is better: callers compare fits as numbers.
enum MediumFit : int {
    MediumPresent = 0,
    MediumUndecided = 1,
    MediumAbsent = 2,
};

MediumKind mediumKindOfBadge(const QString &badge);
MediumFit mediumFitOfNames(int kind, const QStringList &names);
// The release's media are known and none is of the folder's kind.
bool mediumMissing(int kind, const QStringList &names);
// SACD, DVD and Blu-ray folders prefer the edition on their own medium.
inline bool isDiscMedium(int kind)
{
    return kind == MediumSacd || kind == MediumDvd || kind == MediumBluRay;
}

} // namespace velmora::mb
