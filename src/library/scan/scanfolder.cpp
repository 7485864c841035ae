#include "library/scan/scanfolder.h"

#include "library/library.h"
#include "library/scan/filetags.h"

#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>

#include <algorithm>

#include <sys/stat.h>

namespace velmora::scan {

namespace {

bool isAscii(const QString &text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
}

} // namespace

void skipWithReason(ScanStats &stats, const QString &path, const QString &reason)
{
    qInfo().noquote() << QStringLiteral("[scan] %1: skipped — %2").arg(path, reason);
    ++stats.skipped;
    if (stats.skippedFolders.size() < 200)
        stats.skippedFolders.append({path, reason});
}

qint64 folderModifiedMs(const QString &path)
{
    // One stat, without a date object: the look asks this for every folder.
    struct stat st;
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

qint64 expectedPlainSignature(qint64 mtime, int storedTrackCount)
{
    return storedTrackCount == 1 ? mtime + 1 : mtime;
}

qint64 writtenPlainSignature(qint64 mtime, int newTrackCount, bool hasStoredRow, int storedTrackCount)
{
    // A one-track folder is told apart from a folder that used to hold one track, so that a change
    // in either direction is read afresh once more.
    if (newTrackCount == 1)
        return mtime + 1;
    if (hasStoredRow && storedTrackCount == 1)
        return mtime + 2;
    return mtime;
}

QList<int> discNumbersInFileName(const QString &fileName)
{
    static const QRegularExpression pattern(QStringLiteral("(?:^|[^a-z0-9])(?:cd|disc|disk)\\s*0*(\\d{1,2})(?![0-9])"),
                                            QRegularExpression::CaseInsensitiveOption);
    QList<int> numbers;
    auto it = pattern.globalMatch(fileName);
    while (it.hasNext())
        numbers << it.next().captured(1).toInt();
    return numbers;
}

bool applyFileNameDiscs(QVariantList &tracks)
{
    QSet<int> all;
    QList<int> perTrack;
    bool eachOne = true;
    for (const QVariant &t : tracks) {
        const QString name = QFileInfo(t.toMap().value(QStringLiteral("path")).toString()).fileName();
        const QList<int> numbers = discNumbersInFileName(name);
        const QSet<int> distinct(numbers.begin(), numbers.end());
        all.unite(distinct);
        if (distinct.size() == 1)
            perTrack << *distinct.begin();
        else
            eachOne = false;
    }
    const QSet<int> perTrackDistinct(perTrack.begin(), perTrack.end());
    if (eachOne && perTrackDistinct.size() >= 2) {
        for (int i = 0; i < tracks.size(); ++i) {
            QVariantMap entry = tracks.at(i).toMap();
            entry.insert(QStringLiteral("disc"), perTrack.at(i));
            tracks[i] = entry;
        }
    }
    return all.size() >= 2;
}

namespace {

void topTwo(const FolderTally &tally, int *c1, int *c2, QString *key1)
{
    *c1 = 0;
    *c2 = 0;
    for (auto it = tally.albumCounts.cbegin(); it != tally.albumCounts.cend(); ++it) {
        const int c = it.value();
        if (c > *c1) {
            *c2 = *c1;
            *c1 = c;
            if (key1)
                *key1 = it.key();
        } else if (c > *c2) {
            *c2 = c;
        }
    }
}

} // namespace

QString majorityAlbumTitle(const FolderTally &tally)
{
    const int n = tally.filesWithAlbum;
    if (n < 1 || tally.audioFiles > 2 * n)
        return QString();
    int c1 = 0, c2 = 0;
    QString key;
    topTwo(tally, &c1, &c2, &key);
    if ((4 * c1 < n || 2 * c1 < 5 * c2) && 2 * c1 <= n)
        return QString();
    return tally.albumSpellings.value(key);
}

bool isMixtapeFolder(const FolderTally &tally, const QString &folderName, QString *title)
{
    const int n = tally.filesWithAlbum;
    if (n < 5)
        return false;
    int c1 = 0, c2 = 0;
    topTwo(tally, &c1, &c2, nullptr);
    const bool dominates = 2 * c1 > n || (4 * c1 >= n && 2 * c1 >= 5 * c2);

    // Expected number of different albums among m tracks drawn without putting back.
    const int m = std::min(n, 10);
    double expected = 0;
    for (const int c : tally.albumCounts) {
        double p = 1;
        for (int k = 0; k < m; ++k) {
            const int left = n - c - k;
            p *= left > 0 ? double(left) / double(n - k) : 0.0;
        }
        expected += 1 - p;
    }

    bool named = false;
    if (n <= 12) {
        const QString folded = Library::fold(folderName);
        for (auto it = tally.albumSpellings.cbegin(); it != tally.albumSpellings.cend(); ++it) {
            const QString album = Library::fold(it.value());
            if (album.size() > 3 && folded.contains(album)) {
                if (title)
                    *title = it.value();
                named = true;
                break;
            }
        }
    }
    return !dominates && !named && expected >= 0.75 * m;
}

namespace {

bool hasLetterOrDigit(const QString &text)
{
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9'))
            return true;
        if (u >= 0x80 && (c.isLetter() || c.isNumber()))
            return true;
    }
    return false;
}

bool bracketsBalanced(const QString &text)
{
    int round = 0, square = 0;
    for (const QChar c : text) {
        if (c == QLatin1Char('('))
            ++round;
        else if (c == QLatin1Char(')') && --round < 0)
            return false;
        else if (c == QLatin1Char('['))
            ++square;
        else if (c == QLatin1Char(']') && --square < 0)
            return false;
    }
    return round == 0 && square == 0;
}

// Whether the text begins with an ASCII letter none of `starts` (lower case) names: no leading
// pattern below can match there, so most titles need none of them run.
bool beginsWithOtherLetter(const QString &text, QLatin1String starts = QLatin1String())
{
    if (text.isEmpty())
        return false;
    const char16_t c = text.front().unicode();
    const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    return letter && !starts.contains(QChar(c).toLower());
}

bool removeLeading(QString &text, const QRegularExpression &pattern)
{
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch() || m.capturedLength() == 0)
        return false;
    text.remove(0, m.capturedLength());
    return true;
}

} // namespace

QString cleanTrackTitle(const QString &title, const QString &foldedAlbum, const QString &foldedArtist)
{
    static const QRegularExpression separators(QStringLiteral("^[\\s\\-–—_.:,|/\\\\)\\]}]+"));
    static const QRegularExpression discMark(QStringLiteral("^[\\(\\[]?\\s*(?:cd|disc|disk)\\s*0*\\d{1,2}\\s*[\\)\\]]?"),
                                             QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression number(QStringLiteral("^[\\(\\[]?\\s*\\d{1,3}\\s*[\\)\\]]?(?=$|[\\s\\-–—_.:,|/\\\\])"));

    QString t = title;
    bool removed = true;
    while (removed) {
        removed = false;
        if (!beginsWithOtherLetter(t))
            removed |= removeLeading(t, separators);
        if (!beginsWithOtherLetter(t, QLatin1String("cd")))
            removed |= removeLeading(t, discMark);
        for (const QString &name : {foldedAlbum, foldedArtist}) {
            if (name.size() < 3)
                continue;
            const int longest = std::min<int>(t.size(), name.size() + 24);
            if (isAscii(t)) {
                // Folding keeps an ASCII text's length, so only the name's own length can match.
                const int k = int(name.size());
                if (k >= 3 && k <= longest && Library::fold(t.left(k)) == name) {
                    t.remove(0, k);
                    removed = true;
                }
                continue;
            }
            for (int k = longest; k >= 3; --k) {
                if (Library::fold(t.left(k)) == name) {
                    t.remove(0, k);
                    removed = true;
                    break;
                }
            }
        }
        if (!beginsWithOtherLetter(t) && removeLeading(t, number))
            removed = true;
    }
    t = t.trimmed();
    if (t.size() < 2 || t.startsWith(QLatin1Char('(')) || t.startsWith(QLatin1Char('['))
        || t.startsWith(QLatin1Char('{')) || !bracketsBalanced(t) || !hasLetterOrDigit(t))
        return title;
    return t;
}

} // namespace velmora::scan
