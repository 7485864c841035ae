// What the text search of the album database finds and how a find is judged against a folder:
// the hits, the probes cut from a folder's title and artist, the readings of a folder and the
// judgement of one hit.
#pragma once
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

namespace velmora::mb {

// One release found by a text probe.
struct SearchHit
{
    qint64 rowId = 0;
    QString artist;
    QString title;
    QString wordBag; // the album's folded track-title words when the word bag exists
    QString year;
    QString mbid;
    int trackCount = 0;
    bool hasArt = false;
    int status = 0; // 2 Promotion, 3 Bootleg, 4 Pseudo-Release, 5 Withdrawn, 6 Cancelled
    QString formats;

    bool isUnofficial() const { return status == 3 || status == 4; }
};

// The folded title, the folded artist, the longest two title words, the longest artist word and
// the first two title words, each kept once when longer than three characters.
QStringList probeTexts(const QString &title, const QString &artist);

// One way of reading a folder's title and artist.
struct FolderReading
{
    QString title;
    QString artist;
    QString foldedTitle;
    QString foldedArtist;
    QString pathText;     // folded artist, title and the whole folder path
    QString nearPathText; // folded artist, title, parent folder and folder
    QSet<QString> titleWords;
    QSet<QString> artistWords;
    bool noArtist = false;
};

// A reading filled from the texts as the Part of identification builds it.
FolderReading folderReading(const QString &title, const QString &artist, const QString &folderPath);

struct ScoredHit
{
    double score = 0;
    SearchHit hit;
    bool preferred = false;
};

// The integers in a text; four digits from 1900 to 2030 are a year and left out.
QSet<int> numbersIn(const QString &text);

// 2 the folder's release, 1 perhaps, 0 not; the reason in words. strongTitle is only ever set;
// outerPath is always assigned.
int scoreHit(const SearchHit &hit, const FolderReading &reading, int folderTrackCount, QString *reason,
             bool *strongTitle, bool *outerPath);

// What ranking needs to know of a hit's media: how its formats fit a folder's medium kind (lower is
// better) and over how many layers of one SACD its tracks are listed.
struct HitMedia
{
    std::function<int(int kind, const QString &formats)> fit;
    std::function<int(qint64 rowId, int trackCount, const QString &formats)> sacdLayers;
};

// The medium kind of an SACD folder.
inline constexpr int sacdMediumKind = 4;

// The first hit with the best medium fit, then the nearest track count, then official.
SearchHit bestHitOf(const QList<SearchHit> &hits, int folderTrackCount, int mediumKind, const HitMedia &media);

// Whether a goes before b among scored hits.
bool hitGoesBefore(const ScoredHit &a, const ScoredHit &b, const QString &folderTitle, int folderTrackCount,
                   int mediumKind, const HitMedia &media);

// Sorts scored hits with hitGoesBefore; ends within the list whatever the comparison answers.
void sortScoredHits(QList<ScoredHit> &hits, const QString &folderTitle, int folderTrackCount, int mediumKind,
                    const HitMedia &media);

} // namespace velmora::mb
