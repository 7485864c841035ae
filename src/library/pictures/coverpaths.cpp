/*
 * Translates between cover references as they are stored and paths on this computer, and lays out
 * the folders for covers and faces. toCoverRef() shortens a path to a "cache:" reference or a key
 * from loc, and coverRefToLocalPath() goes the other way. Both know a current covers folder and an
 * older one that files are moving from, so references work during a move. The folders come from
 * the settings at each call unless a CoverFolders value is passed in. A reader of disc numbers in
 * names stands at the end.
 */
#include "coverpaths.h"

#include "common/loc.h"

#include "common/settings.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QUrl>

namespace velmora {

QString coversFolder()
{
    Settings s;
    const QString dir = s.value(QStringLiteral("storage/coversDir")).toString();
    // A folder set by the user wins; otherwise the covers lie beside library.db in the settings
    // folder.
    if (!dir.isEmpty())
        return dir;
    return QFileInfo(settingsDir() + QStringLiteral("/library.db")).absolutePath() + QStringLiteral("/covers");
}

QString facesFolder()
{
    // Faces lie next to the covers: with covers in "/data/covers" this is "/data/faces", so
    // changing the covers setting moves this path too.
    return QFileInfo(coversFolder()).absolutePath() + QStringLiteral("/faces");
}

QString facePhotoPath(const QString &file)
{
    static const QStringList known = {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                                      QStringLiteral("webp"), QStringLiteral("gif"),  QStringLiteral("tif"),
                                      QStringLiteral("tiff"), QStringLiteral("svg")};
    const int dot = file.lastIndexOf(QLatin1Char('.'));
    QString suffix = dot >= 0 ? file.mid(dot + 1).toLower() : QString();
    // Whatever follows the last dot may be no picture suffix at all, so anything off the list
    // becomes "jpg".
    if (!known.contains(suffix))
        suffix = QStringLiteral("jpg");
    // The name depends on the whole text of the reference, so the same text leads to the same path
    // each time.
    const QByteArray sha = QCryptographicHash::hash(file.toUtf8(), QCryptographicHash::Sha1).toHex();
    return facesFolder() + QStringLiteral("/f-") + QString::fromLatin1(sha) + QLatin1Char('.') + suffix;
}

QString coversMovingFrom()
{
    Settings s;
    return s.value(QStringLiteral("storage/coversMovingFrom")).toString();
}

QString coverFilePath(const QString &name, const QString &suffix)
{
    // Spreads the covers over subfolders named by the fourth and fifth characters: "xy-AB12" with
    // ".jpg" goes to "ab/xy-AB12.jpg". The folder is lower-cased, the file name is not.
    return coversFolder() + QLatin1Char('/') + name.mid(3, 2).toLower() + QLatin1Char('/') + name + suffix;
}

bool ensureFolderFor(const QString &filePath)
{
    const QString dir = QFileInfo(filePath).absolutePath();
    QDir().mkpath(dir);
    // The check looks at the outcome and not at mkpath(), so it also fails when a plain file has
    // the folder's name.
    return QFileInfo(dir).isDir();
}

CoverFolders CoverFolders::read()
{
    // Taking both folders once lets a caller convert many texts without reading the settings for
    // each.
    return {coversFolder(), coversMovingFrom()};
}

QString toCoverRef(const QString &text)
{
    return text.isEmpty() ? QString() : toCoverRef(text, CoverFolders::read());
}

QString toCoverRef(const QString &text, const CoverFolders &folders)
{
    if (text.isEmpty())
        return {};
    if (text.startsWith(QLatin1String("cache:")) || text.startsWith(QLatin1Char('@')))
        return text;
    QString local;
    if (text.startsWith(QLatin1String("file:")))
        local = QUrl(text).toLocalFile();
    else if (!loc::isRelative(text))
        local = text;
    // Relative texts and URLs that name no local file end up here and are returned unchanged.
    if (local.isEmpty())
        return text;
    local = QDir::cleanPath(local);
    for (const QString &folderText : {folders.current, folders.movingFrom}) {
        if (folderText.isEmpty())
            continue;
        const QString folder = QDir::cleanPath(folderText);
        // The length test keeps the folder itself from becoming an empty reference. With
        // "/data/covers", the path "/data/covers/ab/x.jpg" becomes "cache:ab/x.jpg"; the extra 1
        // skips the slash.
        if (loc::isUnder(folder, local) && local.size() > folder.size())
            return QStringLiteral("cache:") + local.mid(folder.size() + 1);
    }
    const QString key = loc::keyOrEmpty(local);
    return key.isEmpty() ? text : key;
}

QString coverRefToLocalPath(const QString &ref)
{
    QString url = ref;
    if (ref.startsWith(QLatin1String("cache:"))) {
        const QString rel = ref.mid(6);
        QString path = coversFolder() + QLatin1Char('/') + rel;
        const QString old = coversMovingFrom();
        // The old folder is used when the file is there and not yet in the new one. If neither has
        // it, the path in the current folder is returned.
        if (!old.isEmpty() && !QFileInfo::exists(path) && QFileInfo::exists(old + QLatin1Char('/') + rel))
            path = old + QLatin1Char('/') + rel;
        url = QUrl::fromLocalFile(path).toString();
    } else if (ref.startsWith(QLatin1Char('@'))) {
        const QString full = loc::fullIfSameAnchor(ref);
        url = full.isEmpty() ? QString() : QUrl::fromLocalFile(full).toString();
    }
    if (url.startsWith(QLatin1String("file:")))
        return QUrl(url).toLocalFile();
    // What is left is neither a cache reference nor a file URL: relative text gives an empty path,
    // the rest passes through as it is.
    if (loc::isRelative(url))
        return {};
    return url;
}

} // namespace velmora

#include <QtCore/QRegularExpression>

namespace velmora {

int discNumberFromName(const QString &name)
{
    // The first form must open the name, as in "CD 02"; the bracketed one may stand anywhere, as
    // in "Alpha (Disc 2)". The look-aheads refuse ranges such as "CD 1-2" or "CD1 - CD2", and
    // (?!\d) stops "CD 12-13" from matching as a shorter number.
    static const QRegularExpression pattern(
        QStringLiteral("^\\s*(?:cd|disc|disk|dvd)\\s*0*(\\d+)(?!\\d)(?![-\u2013]\\d|\\s*[-\u2013]\\s*(?:cd|disc|disk|dvd)\\s*\\d)"
                       "|\\((?:cd|disc|disk|dvd)\\s*0*(\\d+)\\)"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = pattern.match(name);
    if (!m.hasMatch())
        return -1;
    const QString digits = m.captured(1).isEmpty() ? m.captured(2) : m.captured(1);
    bool ok = false;
    const int n = digits.toInt(&ok);
    // Digits too large for an int count as no disc number.
    return ok ? n : -1;
}

} // namespace velmora
