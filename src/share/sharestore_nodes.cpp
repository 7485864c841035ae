// The file tree of a folder share that a guest browses, and the look-ups that keep a guest's
// request inside the share's folders.
#include "share/sharetree.h"
#include "share/sharestore_common.h"
#include "share/sharestore.h"

#include "common/constants.h"
#include "common/loc.h"

#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

#include <sys/stat.h>

#include <algorithm>

namespace velmora::sharestore {

namespace {

using detail::isAtOrUnder;

// Counted in files, so folders never trigger a report. A walk over 950 files reports at 400 and
// 800, and rebuildNodes sends the closing 950 itself.
constexpr qint64 progressEvery = 400;


// One share_root row, resolved afresh on each call of sharedRoots because a drive may come or go
// and a link may change in between.
struct Root
{
    QString stored;    // share_root.path as written
    QString full;      // where it opens now; empty while its drive is absent
    QString canonical; // empty when it does not resolve
};

// The share's folders as they resolve now; false when they cannot be read.
bool sharedRoots(QSqlDatabase &db, const QString &shareId, QList<Root> *roots)
{
    // A folder that does not resolve is still appended, with an empty canonical, so callers must
    // test that field first. A share without folders gives true and an empty list.
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT path FROM share_root WHERE share_id=?"));
    query.addBindValue(shareId);
    if (!query.exec())
        return false;
    while (query.next()) {
        Root root;
        root.stored = query.value(0).toString();
        root.full = loc::fullStrict(root.stored);
        root.canonical = root.full.isEmpty() ? QString() : QFileInfo(root.full).canonicalFilePath();
        roots->append(root);
    }
    return true;
}

// Values are bound by position, so this order must match the column list of the INSERT that
// rebuildNodes prepares. That one prepared statement is run again for each node.
bool insertNode(QSqlQuery &insert, const QString &id, const QString &shareId, const QString &parent,
                const QString &name, bool isDir, qint64 size, qint64 mtime, const QString &path)
{
    insert.addBindValue(id);
    insert.addBindValue(shareId);
    // A share's top folders come with an empty parent and are stored with SQL NULL, which sets
    // them apart from nodes inside a folder.
    insert.addBindValue(parent.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(parent));
    insert.addBindValue(name);
    insert.addBindValue(isDir ? QStringLiteral("dir") : QStringLiteral("file"));
    insert.addBindValue(isDir ? 0 : size);
    insert.addBindValue(mtime);
    insert.addBindValue(path);
    return insert.exec();
}

// Divides by 1024 until the value drops below that or TB is reached. Above the byte range, values
// under 10 keep one decimal: 1536 gives "1.5 KB", 20480 gives "20 KB" and 900 gives "900 B".
QString sizeText(qint64 size)
{
    static const char *const units[] = {"B", "KB", "MB", "GB", "TB"};
    double value = double(size);
    int unit = 0;
    while (value >= 1024 && unit < 4) {
        value /= 1024;
        ++unit;
    }
    const int decimals = (unit > 0 && value < 10) ? 1 : 0;
    return QStringLiteral("%1 %2").arg(QString::number(value, 'f', decimals), QLatin1String(units[unit]));
}

} // namespace

bool isLendableFile(const QString &fileName)
{
    static const QStringList pictureSuffixes = {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                                                QStringLiteral("webp"), QStringLiteral("gif")};
    if (hasAudioSuffix(fileName))
        return true;
    // The last dot decides and case is ignored: "cover.JPG" passes, while a name without a dot
    // yields -1 and fails.
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 && pictureSuffixes.contains(fileName.mid(dot + 1).toLower());
}

// Works depth first and creates a folder's id before descending, since the children need it as
// their parent. Returns false only on cancellation; an entry that cannot be examined is skipped.
// While folder moves down, root stays the share folder's canonical path.
bool walkNodes(QSqlQuery &insert, const QString &shareId, const QString &parentId, const QString &folder,
               const QString &root, WalkCounters &counters, const std::atomic_bool *cancel,
               const WalkProgress &progress)
{
    QStringList names = QDir(folder).entryList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                                               QDir::NoSort);
    // Sorting by code unit makes the walk order repeatable and independent of the locale.
    std::sort(names.begin(), names.end());
    for (const QString &name : qAsConst(names)) {
        if (cancel && cancel->load())
            return false;
        if (name.startsWith(QLatin1Char('.')))
            continue;
        const QString path = folder + QLatin1Char('/') + name;
        // lstat: a link or a pipe, socket or device under the name gets no node.
        struct stat st;
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        const bool isDir = S_ISDIR(st.st_mode);
        if (!isDir && !(S_ISREG(st.st_mode) && isLendableFile(name)))
            continue;
        // lstat judges just the last name in the path, so the whole path is resolved again and
        // must still lie under root. This catches a parent folder swapped for a link during the
        // walk.
        const QString canonical = QFileInfo(path).canonicalFilePath();
        if (canonical.isEmpty() || !isAtOrUnder(canonical, root))
            continue;
        const QString id = randomId();
        const qint64 size = isDir ? 0 : qint64(st.st_size);
        insertNode(insert, id, shareId, parentId, name, isDir, size, qint64(st.st_mtime), canonical);
        if (isDir) {
            ++counters.dirs;
            if (!walkNodes(insert, shareId, id, canonical, root, counters, cancel, progress))
                return false;
        } else {
            ++counters.files;
            counters.bytes += size;
            if (progress && counters.files % progressEvery == 0)
                progress(counters.files, counters.bytes);
        }
    }
    return true;
}

// Without readable folders it stops before the transaction, so the earlier tree stays. A folder
// skipped in the loop ends up without nodes, as the DELETE covers the whole share.
NodeTreeSummary rebuildNodes(QSqlDatabase &db, const QString &shareId, const std::atomic_bool *cancel,
                             const WalkProgress &progress)
{
    NodeTreeSummary result;
    QList<Root> roots;
    if (!sharedRoots(db, shareId, &roots) || roots.isEmpty()) {
        result.error = QStringLiteral("no roots");
        return result;
    }

    // A reader sees the old tree or the new one, never half of either.
    QSqlQuery(db).exec(QStringLiteral("BEGIN"));
    QSqlQuery clear(db);
    clear.prepare(QStringLiteral("DELETE FROM share_node WHERE share_id=?"));
    clear.addBindValue(shareId);
    clear.exec();
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral("INSERT INTO share_node(id,share_id,parent,name,kind,size,mtime,path) "
                                  "VALUES(?,?,?,?,?,?,?,?)"));

    WalkCounters counters;
    for (const Root &root : qAsConst(roots)) {
        if (root.canonical.isEmpty())
            continue; // drive absent or folder gone
        // Tested at each rebuild and on the resolved path, since a stored path can come to point
        // elsewhere later.
        if (!folderRefusal(root.canonical).isEmpty()) {
            qWarning() << "[share] root" << root.stored << "now resolves to a refused folder — skipped";
            continue;
        }
        // fileName() is empty for a path such as "/", so the stored path then serves as the name.
        QString name = QFileInfo(root.full).fileName();
        if (name.isEmpty())
            name = root.stored;
        const QString id = randomId();
        insertNode(insert, id, shareId, QString(), name, true, 0,
                   QFileInfo(root.canonical).lastModified().toSecsSinceEpoch(), root.canonical);
        // The share's own folder counts too: one with two subfolders adds three to dirs.
        ++counters.dirs;
        if (!walkNodes(insert, shareId, id, root.canonical, root.canonical, counters, cancel, progress)) {
            // Brings the deleted rows back. The counts returned below tell how far the walk got,
            // not what the table holds.
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            result.files = counters.files;
            result.bytes = counters.bytes;
            result.dirs = counters.dirs;
            result.error = QStringLiteral("cancelled");
            return result;
        }
    }
    QSqlQuery(db).exec(QStringLiteral("COMMIT"));
    if (progress)
        progress(counters.files, counters.bytes);
    // The totals are read back from the table, so they describe stored rows and not the walk's
    // counters.
    return nodeSummary(db, shareId);
}

NodeTreeSummary nodeSummary(QSqlDatabase &db, const QString &shareId)
{
    NodeTreeSummary result;
    QSqlQuery query(db);
    // SUM over no rows is NULL, which COALESCE turns into 0 for a share without files.
    query.prepare(QStringLiteral("SELECT COUNT(*), COALESCE(SUM(size),0) FROM share_node WHERE share_id=? AND kind='file'"));
    query.addBindValue(shareId);
    if (query.exec() && query.next()) {
        result.files = query.value(0).toLongLong();
        result.bytes = query.value(1).toLongLong();
    }
    query.prepare(QStringLiteral("SELECT COUNT(*) FROM share_node WHERE share_id=? AND kind='dir'"));
    query.addBindValue(shareId);
    if (query.exec() && query.next())
        result.dirs = query.value(0).toLongLong();
    query.prepare(QStringLiteral(
        "SELECT name,size FROM share_node WHERE share_id=? AND kind='file' ORDER BY size DESC LIMIT 10"));
    query.addBindValue(shareId);
    if (query.exec()) {
        while (query.next())
            result.largest.append(largestLine(query.value(0).toString(), query.value(1).toLongLong()));
    }
    result.ok = true;
    return result;
}

QString largestLine(const QString &name, qint64 size)
{
    // The size is padded on the right to nine characters so that names line up: "1.5 KB" gets
    // three extra spaces. The name is substituted last, so a "%1" inside a file name stays as it
    // is.
    return QStringLiteral("%1  %2").arg(sizeText(size), -9).arg(name);
}

// Node and share must match together, so an id from another share finds nothing. Folders and
// revoked or expired shares also give an empty string; expires=0 means no end. The path dates from
// the last rebuild, whereas pathInShare tests against the folders as they resolve now.
QString nodePath(QSqlDatabase &db, const QString &shareId, const QString &nodeId)
{
    if (shareId.isEmpty() || nodeId.isEmpty())
        return QString();
    QSqlQuery query(db);
    query.prepare(QStringLiteral(
        "SELECT n.path FROM share_node n JOIN share s ON s.id=n.share_id WHERE n.id=? AND n.share_id=? "
        "AND n.kind='file' AND s.revoked=0 AND (s.expires=0 OR s.expires>strftime('%s','now'))"));
    query.addBindValue(nodeId);
    query.addBindValue(shareId);
    if (!query.exec() || !query.next())
        return QString();
    return query.value(0).toString();
}

bool pathInShare(QSqlDatabase &db, const QString &shareId, const QString &path)
{
    if (path.isEmpty())
        return false;
    // Resolved again on each call, so a folder that is gone or has become refused admits nothing,
    // even while old nodes still carry its paths.
    QList<Root> roots;
    if (!sharedRoots(db, shareId, &roots))
        return false;
    // Compared as passed: the caller hands in the real path of what it is about to open.
    for (const Root &root : qAsConst(roots)) {
        if (root.canonical.isEmpty() || !folderRefusal(root.canonical).isEmpty())
            continue;
        if (isAtOrUnder(path, root.canonical))
            return true;
    }
    return false;
}

} // namespace velmora::sharestore
