// Whether folders that the album database puts under one album really belong together: the same
// artist across case, accents, longer credits and scripts, and track lists that are not clearly
// different records. Pure functions, any thread.
#pragma once
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace velmora::family {

// The words longer than two characters, split at blanks.
QSet<QString> wordsOf(const QString &text);
// Equal, one inside the other, or a shared word.
bool namesOverlap(const QString &x, const QString &y);
bool artistsAgree(const QString &folderArtist, const QString &releaseArtist);
// Few shared titles, few tracks of matching length and a clearly different total length.
bool recordsDiffer(const QStringList &aTitles, const QList<int> &aSeconds, const QStringList &bTitles,
                   const QList<int> &bSeconds);

} // namespace velmora::family
