/*
 * Compares performer and composer by their creditKey forms and writes the two derived entries back
 * into the same map.
 */
#include "nowplayingcredits.h"

#include <QtCore/QStringView>

namespace velmora {

QString creditKey(const QString &name)
{
    const QString lower = name.toLower();
    QString key;
    key.reserve(lower.size());
    // Whole code points, so letters beyond the 16-bit range are not split into surrogates and
    // lost.
    for (const char32_t c : QStringView(lower).toUcs4()) {
        char32_t kept = 0;
        if (c < 0x80) {
            if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
                kept = c;
        } else if (c == 0x03C2) {
            kept = 0x03C3;
        } else if (QChar::isLetter(c) || QChar::isNumber(c)) {
            kept = c;
        }
        if (kept)
            key.append(QString::fromUcs4(&kept, 1));
    }
    return key;
}

namespace {

qsizetype codePoints(const QString &text)
{
    return QStringView(text).toUcs4().size();
}

} // namespace

void nowPlayingCredits(QVariantMap &map)
{
    const QString artist = map.value(QStringLiteral("artist")).toString();
    const QString composer = map.value(QStringLiteral("composer")).toString();
    const QString ka = creditKey(artist);
    const QString kk = creditKey(composer);
    // A key of three characters or fewer is too short to say whose name it shortens.
    const qsizetype kaLength = codePoints(ka);
    // "Bach" beside "Johann Sebastian Bach": "bach" has four characters and lies within
    // "johannsebastianbach", so the target is the composer, who is not shown again.
    const bool shortForm = kaLength >= 4 && kk != ka && kk.contains(ka);
    map.insert(QStringLiteral("artistTarget"), shortForm ? composer : artist);
    // A composer without letters or digits has an empty key, which every text contains, so it
    // stays hidden.
    map.insert(QStringLiteral("composerShown"),
               !composer.isEmpty() && !ka.contains(kk) && (kaLength < 4 || !kk.contains(ka)));
}

} // namespace velmora
