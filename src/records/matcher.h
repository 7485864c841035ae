// The reader of the album database. Every thread that asks it anything makes its own Matcher from
// the file's path: the connection is read-only, named after the object and used by that thread
// alone. A file of another schema is refused, and a closed Matcher answers every question empty.
#pragma once
#include "records/derivedindexes.h"
#include "records/lengthsindex.h"
#include "records/match.h"
#include "records/people.h"
#include "records/mediumkind.h"
#include "records/namefolding.h"
#include "records/textsearch.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QHash>
#include <QtCore/QPair>
#include <QtCore/QSet>
#include <QtCore/QVariant>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <initializer_list>
#include <memory>

class QSqlDatabase;
class QSqlQuery;

namespace velmora::mb {

// The schema of album database this build reads.
inline constexpr int readableSchema = 11;

// The memory map for a file of fileSize bytes under a memory budget: the whole file when it fits in
// an eighth of the budget, else that eighth, never below 64 MiB.
qint64 mmapSizeFor(qint64 fileSize, qint64 memoryBudget);

// The first table or column identification needs that the open file lacks, as SQLite would name
// it ("no such table: release"); empty when all are there.
QString missingStructure(const QSqlDatabase &db);

// Writes a chosen search hit into an answer; the answer's other fields keep their values.
void matchFromHit(Match &result, const SearchHit &hit, int certainty, const QString &reason);

class Matcher
{
public:
    explicit Matcher(const QString &path);
    ~Matcher();
    Matcher(const Matcher &) = delete;
    Matcher &operator=(const Matcher &) = delete;

    bool isOpen() const;
    QString openError() const;
    QString path() const;
    QString connectionName() const;
    // The album table carries the word bag's tracks column.
    bool hasWordBag() const;
    bool boxIndexWanted() const;
    bool lengthsIndexWanted() const;
    // The meta stamps of the open file in one line; empty when closed.
    QString identity() const;
    // How many questions failed on this thread so far; a change between two readings means an
    // answer in between may be empty for want of reading, not of data.
    int failedQuestions() const;
    // The first error of a question on this thread, since its newest Matcher was made, that said
    // the file is damaged; empty while none.
    // A page that cannot be read makes its question answer nothing, which would look like a record
    // the album database does not know.
    QString damageSeen() const;

    // Release and album lookups; each answers the empty value when nothing is found, the key is
    // empty, the matcher is closed or the question cannot be asked.
    Match releaseByMbid(const QString &mbid) const;
    Match findRelease(const QString &mbid) const;
    Match releaseByDiscId(const QString &discId) const;
    TrackList trackList(const QString &mbid) const;
    TrackList sameTracksEditions(const QString &mbid, int trackCount) const;
    QString siblingWithArt(const QString &mbid, int trackCount) const;
    QStringList editionsOfAlbum(qint64 albumId) const;
    QPair<QString, QString> albumName(qint64 albumId) const; // (title, artist)
    qint64 releaseAlbum(const QString &mbid) const;
    QString releaseArtist(const QString &mbid) const;
    bool releaseAlbumTypes(const QString &mbid) const; // the release's album is a soundtrack
    bool hasAlbumTypes() const;
    qint64 boxPartAlbum(const QString &mbid, int medium) const;
    QList<qint64> compositionsOfRelease(const QString &mbid) const;

    // States of the derived indexes, read from their stamps; Absent when closed.
    IndexState boxIndexState() const;
    IndexState lengthsIndexState() const;
    IndexState searchIndexState() const;
    // Also refreshes whether the album table carries the word bag's column.
    IndexState wordBagState();
    // Whether the index of romanised non-Latin names needs no rebuild; true when closed.
    bool nonLatinIndexCurrent() const;
    // Whether this SQLite offers FTS5's trigram tokenizer; probed once per process.
    bool hasTrigram() const;

    // People, genres, works, credits, editions and the lookup indexes they lean on.
    int lookupIndexesReady(QString *error = nullptr) const;
    bool buildLookupIndexes(QString *error = nullptr);
    Photo artistPhotosByName(const QString &name) const;
    Photo artistPhotoById(const QByteArray &artistGid) const;
    Photo photoCredit(const QString &file) const;
    QByteArray mainArtistOfReleases(const QStringList &releases) const;
    bool hasPhotos() const;
    QPair<QString, QString> artistLife(const QString &name) const; // (begin, end)
    int artistBornYear(const QString &name) const;
    int artistFirstYear(const QString &name) const;
    QSet<qint64> artistIdsOfRelease(const QString &mbid) const;
    QList<ReleaseArtist> artistOfRelease(const QString &mbid) const;
    QList<ArtistGroups> artistNamesAndBands(const QString &name) const;
    QStringList genreNames() const;
    QList<GenreShare> releaseGenres(const QString &mbid) const;
    QList<OtherAlbumGenre> artistOtherGenres(const QString &mbid) const;
    bool hasGenres() const;
    QHash<qint64, QStringList> namesOfArtistIds(const QSet<qint64> &ids) const;
    QHash<qint64, QString> latinComposerNames(const QSet<qint64> &ids) const;
    const ComposerLexicon &composerLexicon() const;
    QList<qint64> composersInTitle(const QString &text, bool *fullName = nullptr) const;
    QHash<qint64, CompositionInfo> compositionInfo(const QList<qint64> &ids) const;
    qint64 composerWorks(qint64 composerId, const QString &title, const QString &movementText = {}) const;
    // counts: the listener's albums per folded album artist; may be empty.
    QList<Credit> credits(const QString &mbid, const QHash<QString, int> &libraryAlbums = {}) const;
    Edition editionByMbid(const QString &mbid) const;
    // Media and formats, the exact codes, and identification by lengths and by box shape.
    QStringList formatNames(const QString &formats) const;
    MediumFit mediumFit(int kind, const QString &formats) const;
    int sacdLayerCount(qint64 releaseId, int trackCount, const QString &formats) const;
    Match identifyByBarcode(const QString &barcode, int folderTracks, const QString &folderArtist, int kind) const;
    Match identifyByCatalogueNumber(const QString &catalogueNumber, int folderTracks, const QString &folderArtist,
                                    int kind) const;
    // Builds answer true once the index is complete; keepGoing is asked after each committed batch.
    bool buildLengthsIndex(const std::function<bool()> &keepGoing = {},
                           const std::function<void(qint64, qint64)> &progress = {}, QString *error = nullptr);
    bool repairLengthsIndex(const QList<qint64> &releaseIds);
    QList<qint64> releasesByLengths(const Durations &durations, int tolerance, int limit) const;
    Match identifyByDurations(const Durations &durations, int tolerance, int kind) const;
    bool buildBoxSetIndex(const std::function<bool()> &keepGoing = {},
                          const std::function<void(qint64, qint64)> &progress = {}, QString *error = nullptr);
    bool repairBoxSetIndex(const QList<qint64> &trackListIds);
    Match identifyByBoxShape(const Durations &durations, const QString &naming) const;
    // Text readings of a folder, the search indexes, the word bag and the text search.
    // The folder's track names as its files, cue sheets and disc folders spell them, in play order.
    static QStringList folderTrackNames(const QString &folderPath);
    // At most seven (title, artist) guesses from the tags and the folder's path, no two alike.
    static QList<QPair<QString, QString>> titleArtistGuesses(const QString &folderPath, const QString &titleTag,
                                                             const QString &artistTag);
    // Builds, or resumes, the search index of every release's artist and title.
    bool buildSearchIndex(const std::function<bool()> &keepGoing = {},
                          const std::function<void(qint64, qint64)> &progress = {}, QString *error = nullptr);
    // Rewrites the index of romanised Greek and Cyrillic names when it is not current.
    bool buildNonLatinIndex(const std::function<bool()> &keepGoing = {}, QString *error = nullptr);
    // Builds, or resumes, every album's bag of track-title words.
    bool buildWordBag(const std::function<bool()> &keepGoing = {},
                      const std::function<void(qint64, qint64)> &progress = {}, QString *error = nullptr);
    // Releases found by the probes in the index named table ("ftx" or "ftg"), each once, in the order
    // found; trackCount above 0 keeps only releases of that many tracks. complete, when given, gets a
    // byte per probe: 1 when it found fewer rows than limit.
    QList<SearchHit> searchProbes(const QString &table, const QStringList &probes, int limit, int trackCount = 0,
                                  QByteArray *complete = nullptr) const;
    // The same, asking enough (the hits so far) after each probe: once it says yes, the probes left
    // are not asked and their completeness bytes stay 0.
    QList<SearchHit> searchProbesUntil(const QString &table, const QStringList &probes, int limit, int trackCount,
                                       QByteArray *complete, const std::function<bool(const QList<SearchHit> &)> &enough) const;
    // Albums whose releases the text finds, in the order found.
    QList<qint64> albumsBySearch(const QString &text, int maximum) const;

    // Identifying a folder, how well one edition fits it, and the scripts whose Latin spellings
    // identification tries.
    Match identify(const QString &folderPath, const QString &title, const QString &artist, int trackCount,
                   const QString &barcode, const QString &catalogueNumber, const QString &discId,
                   const Durations &durations, int mediumKind) const;
    EditionFit editionFit(const QString &mbid, const QString &folderPath, int folderTrackCount,
                          const Durations &durations, int mediumKind) const;
    SearchHit bestHit(const QList<SearchHit> &hits, int folderTrackCount, int mediumKind) const;
    bool hitBefore(const ScoredHit &a, const ScoredHit &b, const QString &folderTitle, int folderTrackCount,
                   int mediumKind) const;
    // Keeps only Greek and Cyrillic.
    void setSpellingScripts(const ScriptSet &scripts);
    ScriptSet spellingScripts() const;
    // Releases whose artist or title gets a romanised key; -1 when closed or the question fails.
    int romanisedReleaseCount(QString *digest = nullptr) const;
    // (track titles, the album's word bag) of a sample of albums.
    QList<QPair<QStringList, QString>> sampleWordBags(int limit) const;

private:
    QSqlDatabase database() const;
    IndexState stampedState(const char *stampTable) const;
    Match releaseRow(const QString &statement, const char *label, const QVariant &key) const;
    // A question asked again and again (an album's editions, one by one): prepared once per
    // Matcher, bound by position and run; null when it does not prepare or run. The caller finishes
    // it (AskedAgain) so that no read stays open between questions.
    QSqlQuery *askAgain(const QString &statement, const char *label, std::initializer_list<QVariant> values) const;
    // The same statement prepared once per Matcher, for the caller to bind and run; null when it
    // does not prepare. The caller finishes it before the next question.
    QSqlQuery *prepared(const QString &statement, const char *label) const;

    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace velmora::mb
