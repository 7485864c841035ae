// The records folder that holds the album databases, each file's mark, the "current" pointer, and
// the question every reader asks first: which file is the album database in use. Only what reading
// needs is here; writing new databases into the folder comes with their download.
#pragma once
#include "records/albumdbopen.h"

#include <QtCore/QString>

namespace velmora::mb {

// Must be called once at start, before anything asks for the album database.
void setDataDir(const QString &folder);
// The data folder; asking before setDataDir stops the program (a programming error).
QString dataDir();

QString recordsDir();
QString currentPointerPath();
QString oldDatabasePath();
// The mark beside a database file: "x.db" -> "x.ok"; other names get ".ok" appended.
QString okMarkPath(const QString &databasePath);
// "^records-([0-9a-f]{12})-v([0-9]{1,5})\.db$": capture 1 the epoch, 2 the version.
const char *recordsFileNamePattern();
bool isValidDataVersion(qint64 version);
// Exactly twelve lower-case hexadecimal digits.
bool isEpochText(const QString &text);

// The identity stamps a file's own meta table states.
struct DatabaseStamps
{
    bool ok = false;
    int schema = 0;
    QString distill;
    QString idEpoch;
    QString fold;
    qint64 dataVersion = 0;
};
DatabaseStamps readDatabaseStamps(const QString &path, bool immutable = false);
bool stampsUsable(const DatabaseStamps &stamps);

// What the download wrote beside a complete database.
struct OkMark
{
    bool valid = false;
    int schema = 0;
    QString distill;
    qint64 dataVersion = 0;
    QString idEpoch;
    QString fold;
    QString plainSha256;
    bool adopted = false;
    bool checked = false;
};
bool readOkMark(const QString &databasePath, OkMark *mark = nullptr);
// A database adopted from an older program that has not passed its quick check yet: nothing may be
// built in it. Reads only; false when there is no readable mark.
bool isAwaitingCheck(const QString &databasePath);
bool isUsableDatabase(const QString &databasePath, OkMark *mark = nullptr);
// The pointer's file if usable, else the best usable records file, else the old file; empty if none.
QString findCurrentDatabase();

} // namespace velmora::mb
