// Cue-sheet reading over any bytes: as a sheet file beside the music (its bytes decoded as the
// scanner decodes them) or, by the first byte, as a sheet kept inside an audio file.
#include "common/encodings/textrepair.h"
#include "fuzzsupport.h"
#include "library/scan/cuesheet.h"

#include <QtCore/QDir>
#include <QtCore/QtEndian>

namespace {

// A FLAC file of six seconds as far as its STREAMINFO tells (no frames), so that the sheet's times
// meet a real length.
QByteArray sixSecondFlac()
{
    QByteArray info(34, '\0');
    qToBigEndian<quint16>(4096, info.data());
    qToBigEndian<quint16>(4096, info.data() + 2);
    // 20 bits of rate, 3 of channels - 1, 5 of bits - 1, 36 of total samples.
    const quint64 packed = (quint64(44100) << 44) | (quint64(1) << 41) | (quint64(15) << 36) | quint64(6 * 44100);
    qToBigEndian<quint64>(packed, info.data() + 10);
    return QByteArray("fLaC\x80\x00\x00\x22", 8) + info + QByteArray(64, '\xff');
}

QString folder()
{
    static const QString path = [] {
        const QString dir = velmora::fuzz::scratchPath(QStringLiteral("Album"));
        QDir().mkpath(dir);
        const QByteArray flac = sixSecondFlac();
        for (const char *name : {"Album.flac", "CD1.flac"}) {
            QFile file(dir + QLatin1Char('/') + QLatin1String(name));
            if (!file.open(QIODevice::WriteOnly) || file.write(flac) != flac.size())
                qFatal("cannot write the fixture");
        }
        QFile empty(dir + QStringLiteral("/Empty.wav"));
        if (!empty.open(QIODevice::WriteOnly))
            qFatal("cannot write the fixture");
        return dir;
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const QString dir = folder();
    QString title, performer, genre;
    if (data[0] & 1) {
        const QString image = dir + QStringLiteral("/Album.flac");
        velmora::scan::readCueSheet(QString::fromUtf8(bytes), dir, image, title, performer, genre, image);
    } else {
        velmora::scan::readCueSheet(velmora::scan::decodeTextBytes(bytes), dir, dir + QStringLiteral("/a.cue"),
                                    title, performer, genre);
    }
    return 0;
}
