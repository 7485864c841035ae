#include "records/recordstidy.h"

#include "common/settings.h"
#include "records/albumdbchecks.h"
#include "records/currentdatabase.h"
#include "records/matcher.h"
#include "records/recordsfiles.h"
#include "records/recordsfolder.h"
#include "records/recordsfolderlock.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>

#include <algorithm>

namespace velmora::mb {

namespace {

bool isRecordsFileName(const QString &name)
{
    static const QRegularExpression pattern{QString::fromLatin1(recordsFileNamePattern())};
    return pattern.match(name).hasMatch();
}

bool exists(const QString &path)
{
    return QFileInfo::exists(path);
}

OkMark adoptedMark(const DatabaseStamps &stamps)
{
    OkMark mark = markOfStamps(stamps);
    mark.adopted = true;
    return mark;
}

void removeFolderIfEmpty(const QString &folder)
{
    QDir().rmdir(folder);
}

// A journal moved into the records folder by an adoption that was killed before its database
// followed goes back beside the old file, so that the old file is whole again.
void putBackJournal(const QString &old, QStringList &lines)
{
    if (exists(old + QStringLiteral("-wal")))
        return;
    const QString journalName = recordsFileName(readDatabaseStamps(old, true)) + QStringLiteral("-wal");
    const QString folder = recordsDir();
    const QStringList entries =
        QDir(folder).entryList({QStringLiteral("records-*.db-wal")}, QDir::Files | QDir::Hidden, QDir::Unsorted);
    for (const QString &entry : entries) {
        const QString database = folder + QLatin1Char('/') + entry.chopped(4);
        if (exists(database) || entry != journalName)
            continue;
        renameReplacing(folder + QLatin1Char('/') + entry, old + QStringLiteral("-wal"));
        if (exists(database + QStringLiteral("-shm")))
            renameReplacing(database + QStringLiteral("-shm"), old + QStringLiteral("-shm"));
        lines << QStringLiteral("an interrupted adoption: the journal was put back beside the old database");
        return;
    }
}

// Step 4 and 5: a database moved in whose mark was never written is marked now.
void finishInterruptedAdoption(const QString &keepName, QStringList &lines)
{
    const QString folder = recordsDir();
    QString best;
    DatabaseStamps bestStamps;
    const QStringList names = QDir(folder).entryList({QStringLiteral("records-*.db")}, QDir::Files, QDir::Unsorted);
    for (const QString &name : names) {
        const QString path = folder + QLatin1Char('/') + name;
        if (!isRecordsFileName(name) || exists(okMarkPath(path)) || name == keepName
            || !exists(adoptingMarkerPath(name)))
            continue;
        const DatabaseStamps stamps = readDatabaseStamps(path);
        if (!stampsUsable(stamps) || recordsFileName(stamps) != name)
            continue;
        const int byDistill = stamps.distill.compare(bestStamps.distill, Qt::CaseSensitive);
        if (best.isEmpty() || byDistill > 0 || (byDistill == 0 && stamps.dataVersion > bestStamps.dataVersion)) {
            best = path;
            bestStamps = stamps;
        }
    }
    if (best.isEmpty())
        return;
    const QString name = QFileInfo(best).fileName();
    QString error;
    if (writeOkMark(best, adoptedMark(bestStamps), &error)) {
        QFile::remove(adoptingMarkerPath(name));
        writeCurrentPointer(best);
    }
    if (exists(okMarkPath(best)))
        lines << QStringLiteral("%1 was complete but unmarked (interrupted) — marked").arg(name);
    else
        lines << QStringLiteral("%1 was complete but unmarked, and could not be marked (%2)").arg(name, error);
}

// A database whose mark cannot be read but whose own stamps name it and whose contents are sound is
// the listener's only copy as often as not: it gets a new mark rather than the bin.
void markSoundDatabasesAgain(const QString &keepName, QStringList &lines, QSet<QString> &spared)
{
    const QString folder = recordsDir();
    const QStringList names = QDir(folder).entryList({QStringLiteral("records-*.db")}, QDir::Files, QDir::Name);
    for (const QString &name : names) {
        const QString path = folder + QLatin1Char('/') + name;
        if (!isRecordsFileName(name) || name == keepName || QFileInfo(path).isSymLink()
            || exists(adoptingMarkerPath(name)) || readOkMark(path))
            continue;
        const DatabaseStamps stamps = readDatabaseStamps(path);
        if (!stampsUsable(stamps) || recordsFileName(stamps) != name || !albumDatabaseFault(path).why.isEmpty())
            continue;
        OkMark mark = markOfStamps(stamps);
        mark.checked = true;
        QString error;
        if (writeOkMark(path, mark, &error))
            lines << QStringLiteral("%1 had no mark that could be read; its own stamps and a quick check are sound — "
                                    "marked again")
                         .arg(name);
        else {
            // Sound as it is: it stays for a start that can mark it, rather than being removed as unmarked.
            spared.insert(name);
            lines << QStringLiteral("%1 had no mark that could be read, and could not be marked again (%2) — kept, "
                                    "and not used until it can be marked")
                         .arg(name, error);
        }
    }
}

// The other usable databases of this kind, the best first.
QStringList otherUsableDatabases(const QString &current, const QString &keepName)
{
    struct Candidate
    {
        QString path;
        OkMark mark;
    };
    QList<Candidate> candidates;
    const QString folder = recordsDir();
    const QStringList names = QDir(folder).entryList({QStringLiteral("records-*.db")}, QDir::Files, QDir::Name);
    for (const QString &name : names) {
        const QString path = folder + QLatin1Char('/') + name;
        OkMark mark;
        if (!isRecordsFileName(name) || name == keepName || path == current || !isUsableDatabase(path, &mark))
            continue;
        candidates.append({path, mark});
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate &a, const Candidate &b) {
        const int byDistill = a.mark.distill.compare(b.mark.distill, Qt::CaseSensitive);
        return byDistill > 0 || (byDistill == 0 && a.mark.dataVersion > b.mark.dataVersion);
    });
    QStringList paths;
    for (const Candidate &candidate : std::as_const(candidates))
        paths << candidate.path;
    return paths;
}

// Renames a damaged database out of the way; the next start removes it.
void setAside(const QString &path, const QString &why, QStringList &lines, QSet<QString> &spared)
{
    const QString name = QFileInfo(path).fileName();
    const QString aside = path + QStringLiteral(".damaged");
    QFile::remove(aside);
    if (renameReplacing(path, aside)) {
        removeDatabaseFiles(path);
        spared.insert(QFileInfo(aside).fileName());
        lines << QStringLiteral("%1 is damaged (%2) — set aside").arg(name, why);
    } else {
        lines << QStringLiteral("%1 is damaged (%2) and could not be set aside").arg(name, why);
        spared.insert(name);
    }
}

// A database found damaged while in use is looked at again, and set aside when the look agrees.
void setAsideNotedDamage(QStringList &lines, QSet<QString> &spared)
{
    const QString key = QStringLiteral("mb/damagedCurrent");
    const QString name = Settings().value(key).toString();
    if (name.isEmpty())
        return;
    Settings().remove(key);
    const QString path = recordsDir() + QLatin1Char('/') + name;
    if (!isRecordsFileName(name) || !exists(path) || QFileInfo(path).isSymLink())
        return;
    const DatabaseFault fault = albumDatabaseFault(path);
    if (fault.damaged)
        setAside(path, fault.why, lines, spared);
}

// Before anything else of this kind is removed, the current database has to open as the matcher
// opens it and pass a quick check. A damaged one is set aside and the best other that opens takes
// its place. `spared` receives the names that step 7 must leave this time.
QString proveCurrent(const QString &current, const QString &keepName, QStringList &lines, QSet<QString> &spared)
{
    if (current.isEmpty() || current == oldDatabasePath())
        return current;
    const QString name = QFileInfo(current).fileName();
    const QStringList others = otherUsableDatabases(current, keepName);
    if (others.isEmpty())
        return current;

    DatabaseFault fault = albumDatabaseFault(current);
    if (fault.why.isEmpty()) {
        // A file may pass every check of its pages and still answer nothing: the older one stays
        // in use until the newer has shown that it answers what the older did.
        fault.why = answeringFault(current, others.first());
        fault.damaged = !fault.why.isEmpty();
    }
    if (fault.why.isEmpty())
        return current;

    if (fault.damaged) {
        setAside(current, fault.why, lines, spared);
    } else {
        // A passing condition of this computer: everything stays, and the next start tries again.
        lines << QStringLiteral("%1 cannot be used just now (%2)").arg(name, fault.why);
        spared.insert(name);
    }
    for (const QString &other : others)
        spared.insert(QFileInfo(other).fileName());

    for (const QString &other : others) {
        const Matcher matcher(other);
        if (!matcher.isOpen())
            continue;
        if (fault.damaged)
            writeCurrentPointer(other);
        lines << QStringLiteral("%1 is used instead").arg(QFileInfo(other).fileName());
        return other;
    }
    return fault.damaged ? QString() : current;
}

// Step 7: by file name, the first rule that applies decides.
void removeWhatDoesNotBelong(const QString &current, const QString &keepName, const QSet<QString> &spared,
                             QStringList &lines)
{
    const QString folder = recordsDir();
    const QStringList names =
        QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString &name : names) {
        const QString path = folder + QLatin1Char('/') + name;
        if (name == QLatin1String(".lock") || name == QLatin1String("current") || spared.contains(name))
            continue;
        if (name == QLatin1String("current.new")) {
            QFile::remove(path);
        } else if (name.startsWith(QLatin1String(".adopting-"))) {
            if (!exists(folder + QLatin1Char('/') + name.mid(10)))
                QFile::remove(path);
        } else if (isRecordsFileName(name)) {
            if (QFileInfo(path).absoluteFilePath() == current || (!keepName.isEmpty() && name == keepName))
                continue;
            OkMark mark;
            // With no current database, one of another kind stays for the start-up to report.
            if (current.isEmpty() && readOkMark(path, &mark) && mark.schema != 11)
                continue;
            removeDatabaseFiles(path);
            lines << QStringLiteral("removed %1 (not the current album database)").arg(name);
        } else if (name.startsWith(QLatin1String("records-")) && name.endsWith(QLatin1String(".db.damaged"))) {
            // Set aside at an earlier start; the database that replaced it has opened since.
            QFile::remove(path);
        } else if (name.endsWith(QLatin1String(".ok.new"))) {
            QFile::remove(path);
        } else if (name.endsWith(QLatin1String(".ok"))) {
            if (!exists(path.chopped(3) + QStringLiteral(".db")))
                QFile::remove(path);
        }
    }
}

void clearOldPlace(const QString &current, QStringList &lines)
{
    const QString old = oldDatabasePath();
    if (current.isEmpty() || current == old)
        return;
    bool removed = false;
    for (const char *ending : {"", "-wal", "-shm", ".part", ".zst.part", ".zst.part.whose"}) {
        const QString path = old + QLatin1String(ending);
        if (exists(path) && QFile::remove(path))
            removed = true;
    }
    if (removed)
        lines << QStringLiteral("removed what was left at the old place");
    removeFolderIfEmpty(QFileInfo(old).absolutePath());
}

} // namespace

void adoptOldDatabase(QStringList &lines)
{
    const QString old = oldDatabasePath();
    if (!exists(old))
        return;
    putBackJournal(old, lines);

    // Reading may replay the journal and leave journal files that were not there: those go again.
    const QString oldWal = old + QStringLiteral("-wal");
    const QString oldShm = old + QStringLiteral("-shm");
    const bool hadWal = exists(oldWal);
    const bool hadShm = exists(oldShm);
    const DatabaseStamps stamps = readDatabaseStamps(old);
    if (!hadWal)
        QFile::remove(oldWal);
    if (!hadShm)
        QFile::remove(oldShm);
    if (!stampsUsable(stamps)) {
        const QString epoch = stamps.idEpoch.isEmpty() ? QStringLiteral("none") : stamps.idEpoch.left(12);
        lines << QStringLiteral("the old album database is not one this version reads (schema %1, epoch %2, version "
                                "%3) — not adopted")
                     .arg(stamps.schema)
                     .arg(epoch)
                     .arg(stamps.dataVersion);
        return;
    }

    const QString name = recordsFileName(stamps);
    const QString target = recordsDir() + QLatin1Char('/') + name;
    if (exists(target)) {
        if (readOkMark(target)) {
            QFile::remove(oldWal);
            QFile::remove(oldShm);
            QFile::remove(old);
            lines << QStringLiteral("the old album database is already here as %1 — the old copy removed").arg(name);
            return;
        }
        removeDatabaseFiles(target);
        lines << QStringLiteral("a half-finished %1 removed, to adopt the old one in its place").arg(name);
    }

    const QString marker = adoptingMarkerPath(name);
    {
        QFile file(marker);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || !file.flush()) {
            lines << QStringLiteral("the old album database could not be adopted (%1) — used where it is")
                         .arg(file.errorString());
            return;
        }
    }
    syncFolder(recordsDir());
    passedRecordsStep("old-marker");

    // The journal goes first: a database without its journal would lose what only the journal holds.
    QStringList moved;
    QString error;
    bool failed = false;
    for (const QLatin1String ending : {QLatin1String("-wal"), QLatin1String("-shm")}) {
        if (!exists(old + ending))
            continue;
        if (!renameReplacing(old + ending, target + ending, &error)) {
            failed = true;
            break;
        }
        moved << ending;
        passedRecordsStep(ending == QLatin1String("-wal") ? "old-wal-moved" : "old-shm-moved");
    }
    if (!failed && renameReplacing(old, target, &error)) {
        passedRecordsStep("old-moved");
        syncFolder(recordsDir());
        syncFolder(QFileInfo(old).absolutePath());
        passedRecordsStep("old-synced");
        QString markError;
        if (writeOkMark(target, adoptedMark(stamps), &markError)) {
            passedRecordsStep("old-marked");
            QFile::remove(marker);
            passedRecordsStep("old-marker-removed");
            writeCurrentPointer(target);
            passedRecordsStep("old-pointed");
            removeFolderIfEmpty(QFileInfo(old).absolutePath());
            lines << QStringLiteral("adopted the old album database → %1").arg(name);
            return;
        }
        renameReplacing(target, old);
        for (const QLatin1String ending : {QLatin1String("-wal"), QLatin1String("-shm")}) {
            if (exists(target + ending))
                renameReplacing(target + ending, old + ending);
        }
        QFile::remove(marker);
        lines << QStringLiteral("the old album database was not marked (%1) — put back, used where it is")
                     .arg(markError);
        return;
    }
    for (const QString &ending : std::as_const(moved))
        renameReplacing(target + ending, old + ending);
    QFile::remove(marker);
    lines << QStringLiteral("the old album database could not be adopted (%1) — used where it is").arg(error);
}

TidyReport tidyRecordsFolder(int waitMs, const QString &keepName)
{
    TidyReport report;
    QDir().mkpath(recordsDir());
    RecordsFolderLock lock;
    if (!lock.lockWithin(waitMs)) {
        report.lines << (lock.failed() ? QStringLiteral("the album database folder cannot be locked (%1) — adoption "
                                                         "and cleaning skipped")
                                             .arg(lock.errorText())
                                       : QStringLiteral("another Velmora holds the album database — adoption and "
                                                        "cleaning skipped"));
        lock.unlock();
        report.currentPath = currentDatabasePath();
        return report;
    }

    adoptOldDatabase(report.lines);
    finishInterruptedAdoption(keepName, report.lines);
    QSet<QString> spared;
    markSoundDatabasesAgain(keepName, report.lines, spared);

    // The answer for the whole run replaces anything asked before the tidy.
    setAsideNotedDamage(report.lines, spared);
    report.currentPath = proveCurrent(findCurrentDatabase(), keepName, report.lines, spared);
    resetCurrentDatabaseCache();
    noteCurrentDatabasePath(report.currentPath);

    removeWhatDoesNotBelong(report.currentPath, keepName, spared, report.lines);
    clearOldPlace(report.currentPath, report.lines);
    lock.unlock();
    return report;
}

} // namespace velmora::mb
