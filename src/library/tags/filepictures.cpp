/*
 * Gathers the pictures from whichever tag store an open TagLib file has and returns them as one
 * list of kind and bytes. picturesOf finds the file's concrete class by dynamic_cast and hands its
 * tag to one of the from helpers, which append to the same output list. The helpers that take a
 * tag pointer accept null and then add nothing, so the dispatch needs no checks of its own. Tags
 * and frames stay owned by the file; the list holds copies and may outlive it.
 */
#include "library/tags/filepictures.h"

#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/apeitem.h>
#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/asfpicture.h>
#include <taglib/asftag.h>
#include <taglib/attachedpictureframe.h>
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

#include <QtCore/QPair>

namespace velmora {

namespace {

// The names TagLib 2 gives the picture types of ID3v2, FLAC and ASF (all share the ID3v2 list).
QString typeName(int type)
{
    // The position in the array is the type number, 3 being "Front Cover", so an entry may not be
    // moved or left out.
    static const char *const names[] = {
        "Other",        "File Icon",        "Other File Icon",    "Front Cover", "Back Cover",
        "Leaflet Page", "Media",            "Lead Artist",        "Artist",      "Conductor",
        "Band",         "Composer",         "Lyricist",           "Recording Location",
        "During Recording", "During Performance", "Movie Screen Capture", "Colored Fish",
        "Illustration", "Band Logo",        "Publisher Logo"};
    // The array has 21 entries, so 0 to 20 are looked up; a damaged tag's -1 or 21 becomes "Other"
    // instead of reading outside the array.
    if (type < 0 || type >= int(sizeof names / sizeof *names))
        return QStringLiteral("Other");
    return QString::fromLatin1(names[type]);
}

// A copy of the bytes only when they are asked for.
QByteArray bytes(const TagLib::ByteVector &v, bool withBytes)
{
    // QByteArray's pointer and size constructor copies, so the result does not depend on the
    // TagLib vector, which may be a temporary.
    return withBytes ? QByteArray(v.data(), int(v.size())) : QByteArray();
}

void fromId3(TagLib::ID3v2::Tag *tag, QList<TaggedPicture> &out, bool withBytes)
{
    if (!tag)
        return;
    for (TagLib::ID3v2::Frame *frame : tag->frameList("APIC")) {
        // The frame list holds base-class pointers; an entry that is not an AttachedPictureFrame
        // is passed over.
        if (auto *apic = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame *>(frame))
            out.append({typeName(apic->type()), bytes(apic->picture(), withBytes)});
    }
}

void fromFlacList(const TagLib::List<TagLib::FLAC::Picture *> &list, QList<TaggedPicture> &out, bool withBytes)
{
    for (TagLib::FLAC::Picture *p : list)
        out.append({typeName(p->type()), bytes(p->data(), withBytes)});
}

void fromXiph(TagLib::Ogg::XiphComment *tag, QList<TaggedPicture> &out, bool withBytes)
{
    // Xiph comments hand out the same FLAC::Picture objects as a FLAC file, so the FLAC helper
    // does the rest.
    if (tag)
        fromFlacList(tag->pictureList(), out, withBytes);
}

// APE cover-art items hold "description\0data"; the kind is in the key.
void fromApe(TagLib::APE::Tag *tag, QList<TaggedPicture> &out, bool withBytes)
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
        // Capitals make the comparison independent of how the tagging program wrote the key:
        // "Cover Art (Front)" and "COVER ART (FRONT)" are the same here.
        const QString key = QString::fromStdWString(it->first.toWString()).toUpper();
        if (!key.startsWith(QLatin1String("COVER ART (")) || !key.endsWith(QLatin1Char(')'))
            || it->second.type() != TagLib::APE::Item::Binary)
            continue;
        // The prefix is 11 characters and the closing bracket one more. "COVER ART (FRONT)" has
        // 17, so mid(11, 5) gives "FRONT". The two tests above ensure at least 12 characters, so
        // the length cannot be negative.
        const QString kind = key.mid(11, key.size() - 12);
        QString type = QStringLiteral("Other");
        // The kinds are distinct, so at most one matches; a kind outside the table keeps "Other"
        // and its picture is still listed.
        for (const auto &k : kinds) {
            if (k.first == kind)
                type = k.second;
        }
        // The entry is added even without bytes, so the list has the same length and kinds either
        // way.
        if (!withBytes) {
            out.append({type, QByteArray()});
            continue;
        }
        const QByteArray raw = bytes(it->second.binaryData(), true);
        // Only the first NUL separates: "cover.jpg\0" followed by the image gives the image, whose
        // own zero bytes stay. A value without a NUL is taken whole as picture data.
        const int nul = raw.indexOf('\0');
        out.append({type, nul >= 0 ? raw.mid(nul + 1) : raw});
    }
}

void fromMp4(TagLib::MP4::Tag *tag, QList<TaggedPicture> &out, bool withBytes)
{
    // The null test has to come first, since the second half calls through the pointer.
    if (!tag || !tag->contains("covr"))
        return;
    // A covr atom can hold several covers and names no kind for them, hence the empty type on
    // each.
    for (const TagLib::MP4::CoverArt &art : tag->item("covr").toCoverArtList())
        out.append({QString(), bytes(art.data(), withBytes)});
}

void fromAsf(TagLib::ASF::Tag *tag, QList<TaggedPicture> &out, bool withBytes)
{
    if (!tag || !tag->contains("WM/Picture"))
        return;
    for (const TagLib::ASF::Attribute &attr : tag->attribute("WM/Picture")) {
        const TagLib::ASF::Picture p = attr.toPicture();
        // An attribute that does not parse as a picture gives an invalid one, which is left out
        // rather than listed with no data.
        if (p.isValid())
            out.append({typeName(p.type()), bytes(p.picture(), withBytes)});
    }
}

} // namespace

QList<TaggedPicture> picturesOf(TagLib::File *file, bool withBytes)
{
    QList<TaggedPicture> out;
    if (!file)
        return out;
    if (auto *f = dynamic_cast<TagLib::MPEG::File *>(file))
        fromId3(f->ID3v2Tag(), out, withBytes);
    else if (auto *f = dynamic_cast<TagLib::FLAC::File *>(file)) {
        fromFlacList(f->pictureList(), out, withBytes);
        // The ID3v2 tag of a FLAC file is asked only when its own picture blocks gave nothing, so
        // a cover kept in both places is not listed twice.
        if (out.isEmpty())
            fromId3(f->ID3v2Tag(), out, withBytes);
    } else if (auto *f = dynamic_cast<TagLib::Ogg::Vorbis::File *>(file))
        fromXiph(f->tag(), out, withBytes);
    else if (auto *f = dynamic_cast<TagLib::Ogg::Opus::File *>(file))
        fromXiph(f->tag(), out, withBytes);
    else if (auto *f = dynamic_cast<TagLib::Ogg::FLAC::File *>(file))
        fromXiph(f->tag(), out, withBytes);
    else if (auto *f = dynamic_cast<TagLib::Ogg::Speex::File *>(file))
        fromXiph(f->tag(), out, withBytes);
    else if (auto *f = dynamic_cast<TagLib::MP4::File *>(file))
        fromMp4(f->tag(), out, withBytes);
    else if (auto *f = dynamic_cast<TagLib::APE::File *>(file))
        fromApe(f->APETag(), out, withBytes);
    else if (auto *f = dynamic_cast<TagLib::WavPack::File *>(file))
        fromApe(f->APETag(), out, withBytes);
    else if (auto *f = dynamic_cast<TagLib::RIFF::WAV::File *>(file))
        fromId3(f->ID3v2Tag(), out, withBytes);
    else if (auto *f = dynamic_cast<TagLib::RIFF::AIFF::File *>(file))
        fromId3(f->tag(), out, withBytes);
    else if (auto *f = dynamic_cast<TagLib::ASF::File *>(file))
        fromAsf(f->tag(), out, withBytes);
    else
        fromId3(dynamic_cast<TagLib::ID3v2::Tag *>(file->tag()), out, withBytes); // the program's own DSF type
    // For a class not named above, a main tag that is not ID3v2 makes the last cast null, and the
    // list comes back empty.
    return out;
}

} // namespace velmora
