#include "audio/discs/dvdaudio.h"
#include "audio/discs/discbytes.h"

#include <QtCore/QIODevice>

#include <algorithm>

namespace dvdaudio {

namespace {

constexpr qint64 kSector = 2048;
constexpr qint64 kMaxDirectorySectors = 64;

} // namespace

QList<IsoEntry> readIsoDirectory(QIODevice &device, qint64 sector, qint64 size)
{
    const qint64 sectors = (size + kSector - 1) / kSector;
    if (sectors < 1 || sectors > kMaxDirectorySectors || sector < 0)
        return {};
    if (!device.seek(sector * kSector))
        return {};
    const QByteArray data = device.read(sectors * kSector);
    if (data.size() <= 32)
        return {};
    QList<IsoEntry> out;
    const qint64 end = data.size();
    qint64 p = 0;
    while (p + 33 <= end) {
        const qint64 length = quint8(data.at(p));
        if (length == 0) {
            p = p / kSector * kSector + kSector;
            continue;
        }
        if (p + length > end)
            break;
        const qint64 idLength = std::min<qint64>(quint8(data.at(p + 32)), end - (p + 33));
        QString name = QString::fromLatin1(data.constData() + p + 33, idLength);
        const int semicolon = name.indexOf(QLatin1Char(';'));
        if (semicolon >= 0)
            name.truncate(semicolon);
        if (!name.isEmpty())
            out.append({name, discbytes::le32Or0(data, p + 2), discbytes::le32Or0(data, p + 10), (quint8(data.at(p + 25)) & 2) != 0});
        p += length;
    }
    return out;
}

QList<IsoEntry> listIsoFolder(QIODevice &device, const QString &folderName)
{
    if (!device.seek(16 * kSector))
        return {};
    const QByteArray descriptor = device.read(kSector);
    if (descriptor.size() < 190 || descriptor.mid(1, 5) != "CD001")
        return {};
    const qint64 rootSector = discbytes::le32Or0(descriptor, 158);
    if (rootSector == 0)
        return {};
    const QList<IsoEntry> root = readIsoDirectory(device, rootSector, discbytes::le32Or0(descriptor, 166));
    const auto folder = std::find_if(root.cbegin(), root.cend(), [&](const IsoEntry &e) {
        return e.isDir && e.name.compare(folderName, Qt::CaseInsensitive) == 0;
    });
    if (folder == root.cend())
        return {};
    QList<IsoEntry> files;
    for (const IsoEntry &e : readIsoDirectory(device, folder->sector, folder->size)) {
        if (!e.isDir)
            files.append(e);
    }
    std::stable_sort(files.begin(), files.end(), [](const IsoEntry &a, const IsoEntry &b) {
        const int c = a.name.compare(b.name, Qt::CaseSensitive);
        return c != 0 ? c < 0 : a.sector < b.sector;
    });
    return files;
}

} // namespace dvdaudio
