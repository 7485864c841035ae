// The Library's side of the listener's track corrections and the record look-ups: thin calls
// into corrections on the GUI thread's connection.
#include "library.h"

#include "corrections.h"
#include "library/schema/dbutil.h"
#include "uiholdtimer.h"

namespace {
const QString guiConnection = QStringLiteral("velmora");
}

QString Library::setTrackTitle(const QString &dir, int index, const QString &title)
{
    if (index < 0)
        return tr("Invalid track.");
    if (!dbUsable())
        return tr("The library database is not open.");
    QSqlDatabase db = QSqlDatabase::database(guiConnection, false);
    bool saved = false;
    const QString answer = velmora::corrections::setTrackTitle(db, dir, index, title,
                                                               m_ftsAvailable && velmora::albumSearchReady(), &saved);
    if (saved)
        Q_EMIT shelvesChanged();
    return answer;
}

QString Library::setTrackArtist(const QString &dir, int index, const QString &artist)
{
    if (index < 0)
        return tr("Invalid track.");
    if (!dbUsable())
        return tr("The library database is not open.");
    QSqlDatabase db = QSqlDatabase::database(guiConnection, false);
    bool saved = false;
    const QString answer = velmora::corrections::setTrackArtist(db, dir, index, artist, &saved);
    if (saved)
        Q_EMIT shelvesChanged();
    return answer;
}

QVariantMap Library::albumByDir(const QString &dir) const
{
    velmora::UiHoldTimer hold("albumByDir");
    if (!dbUsable())
        return {};
    QSqlDatabase db = QSqlDatabase::database(guiConnection, false);
    return velmora::corrections::albumByDir(db, dir);
}

QVariantList Library::albumsUnder(const QString &dir) const
{
    velmora::UiHoldTimer hold("albumsUnder");
    if (!dbUsable())
        return {};
    QSqlDatabase db = QSqlDatabase::database(guiConnection, false);
    return velmora::corrections::albumsUnder(db, dir);
}

QVariantMap Library::notAllHereWhys(const QString &dir) const
{
    velmora::UiHoldTimer hold("notAllHereWhys");
    if (!dbUsable())
        return {};
    QSqlDatabase db = QSqlDatabase::database(guiConnection, false);
    return velmora::corrections::notAllHereWhys(db, dir);
}
