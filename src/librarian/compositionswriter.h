// The one writer of the works the tracks of an album perform: the steps that find them (from the
// album database or from file and folder names) hand it a batch, and it replaces each admitted
// album's rows and the summaries of the composers they credit, in one transaction.
#pragma once
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtSql/QSqlDatabase>

#include <functional>

namespace velmora {

struct WorkTrack
{
    int idx = 0; // position in the album's track list
    qint64 composition = 0;
    qint64 canon = 0;
    qint64 grp = 0;
    QString composer; // artist key; empty for none
};

struct AlbumWork
{
    qint64 composition = 0;
    qint64 canon = 0;
    QString title;
    QString catno;
    QString composer; // artist key
    QString composer_name;
    int nparts_here = 0;
    int nparts_all = 0;
    int first_idx = 0;
    int last_idx = 0;
    bool own = false;
    bool classical = false;
};

struct AlbumWorks
{
    qint64 album = 0; // albums.id
    QString perf;     // the performance key
    QList<WorkTrack> tracks;
    QList<AlbumWork> works;
};

// The caller's word on the album at an index of the batch: negative abandons the batch, 0 passes
// the album over, positive lets the writer replace its rows. It runs inside the writer's
// transaction and may write there.
using AdmitAlbum = std::function<int(int index)>;

// True when the whole batch and the composer summaries were committed; false leaves nothing of
// the batch behind, the caller's own writes inside it included. label: the calling step's name.
bool writeCompositions(QSqlDatabase &db, const QList<AlbumWorks> &batch, const QString &source, const char *label,
                       const AdmitAlbum &admit);

// The guessing step's word on one album: marks it looked at under the stamp while it is still as
// it was picked (status, folder, track list). 1 marked, 0 changed since (passed over), -1 failed.
int markGuessSeen(QSqlDatabase &db, const QString &stamp, const QString &dir, const QVariant &status, qint64 album,
                  const QString &tracklist);

} // namespace velmora
