#include "art/embeddedpicture.h"

#include "art/coverstore.h"
#include "library/scan/folderfiles.h"
#include "library/tags/tagreading.h"

#include <QtCore/QBuffer>
#include <QtCore/QCryptographicHash>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtGui/QImageReader>

#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/apeitem.h>
#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/asfpicture.h>
#include <taglib/asftag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpegfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/speexfile.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>

#include <cstdio>
#include <pthread.h>

namespace velmora {

namespace {

// The names TagLib 2 gives the picture types of ID3v2, FLAC and ASF (all share the ID3v2 list).
QString typeName(int type)
{
    static const char *const names[] = {
        "Other",        "File Icon",        "Other File Icon",    "Front Cover", "Back Cover",
        "Leaflet Page", "Media",            "Lead Artist",        "Artist",      "Conductor",
        "Band",         "Composer",         "Lyricist",           "Recording Location",
        "During Recording", "During Performance", "Movie Screen Capture", "Colored Fish",
        "Illustration", "Band Logo",        "Publisher Logo"};
    if (type < 0 || type >= int(sizeof names / sizeof *names))
        return QStringLiteral("Other");
    return QString::fromLatin1(names[type]);
}

QByteArray bytes(const TagLib::ByteVector &v)
{
    return QByteArray(v.data(), int(v.size()));
}

void fromId3(TagLib::ID3v2::Tag *tag, QList<TaggedPicture> &out)
{
    if (!tag)
        return;
    for (TagLib::ID3v2::Frame *frame : tag->frameList("APIC")) {
        if (auto *apic = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame *>(frame))
            out.append({typeName(apic->type()), bytes(apic->picture())});
    }
}

void fromFlacList(const TagLib::List<TagLib::FLAC::Picture *> &list, QList<TaggedPicture> &out)
{
    for (TagLib::FLAC::Picture *p : list)
        out.append({typeName(p->type()), bytes(p->data())});
}

void fromXiph(TagLib::Ogg::XiphComment *tag, QList<TaggedPicture> &out)
{
    if (tag)
        fromFlacList(tag->pictureList(), out);
}

// APE cover-art items hold "description\0data"; the kind is in the key.
void fromApe(TagLib::APE::Tag *tag, QList<TaggedPicture> &out)
{
    if (!tag)
        return;
    static const QList<QPair<QString, QString>> kinds = {
        {QStringLiteral("FRONT"), QStringLiteral("Front Cover")},
        {QStringLiteral("BACK"), QStringLiteral("Back Cover")},
        {QStringLiteral("OTHER"), QStringLiteral("Other")},
        {QStringLiteral("ICON"), QStringLiteral("File Icon")},
        {QStringLiteral("OTHER ICON"), QStringLiteral("Other File Icon")},
        {QStringLiteral("LEAFLET"), QStringLiteral("Leaflet Page")},
        {QStringLiteral("MEDIA"), QStringLiteral("Media")},
        {QStringLiteral("LEAD ARTIST"), QStringLiteral("Lead Artist")},
        {QStringLiteral("ARTIST"), QStringLiteral("Artist")},
        {QStringLiteral("CONDUCTOR"), QStringLiteral("Conductor")},
        {QStringLiteral("BAND"), QStringLiteral("Band")},
        {QStringLiteral("COMPOSER"), QStringLiteral("Composer")},
        {QStringLiteral("LYRICIST"), QStringLiteral("Lyricist")},
        {QStringLiteral("ILLUSTRATION"), QStringLiteral("Illustration")},
        {QStringLiteral("BAND LOGO"), QStringLiteral("Band Logo")},
        {QStringLiteral("PUBLISHER LOGO"), QStringLiteral("Publisher Logo")},
    };
    const TagLib::APE::ItemListMap &items = tag->itemListMap();
    for (auto it = items.begin(); it != items.end(); ++it) {
        const QString key = QString::fromStdWString(it->first.toWString()).toUpper();
        if (!key.startsWith(QLatin1String("COVER ART (")) || !key.endsWith(QLatin1Char(')'))
            || it->second.type() != TagLib::APE::Item::Binary)
            continue;
        const QString kind = key.mid(11, key.size() - 12);
        QString type = QStringLiteral("Other");
        for (const auto &k : kinds) {
            if (k.first == kind)
                type = k.second;
        }
        const QByteArray raw = bytes(it->second.binaryData());
        const int nul = raw.indexOf('\0');
        out.append({type, nul >= 0 ? raw.mid(nul + 1) : raw});
    }
}

void fromMp4(TagLib::MP4::Tag *tag, QList<TaggedPicture> &out)
{
    if (!tag || !tag->contains("covr"))
        return;
    for (const TagLib::MP4::CoverArt &art : tag->item("covr").toCoverArtList())
        out.append({QString(), bytes(art.data())});
}

void fromAsf(TagLib::ASF::Tag *tag, QList<TaggedPicture> &out)
{
    if (!tag || !tag->contains("WM/Picture"))
        return;
    for (const TagLib::ASF::Attribute &attr : tag->attribute("WM/Picture")) {
        const TagLib::ASF::Picture p = attr.toPicture();
        if (p.isValid())
            out.append({typeName(p.type()), bytes(p.picture())});
    }
}

bool usable(const QByteArray &data, QString &format)
{
    if (data.isEmpty())
        return false;
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead())
        return false;
    const QSize size = reader.size();
    if (size.width() < 100 || size.height() < 100)
        return false;
    format = QString::fromLatin1(reader.format()).toLower();
    return true;
}

QString twoDigits(int n)
{
    return QStringLiteral("p%1").arg(n, 2, 10, QLatin1Char('0'));
}

} // namespace

QList<TaggedPicture> taggedPictures(const QString &filePath)
{
    QList<TaggedPicture> out;
    // Only a regular file is opened: a FIFO named like a music file would block the reader.
    if (filePath.isEmpty())
        return out;
    const TagReading reading(filePath);
    const TagLib::FileRef &ref = reading.ref();
    TagLib::File *file = ref.file();
    if (ref.isNull() || !file)
        return out;
    if (auto *f = dynamic_cast<TagLib::MPEG::File *>(file))
        fromId3(f->ID3v2Tag(), out);
    else if (auto *f = dynamic_cast<TagLib::FLAC::File *>(file)) {
        fromFlacList(f->pictureList(), out);
        if (out.isEmpty())
            fromId3(f->ID3v2Tag(), out);
    } else if (auto *f = dynamic_cast<TagLib::Ogg::Vorbis::File *>(file))
        fromXiph(f->tag(), out);
    else if (auto *f = dynamic_cast<TagLib::Ogg::Opus::File *>(file))
        fromXiph(f->tag(), out);
    else if (auto *f = dynamic_cast<TagLib::Ogg::FLAC::File *>(file))
        fromXiph(f->tag(), out);
    else if (auto *f = dynamic_cast<TagLib::Ogg::Speex::File *>(file))
        fromXiph(f->tag(), out);
    else if (auto *f = dynamic_cast<TagLib::MP4::File *>(file))
        fromMp4(f->tag(), out);
    else if (auto *f = dynamic_cast<TagLib::APE::File *>(file))
        fromApe(f->APETag(), out);
    else if (auto *f = dynamic_cast<TagLib::WavPack::File *>(file))
        fromApe(f->APETag(), out);
    else if (auto *f = dynamic_cast<TagLib::RIFF::WAV::File *>(file))
        fromId3(f->ID3v2Tag(), out);
    else if (auto *f = dynamic_cast<TagLib::RIFF::AIFF::File *>(file))
        fromId3(f->tag(), out);
    else if (auto *f = dynamic_cast<TagLib::ASF::File *>(file))
        fromAsf(f->tag(), out);
    else
        fromId3(dynamic_cast<TagLib::ID3v2::Tag *>(file->tag()), out); // the program's own DSF type
    return out;
}

int pictureTypeScore(const QString &type)
{
    if (type.contains(QLatin1String("Front"), Qt::CaseInsensitive))
        return 100;
    if (type.isEmpty() || type.compare(QLatin1String("Other"), Qt::CaseInsensitive) == 0)
        return 50;
    if (type.contains(QLatin1String("Illustration"), Qt::CaseInsensitive))
        return 40;
    if (type.contains(QLatin1String("Icon"), Qt::CaseInsensitive))
        return 0;
    if (type.contains(QLatin1String("Back"), Qt::CaseInsensitive) || type.contains(QLatin1String("Media"), Qt::CaseInsensitive))
        return 5;
    if (type.contains(QLatin1String("Artist"), Qt::CaseInsensitive) || type.contains(QLatin1String("Band"), Qt::CaseInsensitive))
        return 3;
    return 20;
}

QByteArray chooseEmbeddedPicture(const QList<TaggedPicture> &pictures, QString &format, EmbeddedExtras *extras)
{
    format.clear();
    EmbeddedPicture best;
    bool haveBest = false;
    int bestScore = 0;
    int counter = 0;
    for (const TaggedPicture &picture : pictures) {
        const int score = pictureTypeScore(picture.type);
        QString pictureFormat;
        if (!usable(picture.data, pictureFormat))
            continue;
        if (score > bestScore) {
            if (haveBest && extras)
                extras->insert(twoDigits(++counter), best);
            best = {picture.data, pictureFormat};
            haveBest = true;
            bestScore = score;
        } else if (extras) {
            QString key;
            if (picture.type.contains(QLatin1String("Back"), Qt::CaseInsensitive))
                key = QStringLiteral("back");
            else if (picture.type.contains(QLatin1String("Media"), Qt::CaseInsensitive))
                key = QStringLiteral("disc");
            else
                key = twoDigits(++counter);
            if (!extras->contains(key))
                extras->insert(key, {picture.data, pictureFormat});
        }
    }
    format = best.format;
    return best.data;
}

QByteArray readEmbeddedPicture(const QString &filePath, QString &format, EmbeddedExtras *extras)
{
    format.clear();
    if (filePath.isEmpty())
        return {};
    return chooseEmbeddedPicture(taggedPictures(filePath), format, extras);
}

QString embeddedStem(const QString &dir)
{
    return QStringLiteral("em-")
           + QString::fromLatin1(QCryptographicHash::hash(dir.toUtf8(), QCryptographicHash::Sha1).toHex());
}

bool writeWhole(const QString &path, const QByteArray &data, const QString &partSuffix)
{
    const QString part = path + partSuffix;
    QFile file(part);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        QFile::remove(part);
        return false;
    }
    const bool whole = file.write(data) == data.size() && file.flush();
    file.close();
    // rename(2) replaces an older file in one step, so a reader never finds the name missing.
    if (!whole || ::rename(QFile::encodeName(part).constData(), QFile::encodeName(path).constData()) != 0) {
        QFile::remove(part);
        return false;
    }
    return true;
}

void writeEmbeddedExtras(const QString &stem, const EmbeddedExtras &extras)
{
    // Two threads may store the same album's pictures at once: each writes under its own name.
    const QString partSuffix = QStringLiteral(".part-") + QString::number(quint64(pthread_self()), 16);
    for (auto it = extras.cbegin(); it != extras.cend(); ++it) {
        const QString suffix = it->format.isEmpty() ? QStringLiteral("jpg") : it->format;
        const QString path = coverFilePath(stem + QLatin1Char('-') + it.key(), QLatin1Char('.') + suffix);
        if (QFileInfo::exists(path))
            continue;
        ensureFolderFor(path);
        writeWhole(path, it->data, partSuffix);
    }
}

QSet<QString> storeEmbeddedExtras(const QString &dir)
{
    QSet<QString> kinds;
    if (dir.isEmpty() || !coverCacheHasRoom(coversFolder()))
        return kinds;
    EmbeddedExtras extras;
    QString format;
    readEmbeddedPicture(scan::firstAudioFileIn(dir), format, &extras);
    if (extras.isEmpty())
        return kinds;
    writeEmbeddedExtras(embeddedStem(dir), extras);
    for (auto it = extras.cbegin(); it != extras.cend(); ++it)
        kinds.insert(it.key());
    return kinds;
}

} // namespace velmora
