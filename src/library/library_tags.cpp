// The Library's side of writing corrections into the audio files: thin calls into tagwriter.
#include "library.h"

#include "common/loc.h"
#include "library/tags/tagwriter.h"

namespace {
// Hands the tag work to tagwriter together with what the Library knows: the open connection, the
// folder's key, its tracks and the music folders. Writing and reverting both check dbUsable first
// and return a message for the listener if it fails.
const QString guiConnection = QStringLiteral("velmora");
}

QVariantMap Library::fileWriteInfo(const QString &dir) const
{
    return velmora::tags::fileWriteInfo(tracksFor(dir));
}

QString Library::writeTagsToFiles(const QString &dir, const QStringList &busyPaths)
{
    if (!dbUsable())
        return tr("The library database is not open.");
    QSqlDatabase db = QSqlDatabase::database(guiConnection, false);
    bool filesVisited = false;
    const QString answer = velmora::tags::writeTagsToFiles(db, velmora::loc::key(dir), busyPaths, folders(), &filesVisited);
    // The shelves are announced whenever files were visited, whatever the answer says, since the
    // answer is text and is not examined here.
    if (filesVisited)
        Q_EMIT shelvesChanged();
    return answer;
}

QString Library::revertFileTags(const QString &dir, const QStringList &busyPaths)
{
    if (!dbUsable())
        return tr("The library database is not open.");
    QSqlDatabase db = QSqlDatabase::database(guiConnection, false);
    return velmora::tags::revertFileTags(db, velmora::loc::key(dir), tracksFor(dir), busyPaths, folders());
}
