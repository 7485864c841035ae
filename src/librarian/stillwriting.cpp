/*
 * Judges from the files lying directly in a folder whether its audio is still arriving, trying the
 * cheapest clue first: file times, then disk blocks against size, then bytes from the middle. Both
 * public functions list the files anew through audioFilesOf, so nothing is kept between calls.
 */
#include "librarian/stillwriting.h"

#include "common/constants.h"
#include "common/platform.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

namespace velmora::librarian {

namespace {

QFileInfoList audioFilesOf(const QString &folder)
{
    QFileInfoList audio;
    // Subfolders are not entered and symbolic links are left out, while hidden files count.
    // Unsorted, so which files get sampled follows the directory's own order.
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::NoSymLinks | QDir::Hidden, QDir::Unsorted);
    for (const QFileInfo &file : files)
        if (audioExtensions.contains(file.suffix().toLower()))
            audio << file;
    return audio;
}

} // namespace

bool folderStillWriting(const QString &folder, int samples, QString *suspect)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    int large = 0;
    for (const QFileInfo &file : audioFilesOf(folder)) {
        const qint64 age = now - file.lastModified().toSecsSinceEpoch();
        if (age >= -3599 && age <= 119)
            return true;
        const qint64 size = file.size();
        // A file still being written by a downloader that reserves its size holds far fewer
        // blocks than its size says.
        const qint64 allocated = platform::allocatedBytes(file.filePath());
        // A negative answer skips this test. For a size of 1000000 the bound is 950000, so 949999
        // allocated bytes count as unfinished.
        if (allocated >= 0 && size > 0 && size * 95 / 100 > allocated) {
            if (suspect)
                *suspect = file.filePath();
            return true;
        }
        // Small files use up none of the samples; a large one that cannot be opened does.
        if (size > 32767 && large++ < samples) {
            QFile f(file.filePath());
            if (!f.open(QIODevice::ReadOnly) || !f.seek(size / 2))
                continue;
            const QByteArray block = f.read(4096);
            if (block.size() == 4096 && block.count('\0') == 4096) {
                if (suspect)
                    *suspect = file.filePath();
                return true;
            }
        }
    }
    return false;
}

qint64 newestAudioChange(const QString &folder)
{
    qint64 newest = 0;
    for (const QFileInfo &file : audioFilesOf(folder))
        newest = qMax(newest, file.lastModified().toSecsSinceEpoch());
    return newest;
}

} // namespace velmora::librarian
