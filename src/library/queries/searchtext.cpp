#include "searchtext.h"

#include "library/library.h"
#include "common/loc.h"
#include "searchfold.h"
#include "library/scan/names.h"

#include <QtCore/QHash>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>

namespace velmora {

QString trackSearchText(const QVariantList &tracklist)
{
    QStringList titles;
    for (const QVariant &v : tracklist) {
        const QString title = v.toMap().value(QStringLiteral("title")).toString();
        if (!title.isEmpty())
            titles << title;
    }
    return searchFold(titles.join(QLatin1Char(' ')));
}

bool looksLikeCompilation(const QStringList &artists, const QString &albumArtist)
{
    if (artists.size() <= 4)
        return false;
    // Fewer than five different credits cannot lead to five different artists: most albums stop
    // here, without the pattern.
    QSet<QString> credits;
    for (const QString &entry : artists) {
        credits.insert(entry.isEmpty() ? albumArtist : entry);
        if (credits.size() >= 5)
            break;
    }
    if (credits.size() < 5)
        return false;
    static const QRegularExpression separator(
        QStringLiteral("\\s+(feat\\.?|ft\\.?|featuring|with|vs\\.?|x|and|pres\\.?|presents)\\s+|\\s*[;,&/]\\s*"),
        QRegularExpression::CaseInsensitiveOption);
    QHash<QString, int> counts;
    int highest = 0;
    for (const QString &entry : artists) {
        QString lead = (entry.isEmpty() ? albumArtist : entry).trimmed().toCaseFolded();
        if (lead.startsWith(QLatin1String("the ")))
            lead = lead.mid(4);
        const QRegularExpressionMatch m = separator.match(lead);
        if (m.hasMatch())
            lead = lead.left(m.capturedStart());
        lead = lead.trimmed();
        highest = std::max(highest, ++counts[lead]);
    }
    return counts.size() >= 5 && highest * 4 <= artists.size();
}

} // namespace velmora

QString Library::fold(const QString &s)
{
    return velmora::searchFold(s);
}

QString Library::searchTextFor(const QString &dir, const QString &title, const QString &artist) const
{
    using namespace velmora;
    const QString full = loc::isKey(dir) ? loc::resolveKey(dir) : dir;
    QString text = title + QLatin1Char(' ') + artist;
    QString rest;
    bool matched = false;
    for (const QString &folder : folders()) {
        const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
        if (full.startsWith(prefix)) {
            rest = full.mid(prefix.size());
            matched = true;
            break;
        }
    }
    QStringList names = rest.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (!matched || names.isEmpty()) {
        names = full.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (names.size() > 3)
            names = names.mid(names.size() - 3);
    }
    for (const QString &name : names) {
        if (!scan::isMusicFolderWord(name))
            text += QLatin1Char(' ') + name;
    }
    return searchFold(text);
}
