#include "filetags.h"

#include "textrepair.h"

#include <QtCore/QFile>
#include <QtCore/QStringList>

#include <taglib/fileref.h>
#include <taglib/mp4properties.h>
#include <taglib/tpropertymap.h>

namespace velmora::scan {

namespace {

QString fromTagLib(const TagLib::String &s)
{
    return QString::fromUtf8(s.toCString(true));
}

// The field as TagLib 2 gives it: the getter's text for one value, all values joined with " / "
// when the file holds several.
QString fieldText(const TagLib::PropertyMap &map, const char *key, const TagLib::String &getterText)
{
    const auto it = map.find(TagLib::String(key));
    if (it != map.end() && it->second.size() > 1) {
        QStringList values;
        for (const TagLib::String &v : it->second)
            values << fromTagLib(v);
        return joinTagValues(values);
    }
    return fromTagLib(getterText);
}

} // namespace

QString joinTagValues(const QStringList &values)
{
    return values.join(QStringLiteral(" / "));
}

FileTags FileTags::read(const QString &path)
{
    FileTags out;
    const QByteArray local = QFile::encodeName(path);
    TagLib::FileRef ref(local.constData(), true, TagLib::AudioProperties::Average);
    if (ref.isNull())
        return out;
    const int hint = dominantScript(path);
    const TagLib::PropertyMap map = ref.file() ? ref.file()->properties() : TagLib::PropertyMap();
    if (TagLib::Tag *tag = ref.tag()) {
        out.artist = repairTagText(fieldText(map, "ARTIST", tag->artist()).trimmed(), hint);
        out.album = repairTagText(fieldText(map, "ALBUM", tag->album()).trimmed(), hint);
        out.genre = repairTagText(fieldText(map, "GENRE", tag->genre()).trimmed(), hint);
        out.title = repairTagText(fieldText(map, "TITLE", tag->title()).trimmed(), hint);
        out.trackArtist = out.artist;
    }
    if (ref.file()) {
        const auto it = map.find(TagLib::String("ALBUMARTIST"));
        if (it != map.end() && !it->second.isEmpty()) {
            const QString first = repairTagText(fromTagLib(it->second.front()).trimmed(), hint);
            if (!first.isEmpty()) {
                out.albumArtist = first;
                out.artist = first;
            }
        }
    }
    if (TagLib::AudioProperties *props = ref.audioProperties()) {
        out.sampleRate = props->sampleRate();
        if (auto *mp4 = dynamic_cast<TagLib::MP4::Properties *>(props))
            out.alac = mp4->codec() == TagLib::MP4::Properties::ALAC;
    }
    return out;
}

} // namespace velmora::scan
