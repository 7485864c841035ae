#include "library/scan/discnumbers.h"

#include "library/queries/searchfold.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QRegularExpression>
#include <QtCore/QVariantMap>

#include <algorithm>

namespace velmora::scan {

namespace {

const QHash<QString, int> &romanDiscNumbers()
{
    static const QHash<QString, int> table = {
        {"i", 1}, {"ii", 2}, {"iii", 3}, {"iv", 4}, {"v", 5}, {"vi", 6},
        {"vii", 7}, {"viii", 8}, {"ix", 9}, {"x", 10}, {"xi", 11}, {"xii", 12},
    };
    return table;
}

int readDiscNumber(const QString &captured)
{
    const QString text = captured.toLower();
    bool ok = false;
    const int n = text.toInt(&ok);
    if (ok && n != 0)
        return n;
    return romanDiscNumbers().value(text, 0);
}

struct Numbered
{
    int number;
    QString path;
};

QStringList sortedPaths(QList<Numbered> &found)
{
    std::sort(found.begin(), found.end(), [](const Numbered &a, const Numbered &b) {
        return a.number != b.number ? a.number < b.number : a.path < b.path;
    });
    QStringList paths;
    for (const Numbered &n : found)
        paths << n.path;
    return paths;
}

QFileInfoList subfoldersOf(const QString &folder)
{
    // Hidden folders are left out because QDir::Hidden is not asked for.
    return QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

qint64 latestTime(const QStringList &paths)
{
    qint64 latest = 0;
    for (const QString &p : paths)
        latest = std::max(latest, QFileInfo(p).lastModified().toMSecsSinceEpoch());
    return latest;
}

} // namespace

int discNumberAtEnd(const QString &name, QString *albumPart)
{
    static const QRegularExpression atEnd(
        QStringLiteral("^(.*?)[\\s\\-_.\\x{2013}\\x{2014}]*[\\[(]?\\s*(?:cd|disc|disk|dvd)\\s*[-_ ]?\\s*(\\d{1,2}|[ivx]{1,4})\\s*[\\])]?\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = atEnd.match(name);
    if (!m.hasMatch())
        return 0;
    const QString album = m.captured(1).trimmed();
    if (album.isEmpty())
        return 0;
    const int number = readDiscNumber(m.captured(2));
    if (number < 1)
        return 0;
    if (albumPart)
        *albumPart = album;
    return number;
}

int discNumberAtStart(const QString &name, QString *discTitle)
{
    static const QRegularExpression atStart(
        QStringLiteral("^\\s*(?:cd|disc|disk|dvd)\\s*[-_ ]?\\s*(\\d{1,2}|[ivx]{1,4})\\b\\s*(?:[-\\x{2013}\\x{2014}~:._]?\\s*(.*))?$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = atStart.match(name);
    if (!m.hasMatch())
        return 0;
    const int number = readDiscNumber(m.captured(1));
    if (number < 1)
        return 0;
    if (discTitle)
        *discTitle = m.captured(2).trimmed();
    return number;
}

bool sameAlbumDiscFolders(const QString &a, const QString &b)
{
    QString albumA, albumB;
    if (discNumberAtEnd(a, &albumA) == 0 || discNumberAtEnd(b, &albumB) == 0)
        return false;
    return searchFold(albumA) == searchFold(albumB);
}

QStringList discSiblingFolders(const QString &folder)
{
    const QFileInfo info(folder);
    QString album;
    if (discNumberAtEnd(info.fileName(), &album) == 0)
        return {};
    const QString key = searchFold(album);
    QList<Numbered> found;
    for (const QFileInfo &sibling : subfoldersOf(info.absolutePath())) {
        QString part;
        const int number = discNumberAtEnd(sibling.fileName(), &part);
        if (number > 0 && searchFold(part) == key)
            found.append({number, sibling.absoluteFilePath()});
    }
    if (found.size() < 2)
        return {};
    return sortedPaths(found);
}

qint64 latestDiscSiblingTime(const QString &folder)
{
    return latestTime(discSiblingFolders(folder));
}

QStringList discSubfolders(const QString &folder)
{
    QList<Numbered> found;
    for (const QFileInfo &sub : subfoldersOf(folder)) {
        const int number = discNumberAtStart(sub.fileName());
        if (number > 0)
            found.append({number, sub.absoluteFilePath()});
    }
    return sortedPaths(found);
}

qint64 latestDiscSubfolderTime(const QString &folder)
{
    QStringList paths = discSubfolders(folder);
    if (paths.size() < 2)
        return 0;
    paths.prepend(folder);
    return latestTime(paths);
}

void orderByDiscNumber(QList<int> &indexes, const QVariantList &entries, bool numbersAtEnd)
{
    QHash<int, Numbered> numbers;
    for (const int index : indexes) {
        if (index < 0 || index >= entries.size() || numbers.contains(index))
            continue;
        const QString path = entries.at(index).toMap().value(QStringLiteral("path")).toString();
        const QString name = QFileInfo(path).fileName();
        numbers.insert(index, {numbersAtEnd ? discNumberAtEnd(name) : discNumberAtStart(name), path});
    }
    // Equal numbers go by path, as discSiblingFolders lists them: the first is the joined album's.
    std::sort(indexes.begin(), indexes.end(), [&numbers](int a, int b) {
        const Numbered &x = numbers[a];
        const Numbered &y = numbers[b];
        return x.number != y.number ? x.number < y.number : x.path < y.path;
    });
}

} // namespace velmora::scan
