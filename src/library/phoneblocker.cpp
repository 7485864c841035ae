/*
 * Decides from a track's map what keeps a phone from playing its file, and puts the answer into a
 * machine word or a sentence. phoneBlocker() tests in a fixed order and returns the first obstacle
 * it meets; blockerWord() and blockerText() then translate that value independently of each other.
 * clockToMs() is a separate reader of clock texts that guards against overflow.
 */
#include "library/phoneblocker.h"

#include <QtCore/QSet>
#include <QtCore/QStringList>

#include <limits>

namespace velmora {

QString fileSuffixOf(const QString &path)
{
    // The folder part is cut off first, so the dot in "/a.b/song" does not count and the suffix is
    // empty.
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1);
}

PhoneBlocker phoneBlocker(const QVariantMap &track)
{
    // Built once; a function-local static is safe against two threads asking first.
    static const QSet<QString> phoneCodecs{
        QStringLiteral("flac"), QStringLiteral("mp3"), QStringLiteral("m4a"), QStringLiteral("mp4"),
        QStringLiteral("aac"),  QStringLiteral("ogg"), QStringLiteral("oga"), QStringLiteral("opus"),
        QStringLiteral("wav"),  QStringLiteral("wave")};
    // The disc flags come before the offsets: a disc track that also has a start or end time is
    // reported by its disc, not as a cut.
    if (track.value(QStringLiteral("sacd")).toBool())
        return PhoneBlocker::Sacd;
    if (track.value(QStringLiteral("dvda")).toBool())
        return PhoneBlocker::Dvda;
    if (track.value(QStringLiteral("bluray")).toBool())
        return PhoneBlocker::Bluray;
    // Either offset is enough, because the first part of a longer file starts at 0 and shows just
    // its end.
    if (track.value(QStringLiteral("startMs")).toLongLong() > 0 || track.value(QStringLiteral("endMs")).toLongLong() > 0)
        return PhoneBlocker::Cut;
    // The flag is tested before the suffix, so DSD inside a file with another ending is caught as
    // well.
    if (track.value(QStringLiteral("dsd")).toBool())
        return PhoneBlocker::Pcm;
    const QString suffix = fileSuffixOf(track.value(QStringLiteral("path")).toString()).toLower();
    if (suffix == QLatin1String("dsf") || suffix == QLatin1String("dff"))
        return PhoneBlocker::Pcm;
    // Reached when no disc flag was set; a bare disc image then counts as SACD.
    if (suffix == QLatin1String("iso"))
        return PhoneBlocker::Sacd;
    // This is a list of what is known to play, so a missing or unfamiliar suffix counts as a
    // blocker.
    return phoneCodecs.contains(suffix) ? PhoneBlocker::None : PhoneBlocker::Codec;
}

QByteArray blockerWord(PhoneBlocker blocker)
{
    // Switching on the number lets values outside the enum reach the default. Codec has no case of
    // its own: 6 is above Sacd's 5 and gives "needs-codec" there, while a negative number gives a
    // null text.
    switch (int(blocker)) {
    case int(PhoneBlocker::None):
        return QByteArray();
    case int(PhoneBlocker::Cut):
        return QByteArrayLiteral("needs-cut");
    case int(PhoneBlocker::Pcm):
        return QByteArrayLiteral("needs-pcm");
    case int(PhoneBlocker::Dvda):
        return QByteArrayLiteral("needs-dvda");
    case int(PhoneBlocker::Bluray):
        return QByteArrayLiteral("needs-bluray");
    case int(PhoneBlocker::Sacd):
        return QByteArrayLiteral("needs-sacd");
    default:
        // A value stored by a newer program still reads as something a phone cannot decode.
        return int(blocker) > int(PhoneBlocker::Sacd) ? QByteArrayLiteral("needs-codec") : QByteArray();
    }
}

bool blockerConvertible(PhoneBlocker)
{
    return true;
}

QString blockerText(PhoneBlocker blocker)
{
    // There is no default branch: None and numbers outside the enum leave the switch and reach the
    // null text at the end.
    switch (blocker) {
    case PhoneBlocker::Cut:
        return QStringLiteral("This track is one part of a longer file. Playing it on the phone needs the computer to "
                              "cut it first, which Velmora cannot do yet.");
    case PhoneBlocker::Pcm:
        return QStringLiteral("This is DSD. No phone can decode it, and it has to be converted to PCM first, which "
                              "Velmora cannot do yet. It plays on the computer.");
    case PhoneBlocker::Dvda:
        return QStringLiteral("This track lives inside a DVD-Audio disc image. The computer decodes it and sends it as PCM.");
    case PhoneBlocker::Bluray:
        return QStringLiteral("This track lives on a Blu-ray. The computer decodes it and sends it as PCM.");
    case PhoneBlocker::Sacd:
        return QStringLiteral("This track lives inside a SACD disc image rather than in a file of its own. It plays on "
                              "the computer.");
    case PhoneBlocker::Codec:
        return QStringLiteral("This file is in a format phones do not decode. It plays on the computer.");
    case PhoneBlocker::None:
        break;
    }
    return QString();
}

qint64 clockToMs(const QString &clock)
{
    constexpr qint64 top = std::numeric_limits<qint64>::max();
    constexpr qint64 bottom = std::numeric_limits<qint64>::min();
    qint64 value = 0;
    bool pinned = false; // once at an edge, a stored length this absurd stays there
    // Each part multiplies the value so far by 60 and adds itself: "1:02:03" goes 1, 62, 3723 and
    // ends as 3723000 ms. A part that is no number still takes its place, so "1:x:5" is 3605
    // seconds.
    for (const QString &part : clock.split(QLatin1Char(':'))) {
        bool ok = false;
        const qint64 n = part.toLongLong(&ok, 10);
        if (pinned)
            continue;
        const qint64 add = ok ? n : 0;
        qint64 next = 0;
        // Multiplying by 60 keeps the sign, so the value itself tells which edge was crossed.
        if (__builtin_mul_overflow(value, qint64(60), &next)) {
            value = value < 0 ? bottom : top;
            pinned = true;
        } else if (__builtin_add_overflow(next, add, &next)) {
            // A sum can leave the range just in the direction of the number added, so here the
            // sign of the part decides.
            value = add < 0 ? bottom : top;
            pinned = true;
        } else {
            value = next;
        }
    }
    qint64 ms = 0;
    // Seconds that fit may still overflow when turned into milliseconds, so the edge is applied
    // once more.
    if (__builtin_mul_overflow(value, qint64(1000), &ms))
        return value < 0 ? bottom : top;
    return ms;
}

} // namespace velmora
