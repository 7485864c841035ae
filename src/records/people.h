// The matcher's records about people, genres, works and editions, and the text rules the works
// questions share.
#pragma once
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace velmora::mb {

// A photograph in the public media repository: its file name (the key of the picture), author and
// licence. All empty means no photograph; one is only answered with a licence.
struct Photo
{
    QString file;
    QString author;
    QString licence;

    bool isEmpty() const { return file.isEmpty() && author.isEmpty() && licence.isEmpty(); }
};

struct GenreShare
{
    QString name;
    int share = 0; // thousandths of the album
};

struct OtherAlbumGenre
{
    qint64 album = 0;
    QString name;
    int share = 0;
};

struct ReleaseArtist
{
    qint64 id = 0;
    QStringList names;
    int bornYear = 0;
};

// The bands of an artist and the members of it as a band, each as its main name then its others.
struct ArtistGroups
{
    QList<QStringList> bands;
    QList<QStringList> members;
};

// One person on a release, once, with one role.
struct Credit
{
    QString gid; // MBID text
    QString name;
    QString role;
    Photo photo;
    int libraryAlbums = 0; // the listener's albums that carry the person as album artist
};

struct EditionLabel
{
    QString name;
    QString catno; // as printed with that label
};

// One edition of an album as the record page and the librarian weigh it.
struct Edition
{
    bool found = false;
    QString date; // whole, not cut to the year
    QString barcode;
    QStringList catalogueKeys;
    int trackCount = 0;
    qint64 albumId = 0;
    QList<EditionLabel> labels;
    QStringList formats;
    QString country;
    int status = 0;
    QString disambiguation;
};

struct ParentWork
{
    qint64 parentId = 0;
    qint64 canonicalId = 0;
    int ordinal = 0;
    int children = 0; // the parent's number of parts
    QString title;
};

struct CompositionInfo
{
    qint64 id = 0;
    qint64 canonicalId = 0;
    int type = 0;
    QString title;
    QString catalogueNumber;
    QString composerName; // in Latin letters where the database holds such a name
    qint64 composerId = 0;
    QList<ParentWork> parents;
};

// One work of a composer as kept for matching titles to it.
struct WorkMatchKeys
{
    qint64 workId = 0;
    QSet<QString> catalogueNumbers;
    QSet<QString> titleWords;
    int movement = 0;
};

// The album database's composers by folded name and surname, and their works once asked.
struct ComposerLexicon
{
    QHash<QString, QList<qint64>> names; // folded name of two to four words
    QHash<QString, qint64> surnames;     // surnames of composers with more than 299 works
    QHash<qint64, int> worksCounts;
    QHash<qint64, QString> surnameOf;
    QHash<qint64, QList<WorkMatchKeys>> worksCache; // at most 300 composers
};

// A UTF-16 unit that is a letter above Latin Extended-B.
bool hasNonLatinLetter(const QString &text);
// "k 331", "bwv 1007", ... of a folded text.
QSet<QString> catalogueNumbers(const QString &foldedText);
// The movement a title names by a Roman numeral or a number after a colon: 1 to 40, or 0.
int movementNumber(const QString &title);

} // namespace velmora::mb
