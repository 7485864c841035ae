// A library over one music folder in a temporary place, with the scan's own connection to it, for
// tests that hand finished looks to the scan commit. The test's mount table has one root file
// system without a UUID, so anchors stand for plain folders.
#pragma once
#include "library/library.h"
#include "library/commit/scancommit.h"

#include <QtCore/QTemporaryDir>
#include <QtCore/QVariant>
#include <QtSql/QSqlDatabase>

#include <memory>

namespace velmora::test {

// A test's own library home in folder: a mount table of one root file system, no library
// database, settings, anchors or search flags left from before. False when it cannot be written.
bool freshLibraryHome(const QString &folder);

class LookFixture
{
public:
    // Removes any library of an earlier test first; the music folder is "<temp>/Music".
    LookFixture();
    ~LookFixture();
    LookFixture(const LookFixture &) = delete;
    LookFixture &operator=(const LookFixture &) = delete;

    bool isValid() const { return m_valid; }
    Library &library() { return *m_library; }
    QSqlDatabase &db() { return m_db; }
    // The music folder, and a place below it; a key of a place below it.
    QString root() const { return m_root; }
    QString path(const QString &relative) const { return m_root + QLatin1Char('/') + relative; }
    QString rootKey() const;
    QString key(const QString &relative) const { return rootKey() + QLatin1Char('/') + relative; }
    // A folder outside the music folder (under no anchor).
    QString outside(const QString &relative) const { return m_temp.path() + QStringLiteral("/Elsewhere/") + relative; }

    // A scan record of the album folder below the music folder, with one track per time text,
    // titled "Track 1", "Track 2", ...
    QVariantMap record(const QString &relative, const QString &title, const QString &artist,
                       const QStringList &times = {QStringLiteral("3:00"), QStringLiteral("4:00")},
                       const QString &genre = QString()) const;
    // The look as the library stands now: stored stamps and ids read from albums.
    ScanLook storedLook(bool full = false);
    // Adds a record to a look with its folder's stamp.
    static void add(ScanLook &look, const QVariantMap &record, qint64 stamp);
    // Hands the look to the library's commit on the scan connection.
    bool commit(const ScanLook &look);
    // The library closed and made again on the same file, as at the program's next start.
    void reopen();

    // The first column of the first row, or an invalid value.
    QVariant value(const QString &sql, const QVariantList &binds = {});
    // Runs a statement; false when it failed.
    bool run(const QString &sql, const QVariantList &binds = {});
    // Every row of every table of the library, each table's rows sorted, for before/after comparisons.
    QStringList dump();

private:
    QTemporaryDir m_temp;
    QString m_root;
    std::unique_ptr<Library> m_library;
    QSqlDatabase m_db;
    bool m_valid = false;
};

} // namespace velmora::test
