#include "library/scan/folderfiles.h"

#include "common/constants.h"
#include "common/loc.h"
#include "common/platform.h"

#include <QtCore/QCollator>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QLocale>

#include <algorithm>

namespace velmora::scan {

QFileInfoList regularFilesIn(const QString &folder)
{
    return regularFilesIn(folder, nullptr);
}

namespace {

// The listed folder's regular files in listing order, and its subfolders' names.
QFileInfoList filesOf(const QString &folder, const QList<platform::FolderEntry> &entries, QStringList *subfolders)
{
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    QFileInfoList files;
    files.reserve(entries.size());
    for (const platform::FolderEntry &entry : std::as_const(entries)) {
        if (entry.name.startsWith(QLatin1Char('.')))
            continue;
        if (!entry.isDir)
            files.append(QFileInfo(prefix + entry.name));
        else if (subfolders)
            subfolders->append(entry.name);
    }
    return files;
}

QFileInfoList listedFiles(const QString &folder, QStringList *subfolders)
{
    // The directory's own entries say which are regular files, where a listing through QDir
    // asks the disk about each file in turn; a link to a device is no regular file and is never
    // opened. Names that are not valid UTF-8 stay out, as QDir leaves them out.
    QList<platform::FolderEntry> entries;
    QStringList undecodable;
    if (!platform::listFolder(folder, &entries, &undecodable))
        return {};
    return filesOf(folder, entries, subfolders);
}

void sortNaturally(QFileInfoList &files)
{
    // naturalLess orders any two names, so the listing's own order needs no sort by name first.
    std::sort(files.begin(), files.end(),
              [](const QFileInfo &a, const QFileInfo &b) { return naturalLess(a.fileName(), b.fileName()); });
}

} // namespace

QFileInfoList regularFilesIn(const QString &folder, QStringList *subfolders)
{
    QFileInfoList files = listedFiles(folder, subfolders);
    // Name order, as QDir gives it.
    std::sort(files.begin(), files.end(), [](const QFileInfo &a, const QFileInfo &b) { return a.fileName() < b.fileName(); });
    return files;
}

namespace {

QCollator &naturalCollator()
{
    // One per thread: a collator is not safe to share, and making one per call is slow.
    // The C locale's collator compares code points and ignores the numeric mode, which would put
    // track10 before track2 on a machine without a language set; English stands in for it there.
    thread_local QCollator collator = [] {
        const QLocale locale = QLocale().language() == QLocale::C ? QLocale(QLocale::English) : QLocale();
        QCollator c(locale);
        c.setNumericMode(true);
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return collator;
}

} // namespace

bool naturalLess(const QString &a, const QString &b)
{
    const int order = naturalCollator().compare(a, b);
    if (order != 0)
        return order < 0;
    return a < b;
}

QString isoImageIn(const QString &storedFolder)
{
    const QString path = loc::fullStrict(storedFolder);
    if (path.isEmpty())
        return QString();
    for (const QFileInfo &f : regularFilesIn(path)) {
        if (f.suffix().toLower() == QLatin1String("iso"))
            return f.absoluteFilePath();
    }
    return QString();
}

QStringList cueSheetsIn(const QString &folder)
{
    return cueSheetsOf(regularFilesIn(folder));
}

QStringList cueSheetsOf(const QFileInfoList &files)
{
    QFileInfoList cues;
    for (const QFileInfo &f : files) {
        if (f.suffix().toLower() == QLatin1String("cue"))
            cues << f;
    }
    // Listing order, as QDir's name order gives it.
    std::stable_sort(cues.begin(), cues.end(), [](const QFileInfo &a, const QFileInfo &b) { return a.fileName() < b.fileName(); });
    QStringList sheets;
    for (const QFileInfo &f : std::as_const(cues))
        sheets << f.absoluteFilePath();
    return sheets;
}

QFileInfoList filesInNaturalOrder(const QString &folder)
{
    return filesInNaturalOrder(folder, nullptr);
}

QFileInfoList filesInNaturalOrder(const QString &folder, QStringList *subfolders)
{
    QFileInfoList files = listedFiles(folder, subfolders);
    sortNaturally(files);
    return files;
}

QFileInfoList filesInNaturalOrder(const QString &folder, const QList<platform::FolderEntry> &entries,
                                  QStringList *subfolders)
{
    QFileInfoList files = filesOf(folder, entries, subfolders);
    sortNaturally(files);
    return files;
}

QString firstAudioFileIn(const QString &storedFolder)
{
    const QString path = loc::fullStrict(storedFolder);
    if (path.isEmpty())
        return QString();
    return firstAudioFileOf(filesInNaturalOrder(path));
}

QString firstAudioFileOf(const QFileInfoList &naturalOrder)
{
    for (const QFileInfo &f : naturalOrder) {
        const QString suffix = f.suffix().toLower();
        if (suffix != QLatin1String("iso") && audioExtensions.contains(suffix))
            return f.absoluteFilePath();
    }
    return QString();
}

} // namespace velmora::scan
