// After every saved look the scan thread gives albums without a sleeve the picture their own
// first music file holds, and marks each album it probed so the next look leaves it alone.
#pragma once
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QVariantMap>
#include <QtSql/QSqlDatabase>

class Library;

namespace velmora {

// Runs on the calling thread with its own connection; full clears every mark first. Answers the
// albums given a sleeve; *probed (when given) gets the albums reached. An album whose folder (as a
// full path) is in withoutPicture is taken as its first audio file holding no picture, unopened.
int extractEmbeddedCovers(Library *library, QSqlDatabase &db, bool full, int *probed,
                          const QSet<QString> *withoutPicture = nullptr);

// Music files the pass has opened for their pictures since the process started.
int embeddedPassFilesOpened();

// The developer self-test's look at what the pass would find, on the GUI connection; writes
// nothing to the database, and up to maxSamples pictures into sampleDir.
QVariantMap probeEmbeddedArt(int maxProbe, int maxSamples, const QString &sampleDir);

} // namespace velmora
