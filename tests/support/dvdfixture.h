// Writers of DVD-Audio pieces for the disc tests: title records of an ATS information file and
// MPEG-2 packs of LPCM audio.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>

namespace velmora::test {

struct AtsTrack
{
    quint32 firstSector = 0;
    quint32 lastSector = 0;
    quint32 lengthPts = 0; // 90 kHz
};

// An ATS information file holding one title record per list of tracks (one sector pointer per
// track).
QByteArray atsIfo(const QList<QList<AtsTrack>> &titles);

struct LpcmPackSpec
{
    int bitsCode = 2; // 24 bits
    int rateCode = 1; // 96000 Hz
    int secondBits = 0xF; // low nibbles: 0xF for no second group
    int secondRate = 0xF;
    int assignment = 1; // 1: two channels
    qint64 pts = -1; // none when negative
    int firstUnit = 0;
    int leadingPackets = 0; // other PES packets before the audio one
};
// One 2048-byte pack holding the payload as LPCM audio.
QByteArray lpcmPack(const QByteArray &payload, const LpcmPackSpec &spec = {});

} // namespace velmora::test
