// The look's own FLAC reader over any bytes written as a .flac file: it must not fail on any of
// them, and whatever it takes must read as TagLib reads it (a difference aborts: a finding).
#include "fuzzsupport.h"
#include "library/scan/filetags.h"
#include "library/tags/plainflac.h"

#include <cstdio>
#include <cstdlib>

namespace {

// TagLib counts a length in an int: past 24 days its length turns negative, the FLAC reader's
// does not, and the lengths are not compared.
QString described(velmora::scan::FileRead r, bool withLength)
{
    if (!withLength)
        r.lengthMs = r.track.lengthMs = 0;
    return QStringList{r.tags.artist, r.tags.album, r.tags.genre, r.tags.title, r.tags.trackArtist, r.tags.albumArtist,
                       QString::number(r.tags.sampleRate), r.track.title, r.track.artist, r.track.album, r.track.genre,
                       QString::number(r.track.lengthMs), r.cueSheet, QString::number(r.lengthMs),
                       QString::number(r.pictures)}
        .join(QLatin1Char('|'));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = velmora::fuzz::writeInput(QStringLiteral("track.flac"), data, size);
    velmora::PlainFlac flac;
    if (!velmora::readPlainFlac(path, &flac))
        return 0;
    const velmora::scan::FileRead taglibRead = velmora::scan::readFileThroughTagLib(path);
    const bool lengths = taglibRead.lengthMs >= 0;
    const QString own = described(velmora::scan::readFile(path), lengths);
    const QString taglib = described(taglibRead, lengths);
    if (own != taglib) {
        std::fprintf(stderr, "the FLAC reader and TagLib differ:\n  own    %s\n  taglib %s\n", qPrintable(own),
                     qPrintable(taglib));
        std::abort();
    }
    return 0;
}
