// Albums made from discs: the wording of a sound, the distinct sounds of a Blu-ray record and of a
// DVD-Audio image, and the album records of CD images, DVD-Audio images, SACD images and Blu-rays.
#pragma once
#include "library/scan/scanfolder.h"

#include <QtCore/QFileInfo>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <functional>

namespace bluray {
struct Disc;
}
namespace dvdaudio {
struct Disc;
}
namespace cdimage {
struct Track;
}

namespace velmora::scan {

// "Stereo · LPCM 96 kHz", "Surround 5.1 · AC3 48 kHz · lossy".
QString audioFormatText(int channels, const QString &codec, int sampleRate, bool lossless);

// One distinct sound of a disc record.
struct BadgePart
{
    QString label;
    int index = 0; // the way's position among the disc's ways
    QString key;
    int ch = 0;
    int rate = 0;
    int bits = 0;
    bool lossless = false;
    bool chosen = false; // never set here
};

// The sounds of one Blu-ray record: ways of the same channels, rate and losslessness count once.
QList<BadgePart> badgeText3(const bluray::Disc &disc, int record);
// The sounds of a DVD image among the ways its default could be chosen from.
QList<BadgePart> badgeText4(const dvdaudio::Disc &disc);
inline QList<BadgePart> recordSounds(const bluray::Disc &disc, int record) { return badgeText3(disc, record); }
inline QList<BadgePart> dvdAudioSounds(const dvdaudio::Disc &disc) { return badgeText4(disc); }
// As the "sounds" of a first track entry.
QVariantList soundsList(const QList<BadgePart> &sounds);

// The track entries of one record of a Blu-ray heard through one way; "sounds" on the first.
QVariantList blurayTrackEntries(const QString &discPath, const bluray::Disc &disc, int record, int way);
// The one album record of a Blu-ray folder or image, or empty with the reason in problem.
QVariantList blurayAlbumRecord(const QString &path, const QFileInfo &info, QString *problem,
                               const std::function<bool()> &stop);
// The signature of a Blu-ray album showing that record: mtime + 7 + the listener's choice tags.
qint64 bluraySignature(const QString &path, qint64 mtime, int record);

// The stored record of an unchanged Blu-ray folder or image, refreshed, or empty when it must be
// read again. Counts the reuse and writes the signature.
QVariantMap reusedBlurayRecord(const QString &path, const ReuseIndex *reuse, const QHash<QString, qint64> *stored,
                               QHash<QString, qint64> *fresh, ScanStats *stats);

// Artist and title of an image album from the image's name and its folder's.
void imageAlbumNames(const QString &imagePath, bool dvdAudio, QString *artist, QString *title);

// Album records of one image (its folder's picture as "cover").
QVariantMap cdImageRecord(const QString &imagePath, const QList<cdimage::Track> &spans);
QVariantMap dvdAudioRecord(const QString &imagePath, const dvdaudio::Disc &disc);

// Why a raw CD image that a cue sheet, CloneCD or Alcohol file describes cannot be read: its size
// is not a whole number of sectors (cut short or grown). Empty for any other file.
QString cdImageSizeProblem(const QString &imagePath);

// The reason an ISO that no reader took is skipped with ("%1 %2" of its name and why);
// sacdDamaged: an SACD image whose tables do not lead to its audio.
QString isoSkipReason(const QString &folder, const QString &imagePath, bool sacdDamaged = false);

} // namespace velmora::scan
