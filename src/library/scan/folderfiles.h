// What one album folder holds, in the orders the whole program relies on: which ISO is the
// folder's image and which file is its first decide what is read.
#pragma once
#include "common/platform.h"

#include <QtCore/QFileInfoList>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace velmora::scan {

// The folder's regular files (links followed) in name order (file name, case counting), names
// beginning with "." left out.
QFileInfoList regularFilesIn(const QString &folder);
// The same, with the names of the folder's own visible folders (listing order) into subfolders.
QFileInfoList regularFilesIn(const QString &folder, QStringList *subfolders);

// The first ISO image of the folder in listing order (file name, case counting); empty when none
// or while the folder's drive is absent. The folder in stored form (a location key or a path).
QString isoImageIn(const QString &storedFolder);

// Every cue sheet of the folder (full path) in listing order.
QStringList cueSheetsIn(const QString &folder);

// The folder's files (full path) in natural order: numbers as numbers, case ignored, exact code
// units breaking ties. Names beginning with "." are left out.
QFileInfoList filesInNaturalOrder(const QString &folder);
QFileInfoList filesInNaturalOrder(const QString &folder, QStringList *subfolders);
// The same from the folder's listing made already (platform::listFolder).
QFileInfoList filesInNaturalOrder(const QString &folder, const QList<platform::FolderEntry> &entries,
                                  QStringList *subfolders);

// The first audio file in natural order (never an ISO image); empty when none or while the
// folder's drive is absent. The folder in stored form.
QString firstAudioFileIn(const QString &storedFolder);

// The same two answers from a listing already made (filesInNaturalOrder), so that reading a
// folder lists it once.
QString firstAudioFileOf(const QFileInfoList &naturalOrder);
QStringList cueSheetsOf(const QFileInfoList &files);

// Natural order of two file names, as filesInNaturalOrder sorts them.
bool naturalLess(const QString &a, const QString &b);

} // namespace velmora::scan
