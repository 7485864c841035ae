// The share store as a guest download sees it through the media server's hooks: tables the test
// fills (guests by token, shares' folders and keys, nodes, album tracks, allowances), and what the
// hooks were told (transfer notes) and where they ran.
#pragma once
#include "media/guesthooks.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QMutex>
#include <QtCore/QSemaphore>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace velmora::media {
class MediaServer;
}

namespace velmora::test {

// A node's file is answered only when it lies under its share's folder, a real path is inside a
// share under that folder and inside an album beside the album's first track; what is left
// today is the allowance less the bytes noted. The hooks run on the guest thread; the test
// changes the tables on the GUI thread.
class GuestStoreFake
{
public:
    struct Guest
    {
        QString share;
        QString device;
    };

    mutable QMutex mutex; // guards everything below
    QHash<QString, Guest> guestOfToken;
    QHash<QString, QString> rootOfShare;
    QHash<QString, QByteArray> keyOfShare;
    QHash<QString, QString> pathOfNode;          // node id -> file, in any share
    QHash<QString, QStringList> tracksOfAlbum;   // album token -> files
    QHash<QString, qint64> shareAllowance;       // before the notes; absent: plenty
    QHash<QString, qint64> guestAllowance;       // by device key; absent: plenty
    QHash<QString, qint64> fetchedOfShare;
    QHash<QString, qint64> fetchedOfGuest;
    struct Note
    {
        QString share, device, item;
        qint64 bytes;
    };
    QList<Note> notes;
    int calls = 0;      // hook calls, and those made on the GUI thread
    int callsOnGui = 0;
    int threadEnds = 0;
    qsizetype notesAtThreadEnd = -1;
    QString slowNode; // its look-up waits for release
    QSemaphore entered;
    QSemaphore release;

    // Installs the session look-ups and the store's hooks on the media server.
    void install(media::MediaServer &media);

private:
    void count();
};

} // namespace velmora::test
