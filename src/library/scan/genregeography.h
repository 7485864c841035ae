// The regional genre map that puts genre texts on shelves of the wall, read once from
// ":/genres/genres.json": fine shelves of regions of the world, used while their region is open,
// and coarse shelves that hold everywhere.
#pragma once
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QMutex>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>

struct GenreShelf
{
    QString name;      // as the wall shows it ("Soul / R&B", "Έντεχνο")
    QStringList words; // normalised; a coarse word ending in "*" is a stem
};

struct GenreRegion
{
    QString key; // "GR", "TR", ...
    QString name;
    QSet<QString> countries; // upper case
    QSet<QString> languages; // lower case
    QList<GenreShelf> shelves; // by name
};

class GenreGeography
{
public:
    // Loads the map; without the resource (or with a broken one) the map stays empty.
    GenreGeography();
    // Loads the map from the given bytes (the resource's, or a test's); null bytes: no file.
    explicit GenreGeography(const QByteArray *bytes);

    QList<GenreRegion> regions;  // by key
    QList<GenreShelf> coarse;    // in file order, which decides ties
    int regionMinAlbums = 10;
    QString mapv;                // first 12 hex digits of the SHA-1 of the file; empty without one
    QSet<QString> strictSkip;
    QHash<QString, QString> nationality; // normalised word (stems keep "*") -> region key

    // The regions open now; replaced whole by the library while lookups may run on other threads.
    QSet<QString> openKeys() const;
    void setOpenKeys(const QSet<QString> &keys);

    // Decomposed, lower case, marks dropped, final sigma as sigma, punctuation and symbols as
    // blanks, white space simplified.
    static QString normalise(const QString &text);

    // The lenient lookup for texts meant as genres: a regional name as the whole text ("World"
    // while its region is closed), a coarse name as the whole text, else a coarse word inside it.
    static QString coarseShelfFor(const GenreGeography &map, const QString &genre);

    // The strict lookup for texts not meant as genres (titles, folder names, tallies): whole
    // regional words of four letters or more, then whole coarse words that are no stem, no short
    // word, not held back by strictSkip and no nationality of an open region.
    static QString shelfFor(const GenreGeography &map, const QString &text);
    // A nationality word that maps to an open region; never while no region is open.
    bool isOpenNationality(const QString &word) const;

    // The coarse shelf when there is one, else the text in title case (words split at blanks,
    // lower-cased, first letter upper-cased, joined by single blanks); empty for a blank text.
    static QString shelfOrSelf(const GenreGeography &map, const QString &genre);

    // The regions this system opens by its territory and user-interface languages; openKeys is
    // neither read nor written.
    QSet<QString> openRegions() const;
    // The same for a given territory code and language tags (as the platform reports them).
    QSet<QString> openRegionsFor(const QString &territory, const QStringList &uiLanguages) const;
    // Every normalised shelf name and word of the map, stems without their "*".
    QSet<QString> knownNames() const;
    // The key of the first region with a shelf holding this normalised name, open or not.
    QString regionOfName(const QString &normalised) const;

private:
    void load(const QByteArray &bytes);
    // Indexes of the lists above, made once they are read: a lookup would otherwise go through
    // every word of every region.
    void index();

    struct ShelfAt
    {
        int region = -1;
        int shelf = -1;
    };
    // Made in the constructor and only read after, from any thread.
    QHash<QString, ShelfAt> m_regionWords; // a regional word -> the first shelf holding it
    QHash<QString, int> m_coarseWords;     // a coarse word that is no stem -> the first shelf holding it
    struct CoarseWord
    {
        int shelf = -1;
        QString text; // a stem without its "*"
        bool stem = false;
    };
    QList<CoarseWord> m_coarseInOrder; // every coarse word, in the shelves' order

    mutable QMutex m_openMutex;
    QSet<QString> m_openKeys; // guarded by m_openMutex
};

// Counts records by the regions their genre texts belong to; a record counts once per region.
struct RegionTally
{
    const GenreGeography *geography = nullptr; // not owned
    QHash<QString, int> counts;                // region key -> records

    void addRecord(const QStringList &genres);
    // Regions counted at least min times; below 0, the map's regionMinAlbums.
    QSet<QString> regionsWithAtLeast(int min) const;
};

// The process-wide map, built once on first use (thread-safe).
GenreGeography *genreGeography();
