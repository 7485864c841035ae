// Two small readings that a record's change of edition shares between the album details and the
// librarian: the covers folder as a URL, and how far apart two lists of track lengths lie.
#pragma once
#include <QtCore/QList>
#include <QtCore/QString>

namespace velmora {

// The largest gap in seconds between two lists of track lengths; -1 when they differ in length,
// are empty or hold a length that is not above 0.
int worstLengthGap(const QList<int> &a, const QList<int> &b);

// The covers folder as a "file:" URL with a trailing slash.
QString coversFolderUrlText();

} // namespace velmora
