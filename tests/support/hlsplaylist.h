// An HLS playlist as a test reads it: a master playlist's variants, or a media playlist's init
// segment, segments and end mark. Lines it does not know are kept as they stand.
#pragma once
#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace velmora::test {

struct HlsSegment
{
    double duration = 0; // from #EXTINF
    QString uri;
};

struct HlsVariant
{
    QMap<QString, QString> attributes; // of #EXT-X-STREAM-INF, quotes taken off
    QString uri;
};

struct HlsPlaylist
{
    bool valid = false;       // it begins with #EXTM3U
    int version = 0;
    int targetDuration = 0;
    qint64 mediaSequence = 0;
    QString playlistType;     // "VOD", "EVENT" or empty
    QString mapUri;           // #EXT-X-MAP's URI
    bool ended = false;       // #EXT-X-ENDLIST
    QList<HlsSegment> segments;
    QList<HlsVariant> variants;
    QStringList otherTags;    // every other line beginning with '#'
    QStringList uris() const; // every URI the playlist names: the map, segments and variants
    double totalDuration() const;
};

HlsPlaylist parseHlsPlaylist(const QByteArray &text);

// The attributes of a tag's value: KEY=VALUE,KEY="quoted, with commas".
QMap<QString, QString> hlsAttributes(const QString &list);

} // namespace velmora::test
