// Whether a record's name takes the album database's spelling: safe when the two are recognisably
// one name, otherwise only when the identification is surely right.
#pragma once
#include "records/lengthsindex.h"
#include "records/namefolding.h"

#include <QtCore/QString>

namespace velmora {

struct SpellingContext
{
    mb::ScriptSet scripts;       // the matcher's spelling scripts: the only non-Latin scripts a name may take
    bool partOfRelease = false;  // the folder holds one disc of a release of several
    bool strongEvidence = false; // the identification rests on evidence that names the release
};

// True when the identification's reason counts as strong evidence for the release. durations are
// the record's track lengths; the names are the record's and the release's.
bool spellingEvidence(const QString &reason, const mb::Durations &durations, const QString &folderArtist,
                      const QString &folderTitle, const QString &releaseArtist, const QString &releaseTitle);

// True when current is to be replaced by the database's name; albumName for the album's title or
// artist, false for a track title.
bool sameAsDatabaseSpelling(const QString &current, const QString &database, bool albumName,
                            const SpellingContext &context);

} // namespace velmora
