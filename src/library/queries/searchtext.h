// The texts stored beside each album for searching: the track-title text and the test for a
// record whose tracks come from many artists. (The fold and the artist key: searchfold.h.)
#pragma once
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantList>

namespace velmora {

QString trackSearchText(const QVariantList &tracklist);
bool looksLikeCompilation(const QStringList &artists, const QString &albumArtist);

} // namespace velmora
