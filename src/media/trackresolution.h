// Naming a track of the library the way a phone does (an album folder or a playlist, and a
// position), and the file that may then be opened for it. Anything that is not a track of the
// library is refused with a status, a wire word and a short text for the JSON error reply.
// GUI thread: the Library's connection is read here.
#pragma once
#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

class Library;

namespace velmora {

struct TrackLookup
{
    QVariantMap track; // the library's description of the track; empty on a refusal
    QString file;      // canonical path to open; set by resolveFile
    int status = 0;    // 0 found, else the HTTP status of the refusal
    QByteArray code;   // "bad-request", "not-found"
    QString message;

    bool found() const { return status == 0; }
};

namespace media {

// The query's "i" as a position: -1 when absent or not a plain decimal number, and a value past
// the 32-bit range kept past it (never wrapped), so that resolveTrack refuses it.
qint64 positionFromQuery(const QString &text);
// The same as a track index the endpoints accept: -1 unless it lies in 0 .. 2^31 - 1.
int indexFromQuery(const QString &text);

// Refuses, in this order: no library (500); a position below 0 or past 2^31 - 1, neither or both
// of dir and pl, a dir holding a ".." part, a NUL or a still-encoded slash (400); an album that is
// not in the library, a playlist not found by its exact name or empty, a position past the list
// (404).
TrackLookup resolveTrack(const Library *library, const QString &dir, const QString &pl, qint64 i);

// Sets `file` for a found lookup: the track's canonical path when it is a regular file (or the
// folder of a Blu-ray track) lying inside the album folder `dir`; a track named by playlist (dir
// empty) only when that canonical path is itself a track of an album of the library lying inside
// a music folder. Otherwise 404 "that file is gone".
TrackLookup resolveFile(const Library *library, const QString &dir, TrackLookup lookup);

} // namespace media
} // namespace velmora
