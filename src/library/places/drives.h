// Anchors against the mount table: where each anchor's drive is now, which anchors are displaced,
// and following a drive to its new place.
#pragma once
#include "common/loc.h"

#include <QtCore/QStringList>
#include <QtSql/QSqlDatabase>

namespace velmora::loc {

struct AnchorPlace
{
    enum State { Here, Moved, Twice, Absent };
    qint64 id = 0;
    State state = Absent;
    QString where;             // for Moved: the one place where the folder is found now
    bool foreignDrive = false; // another drive with its own mount point covers the anchor's place
};

QList<AnchorPlace> locateAnchors(const QList<Anchor> &anchors, const QList<platform::Mount> &mounts);
QSet<qint64> displacedAnchors(const QList<Anchor> &anchors, const QList<platform::Mount> &mounts);

} // namespace velmora::loc

namespace velmora::libint {

struct DriveMove
{
    qint64 id = 0;
    QString from;
    QString to;
};

// Anchors learn their drives and follow them; answers the notes for the listener.
QStringList followDrives(QSqlDatabase &db);
QStringList followDrivesWith(QSqlDatabase &db, const QList<platform::Mount> &mounts);
QString driveName(const QString &path);

} // namespace velmora::libint
