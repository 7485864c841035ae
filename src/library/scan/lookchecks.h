// What a look decides before and after it reads: which music folders it may read at all (drives
// and folders that no longer hold their music are left alone, nested and repeated folders are read
// once, the whole disk never), and which stored records must stay although the look did not read
// their folders.
#pragma once
#include "common/loc.h"

#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QStringList>
#include <QtCore/QVariant>
#include <QtSql/QSqlDatabase>

namespace velmora::scan {

// Plain-folder anchors under a music folder whose stored albums are all gone from their present
// place join `displaced`; answers those anchors' present folders, in anchor order. Drives (anchors
// with a UUID) are judged by their UUID elsewhere and never sampled here.
QStringList sampleFolderAnchors(QSqlDatabase &db, const QList<loc::Anchor> &anchors, const QStringList &rootKeys,
                                QSet<qint64> &displaced);

// Splits the music folders into the keys of those on a displaced anchor (each once, in order) and
// the paths that may be read. keys[i] is the folder's key, or empty to derive it from paths[i].
void splitRoots(const QStringList &paths, const QStringList &keys, const QSet<qint64> &displaced,
                QStringList *displacedRoots, QStringList *candidates);

// The folders to walk: cleaned, each once, none inside another; a folder that is the root of the
// whole disk goes to *wholeDisk instead. A path that does not exist stays on the list.
QStringList scanListOf(const QStringList &candidates, QStringList *wholeDisk);

// What the kept list is built from.
struct KeptInputs
{
    QStringList leftForNow;      // music folders the listener set aside in this look
    QStringList displacedRoots;  // keys
    QStringList unreadable;      // folders that exist but could not be listed
    QStringList scanList;        // the music folders walked
    QHash<QString, qint64> stored; // full album folder path -> stored stamp
    bool stopped = false;
};

// Folders (paths or keys) whose stored records the commit must leave as they are, each logged
// with its reason. A disc sub-folder that could not be opened keeps its whole album: what the look
// read of the album's other discs is dropped from `records` and `scanned`.
QStringList keptFolders(const KeptInputs &in, QVariantList &records, QHash<QString, qint64> &scanned);

// Whether the saved look changed what the library holds: a stamp differs from the stored one (a
// new folder counts as stored with -1), or a stored folder outside the kept folders was not seen.
bool lookChangedRecords(const QHash<QString, qint64> &scanned, const QHash<QString, qint64> &stored,
                        const QStringList &kept);

// Forgets every verdict of the librarian in one transaction on the look's connection; the
// listener's own edits and the sleeves stay. False (and rolled back) when any step was refused.
bool wipeForStartOver(QSqlDatabase &db);

} // namespace velmora::scan
