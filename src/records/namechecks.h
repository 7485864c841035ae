// The yes-or-no checks that ask whether names and track titles speak against a candidate release:
// unrelated or contradicting names, a match by lengths the names contradict, one name in two
// scripts, and how far a folder's track words agree with a release's track titles.
#pragma once
#include "records/namefolding.h"
#include "records/significantwords.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

namespace velmora::mb {

// How a folder's track words agree with a release's titles.
enum TrackWordAgreement : int {
    WordsDisagree = 0,
    WordsUndecided = 1,
    WordsAgree = 2,
};

// b has a significant word a lacks, and a has one that neither b nor c has.
bool wordsConflict(const QString &a, const QString &b, const QString &c);
// Two names that have nothing to do with each other.
bool namesUnrelated(const QString &a, const QString &b);
// A folder's artist and title contradict a candidate's artist and title, also once romanised.
bool namesContradict(const QString &folderArtist, const QString &folderTitle,
                     const QString &matchArtist, const QString &matchTitle);
// The reason is a loose match by track lengths and the names contradict it.
bool parseSameLengthsReason(const QString &reason, const QString &folderArtist, const QString &folderTitle,
                            const QString &matchArtist, const QString &matchTitle);
// The same name, possibly one in Latin letters and one in Greek or Cyrillic; a loses a year prefix.
bool sameNameAcrossScripts(const QString &a, const QString &b, const ScriptSet &scripts);
// "gr", "lat", "mix", or "?" when the words hold too few letters to say.
QString alphabetOfWords(const WordSet &words);
// The folder's words against titles joined by " | " (or an album's word bag); share gets the part
// of the smaller set found in the other, -1 when none was computed.
int trackWordsAgreement(const WordSet &folderWords, const QString &titles, double *share = nullptr);
int trackNamesAgreement(const QStringList &folderTrackNames, const QString &titles, double *share = nullptr);

} // namespace velmora::mb
