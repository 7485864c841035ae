// The disc id of a CD kept as an image and a cue sheet, as the album database knows discs by.
#pragma once
#include <QtCore/QList>
#include <QtCore/QString>

namespace velmora::librarian {

// The disc id of a table of contents whose offsets and lead-out are counted in sectors from the
// start of the image (the 150-sector lead-in is added here). Empty unless 1 <= first <= last < 100,
// there is one offset per track and the last one lies below the lead-out.
QString discIdOfToc(int firstTrack, int lastTrack, const QList<qint64> &offsets, qint64 leadOut);

// The disc id computed from the folder's first cue sheet (by name), its audio files measured to
// the sample; empty when there is none or it does not describe the folder's music.
QString cueTableOfContents(const QString &folder);

} // namespace velmora::librarian
