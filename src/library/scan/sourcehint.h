// Where a record's music came from, as far as its folder tells: the medium and quality badge of the
// record page and version list (Hi-res 24/96, Vinyl 24/96, CD, SACD) and the one-line edition text.
#pragma once
#include <QtCore/QString>
#include <QtCore/QVariantMap>

namespace velmora::scan {

struct SourceHint
{
    int bits = 0;       // bits per sample of the folder's first audio file; 0 when unknown
    bool vinyl = false; // the folder holds a vinyl rip
    QString note;       // the folder name's bracketed remarks, joined with ", "
};

// The badge text from a record's format badge, its bits and whether it is a vinyl rip.
QString editionBadge(const QString &badge, int bits, bool vinyl);

// The edition line from the facts ("badge", "medium", "sound", "wayKind", "yearFits", "note") and a
// year.
QString editionFacts(const QVariantMap &facts, const QString &year);

// The hint of an album folder (absolute path) from its name, its parent's name and its first audio
// file.
SourceHint sourceHintFromTags(const QString &folder);

// The same, cached per folder while the folder's modification time stays; the folder stored or full.
SourceHint sourceHintFor(const QString &folder);

} // namespace velmora::scan
