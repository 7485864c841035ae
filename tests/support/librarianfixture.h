// A library with one music folder and the fixture album database, for tests of the librarian's
// steps: records are written straight into library.db, identified as a release of the fixture.
#pragma once
#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>
#include <QtCore/QVariant>

#include <memory>

class Library;

namespace velmora::mb {
class Matcher;
}

namespace velmora::test {

// One track of a record as the scanner stores it: a title and a "time" ("" leaves the key out).
struct FixtureTrack
{
    QString title;
    QString time;
};

// The track titles and lengths of the fixture's release 1, "Night Lanterns" by Mira Okafor.
inline const QStringList lanternTitles{"Lamplight", "Harbour Wall", "Slow Bells", "Paper Boats", "North Window",
                                       "Salt Road", "The Long Quay", "Tin Roof", "Evening Ferry", "Last Lantern"};
inline const QList<int> lanternSeconds{241, 198, 305, 222, 187, 264, 230, 201, 276, 318};

// Lengths as a tracklist's "time" ("m:ss").
QStringList clocks(const QList<int> &seconds);
// A record's tracks: each title with the time of the same position ("" past the end of times).
QList<FixtureTrack> tracksOf(const QStringList &titles, const QStringList &times);

class LibrarianRig
{
public:
    LibrarianRig();
    ~LibrarianRig();

    // Once per test program: writes the fixture album database (extra arguments go to the script).
    bool makeAlbumDatabase(const QStringList &extra = {});
    QString albumDatabasePath() const;
    // A new library for the next case: no records, the album database in use, search indexes ready.
    bool openLibrary();
    void closeLibrary();

    Library &library() { return *m_library; }
    mb::Matcher &matcher() { return *m_matcher; }

    // The stored form of a folder below the music folder ("@1/<name>") and its full path.
    static QString dir(const QString &name);
    QString fullPath(const QString &name) const;

    // Writes an album row (and its search rows) and, when mbid is not empty, its identity.
    qint64 addRecord(const QString &dir, const QString &title, const QString &artist,
                     const QList<FixtureTrack> &tracks, const QString &mbid, const QString &status = "MB_OK");

    // The first column of the first row as text: "<null>" for NULL, "<none>" without a row.
    static QString cell(const QString &sql, const QVariantList &binds = {});
    // Every row of a query, columns joined by "|".
    static QStringList rows(const QString &sql, const QVariantList &binds = {});
    // The titles of a record's stored tracklist.
    static QStringList trackTitles(const QString &dir);

private:
    QTemporaryDir m_mounts;
    QTemporaryDir m_dir;
    std::unique_ptr<Library> m_library;
    std::unique_ptr<mb::Matcher> m_matcher;
};

} // namespace velmora::test
