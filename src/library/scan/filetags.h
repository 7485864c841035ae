// The album-level tags of one audio file, read through TagLib and repaired, as the scanner and the
// tag writing's backup see them.
#pragma once
#include <QtCore/QString>

namespace velmora::scan {

struct FileTags
{
    QString artist;      // the album artist when the file has one, else the track artist
    QString album;
    QString genre;
    QString title;
    QString trackArtist; // the artist tag as read
    QString albumArtist; // first value of ALBUMARTIST; empty when absent
    int sampleRate = 0;  // Hz; 0 when the file gives none
    bool alac = false;   // an MP4 file whose audio is ALAC

    // Never fails: a file TagLib cannot open leaves every field empty.
    static FileTags read(const QString &path);
};

// Several values of one field joined with " / " (TagLib 1.13's own getters join them with a blank,
// which turns "Ann" and "Bob" into one made-up name "Ann Bob").
QString joinTagValues(const QStringList &values);

} // namespace velmora::scan
