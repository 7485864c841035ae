#include "common/downloadname.h"

namespace velmora::sharestore {

namespace {

constexpr qsizetype maxStemBytes = 200;

// What could forge a header, a path, or text shown in reverse on the guest's screen.
bool unsafe(QChar c)
{
    const char16_t u = c.unicode();
    return u <= 0x1f || u == 0x7f || u == u'/' || u == u'\\' || (u >= 0x202a && u <= 0x202e)
           || (u >= 0x2066 && u <= 0x2069);
}

QString withoutUnsafe(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text)
        if (!unsafe(c))
            out += c;
    return out;
}

} // namespace

QString splitExtension(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // A dot in first place marks a hidden file, not an extension.
    QString stem = dot > 0 ? fileName.left(dot) : fileName;
    const QString extension = withoutUnsafe(dot > 0 ? fileName.mid(dot) : QString());
    stem = withoutUnsafe(stem);
    stem.replace(QStringLiteral(".."), QStringLiteral("."));
    qsizetype from = 0;
    while (from < stem.size() && (stem.at(from) == QLatin1Char('.') || stem.at(from).isSpace()))
        ++from;
    stem = stem.mid(from).trimmed();
    const QByteArray utf8 = stem.toUtf8();
    if (utf8.size() > maxStemBytes)
        stem = QString::fromUtf8(utf8.left(maxStemBytes));
    if (stem.isEmpty())
        stem = QStringLiteral("file");
    return stem + extension;
}

} // namespace velmora::sharestore
