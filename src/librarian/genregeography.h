// The regional genre map that puts genre texts on shelves of the wall.
//
// Only the lookups the scanner needs stand here so far. The map itself (":/genres/genres.json",
// its regions and coarse shelves) is not loaded yet: the object behaves as it does when that
// resource is missing, so no genre finds a coarse shelf and every genre is its own shelf.
#pragma once
#include <QtCore/QString>

class GenreGeography
{
public:
    // The first 12 hex digits of the SHA-1 of the map file; empty while no map is loaded.
    QString mapv;

    // The coarse shelf the map gives a genre text; empty when none.
    static QString coarseShelfFor(const GenreGeography &map, const QString &genre);

    // The coarse shelf when there is one, else the text in title case (words split at spaces,
    // lower-cased, first letter upper-cased, joined by single spaces); empty for a blank text.
    static QString shelfOrSelf(const GenreGeography &map, const QString &genre);
};

// The process-wide map, built once on first use (thread-safe) and only read afterwards.
const GenreGeography *genreGeography();
