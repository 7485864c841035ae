// One member of a record's family while its versions answer is built, and the verdict of each
// member against the first one.
#pragma once
#include "library/scan/discalbums.h"

#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>

namespace velmora {

// One sound of a record: label, index on the disc (-1 for a placeholder), key and format.
using Way = scan::BadgePart;

struct VersionRow
{
    QString dir;
    QString badge;
    QString title;
    QString soundFp; // empty unless taken at the folder's current mtime
    QList<int> seconds;
    int trackCount = 0;
    int partFirst = -1;
    int partLast = -1;
    int partOf = 0;
    int wayCount = 1;
    QString boxMbid; // the record's release when it is one CD of the box the family key names
    int boxCd = 0;
    bool face = false;
    bool starred = false;
    QString starredWay;
    bool playable = true;
    QStringList alsoAt; // identical copies folded into this row
    QVariantMap edition;
    QJsonObject firstTrack;
    QList<Way> ways;
    QString wayKind; // "sacd", "bd", "dvda" or empty
    QString wayDisc;
    int wayRecord = 0;
};

struct Comparison
{
    QVariantMap rel; // "kind", "label", "detail"; empty without a verdict
    QString hint;
};

// How row r relates to a, the first row of the list, judged by track lengths alone.
// r being a itself (the same object) gives the reference verdict.
Comparison compareWithReference(const VersionRow &r, const VersionRow &a);

} // namespace velmora
