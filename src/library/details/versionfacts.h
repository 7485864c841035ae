// What a record's stored badge and track list say about its versions: the track lengths, how
// many sounds it offers, each sound's format and whether a DVD-Audio record can be played. Pure
// readings of the albums row, shared by the versions answer and the default version.
#pragma once
#include <QtCore/QList>
#include <QtCore/QString>

namespace velmora::family {

// One sound of a folder: empty key for a plain folder, "sacd/0" and "sacd/1" for the areas of an
// SACD, the disc reader's stream key for a DVD or Blu-ray stream.
struct SoundWay
{
    QString key;
    bool dsd = false;
    int rate = 0; // Hz; the DSD bit rate for DSD; 0 unknown
    int bits = 0;
    int channels = 2;
    bool lossless = true;
};

struct BadgeFormat
{
    bool dsd = false;
    int rate = 0;
    int bits = 0;
    bool lossless = true;
};

// Whole seconds per track list entry ("m:ss" or "h:mm:ss" folded as base-60), 0 without a time;
// empty for a text that is not a JSON array.
QList<int> tracklistSecondsOf(const QString &tracklistJson);
// How many sounds the record offers; at least 1.
int wayCount(const QString &badge, const QString &tracklistJson);
// A DVD-Audio record whose track list carries no stream facts: shown as not playable.
bool dvdaLacksStreams(const QString &tracklistJson);
BadgeFormat formatFromBadge(const QString &badge);
// 0 unknown; PCM 1 (44.1/48), 2 (88.2/96), 3 (176.4/192), 5 (352.8 and up); DSD 4, 6, 7, 8.
int rateClass(bool dsd, int rate);
// The sounds of a folder in order; never empty. A disc's stored way choice narrows it to that way.
QList<SoundWay> waysOfFolder(const QString &badge, const QString &tracklistJson);

} // namespace velmora::family
