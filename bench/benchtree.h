// The tree of the scanner benchmarks: 2,000 album folders (VELMORA_BENCH_ALBUMS sets another count)
// of 10 small tagged FLAC files, one template made by ffmpeg and copied with each track's own tags,
// every file and folder dated two months back; and the bare single-thread TagLib loop over it that
// the look is measured against.
#pragma once
#include "benchsupport.h"

#include <QtCore/QByteArray>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QList>
#include <QtCore/QProcess>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <taglib/fileref.h>
#include <taglib/tag.h>
#include <taglib/tpropertymap.h>

#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace velmora::bench::tree {

inline int albumCountOf()
{
    const int asked = qEnvironmentVariableIntValue("VELMORA_BENCH_ALBUMS");
    return asked > 0 ? asked : 2000;
}
inline const int albumCount = albumCountOf();
constexpr int tracksPerAlbum = 10;

inline QString title(int album, int track)
{
    return QStringLiteral("Song %1 of album %2").arg(track + 1, 2, 10, QLatin1Char('0')).arg(album, 4, 10, QLatin1Char('0'));
}
inline QString artist(int album)
{
    return QStringLiteral("Artist %1").arg(album / 10, 3, 10, QLatin1Char('0'));
}
inline QString albumTitle(int album)
{
    return QStringLiteral("Album %1").arg(album, 4, 10, QLatin1Char('0'));
}

// Writes the tree under music; work holds the template. False (with a line saying why) when
// ffmpeg or the disk fails.
inline bool generate(const QString &music, const QString &work)
{
    // Tag values of fixed width, so that a copy of the template file is retagged by overwriting bytes.
    struct Field
    {
        const char *key;
        QByteArray placeholder;
        int offset = -1;
    };
    QList<Field> fields{{"TITLE", QByteArray(title(0, 0).size(), 'Q')},
                        {"ARTIST", QByteArray(artist(0).size(), 'R')},
                        {"ALBUM", QByteArray(albumTitle(0).size(), 'S')},
                        {"TRACKNUMBER", QByteArray(2, 'U')}};
    const QString templ = work + QStringLiteral("/template.flac");
    QStringList args{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                     QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=frequency=440:duration=0.5"),
                     QStringLiteral("-ac"), QStringLiteral("2"), QStringLiteral("-c:a"), QStringLiteral("flac")};
    for (const Field &f : std::as_const(fields))
        args << QStringLiteral("-metadata") << QString::fromLatin1(f.key).toLower() + QLatin1Char('=') + QString::fromLatin1(f.placeholder);
    args << QStringLiteral("-metadata") << QStringLiteral("genre=Rock") << QStringLiteral("-metadata")
         << QStringLiteral("date=2001") << templ;
    if (QProcess::execute(QStringLiteral("ffmpeg"), args) != 0) {
        std::printf("ffmpeg could not make the template FLAC\n");
        return false;
    }
    QFile in(templ);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = in.readAll();
    for (Field &f : fields) {
        f.offset = int(bytes.indexOf(f.placeholder));
        if (f.offset < 0 || bytes.indexOf(f.placeholder, f.offset + 1) >= 0) {
            std::printf("the template FLAC does not carry its %s placeholder once\n", f.key);
            return false;
        }
    }
    // An existing collection: nothing in it changed this week, so no folder waits at the door.
    const time_t old = time(nullptr) - 60 * 86400;
    const utimbuf times{old, old};
    for (int a = 0; a < albumCount; ++a) {
        const QString folder = albumFolder(music, a);
        if (!QDir().mkpath(folder))
            return false;
        for (int t = 0; t < tracksPerAlbum; ++t) {
            QByteArray copy = bytes;
            const QString values[] = {title(a, t), artist(a), albumTitle(a), QStringLiteral("%1").arg(t + 1, 2, 10, QLatin1Char('0'))};
            for (int i = 0; i < fields.size(); ++i)
                copy.replace(fields[i].offset, fields[i].placeholder.size(), values[i].toLatin1());
            const QString path = folder + QStringLiteral("/%1 %2.flac").arg(t + 1, 2, 10, QLatin1Char('0')).arg(title(a, t));
            QFile out(path);
            if (!out.open(QIODevice::WriteOnly) || out.write(copy) != copy.size())
                return false;
            out.close();
            utime(QFile::encodeName(path).constData(), &times);
        }
        utime(QFile::encodeName(folder).constData(), &times);
    }
    for (int a = 0; a < albumCount / 10; ++a)
        utime(QFile::encodeName(music + QStringLiteral("/Artist %1").arg(a)).constData(), &times);
    return true;
}

// Every FLAC file under music, sorted.
inline QStringList files(const QString &music)
{
    QStringList found;
    for (QDirIterator it(music, {QStringLiteral("*.flac")}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        found << it.next();
    std::sort(found.begin(), found.end());
    return found;
}

// Opens each file as the scanner does (audio properties at average accuracy) and reads its tags;
// returns how many files gave tags.
inline int bareTagLoop(const QStringList &files)
{
    int read = 0;
    for (const QString &path : files) {
        const TagLib::FileRef ref(QFile::encodeName(path).constData(), true, TagLib::AudioProperties::Average);
        if (ref.isNull() || !ref.tag())
            continue;
        const TagLib::Tag *tag = ref.tag();
        const bool any = !tag->title().isEmpty() || !tag->artist().isEmpty() || !tag->album().isEmpty() || !tag->genre().isEmpty();
        const TagLib::PropertyMap properties = ref.file()->properties();
        if (any && !properties.isEmpty())
            ++read;
    }
    return read;
}

} // namespace velmora::bench::tree
