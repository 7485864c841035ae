// The year of each record identified for sure: the first release of its album as the album database
// knows it, or the year in the folder's own name when the album database knows only a reissue.
#include "librarian/librarian.h"

#include "library/library.h"

#include "library/names/years.h"
#include "common/loc.h"
#include "records/albumdbopen.h"
#include "records/currentdatabase.h"
#include "records/matcher.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFileInfo>
#include <QtSql/QSqlQuery>

using namespace velmora;

namespace {

// year and yearSrc hold what is stored now, with NULL read as 0 and as empty text, so that an
// unchanged year can be told from a new one.
struct YearRow
{
    qint64 id = 0;
    QString dir;
    QString mbid;
    int year = 0;
    QString yearSrc;
};

// The side connection on the album database, removed again when the pass ends.
class YearsConnection
{
public:
    // A failed open does not end the pass. isOpen then answers false, and the years come from the
    // matcher alone.
    YearsConnection()
    {
        m_open = mb::openAlbumDatabase(m_db, QString::fromLatin1(name), mb::currentDatabasePath(), mb::OpenMode::ReadOnly);
    }
    ~YearsConnection()
    {
        // Qt wants no QSqlDatabase copy left when a connection is removed, so the member is
        // replaced by an empty one first.
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QString::fromLatin1(name));
    }
    bool isOpen() const { return m_open; }
    QSqlDatabase &db() { return m_db; }

private:
    static constexpr const char *name = "velmora_mb_years";
    QSqlDatabase m_db;
    bool m_open = false;
};

} // namespace

// With an empty dirs every identified record whose stamp is out of date is taken; otherwise only
// the named folders are.
void Librarian::stepYears(QSqlDatabase &db, mb::Matcher &matcher, const QStringList &dirs)
{
    const QString identity = matcher.identity();
    QList<YearRow> rows;
    {
        // year_from holds mbid and identity joined by a bar, so a new match or another album
        // database brings the record back. IS NOT also lets a NULL stamp through.
        QString sql = QStringLiteral("SELECT a.id, a.dir, e.mbid, COALESCE(a.year,0), COALESCE(a.year_src,'') FROM albums a "
                                     "JOIN enrich_album e ON e.dir=a.dir WHERE e.mb_status='MB_OK' AND e.mbid IS NOT NULL "
                                     "AND a.year_from IS NOT (e.mbid || '|' || ?)");
        if (!dirs.isEmpty())
            sql += QStringLiteral(" AND a.dir=?");
        QSqlQuery q(db);
        bool ok = q.prepare(sql);
        // The single empty entry makes the loop run the unfiltered query once; with folders the
        // same prepared query runs once for each.
        const QStringList each = dirs.isEmpty() ? QStringList{QString()} : dirs;
        for (const QString &dir : each) {
            if (!ok)
                break;
            q.addBindValue(identity);
            if (!dirs.isEmpty())
                q.addBindValue(dir);
            ok = q.exec();
            while (ok && q.next()) {
                rows.append({q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString(), q.value(3).toInt(),
                             q.value(4).toString()});
                // One row per folder is enough, even if the join yields more.
                if (!dirs.isEmpty())
                    break;
            }
            q.finish();
        }
        if (!ok)
            return;
    }
    if (rows.isEmpty())
        return;

    QElapsedTimer timer;
    timer.start();
    // Declared before the queries that use it, so that those are destroyed first and the
    // connection is no longer in use when it is removed.
    YearsConnection side;
    QSqlQuery firstDate(side.db());
    bool firstDates = false;
    if (side.isOpen()) {
        QSqlQuery probe(side.db());
        // LIMIT 0 reads no rows but still fails if the column does not exist, in which case the
        // release's own year is used for every record.
        if (probe.exec(QStringLiteral("SELECT first_date FROM album LIMIT 0")))
            firstDates = firstDate.prepare(
                QStringLiteral("SELECT a.first_date FROM release r JOIN album a ON a.id=r.album WHERE r.gid=?"));
    }

    QSqlQuery write(db), stamp(db);
    write.prepare(QStringLiteral("UPDATE albums SET year=?, year_src=?, year_from=? WHERE id=?"));
    stamp.prepare(QStringLiteral("UPDATE albums SET year_from=? WHERE id=?"));
    db.transaction();
    int written = 0, fromFolder = 0;
    for (const YearRow &row : std::as_const(rows)) {
        if (m_library.librarianStopped())
            break;
        const QString stampText = row.mbid + QLatin1Char('|') + identity;
        // Without the side connection the first release date could not be asked for, so the record
        // is left unstamped and is looked at again in a later pass.
        auto stampRecord = [&] {
            if (!side.isOpen())
                return;
            stamp.addBindValue(stampText);
            stamp.addBindValue(row.id);
            stamp.exec();
        };

        int year = 0;
        if (firstDates) {
            // The gid is compared as raw bytes: the 36 characters of the mbid lose their four
            // hyphens, and the 32 hex digits left become 16 bytes.
            firstDate.addBindValue(QByteArray::fromHex(row.mbid.toLatin1().replace('-', QByteArray())));
            if (firstDate.exec() && firstDate.next())
                year = yearOfDate(firstDate.value(0).toString());
            firstDate.finish();
        }
        if (year == 0)
            year = yearOfDate(matcher.releaseByMbid(row.mbid).year);
        // This also catches 0, meaning that no year was found. The stored year stays as it is, and
        // the stamp keeps the record from being asked about again.
        if (year < 1900 || year > 2100) {
            stampRecord();
            continue;
        }

        QString source = QStringLiteral("mb");
        const int folderYear = folderNameYear(QFileInfo(loc::full(row.dir)).fileName());
        // The folder's year wins only when it is at least six years earlier: 1998 with a folder
        // year of 1975 becomes 1975, while a folder year of 1993 leaves 1998. Folder years before
        // 1930 are ignored.
        if (folderYear >= 1930 && year - folderYear >= 6) {
            year = folderYear;
            source = QStringLiteral("folder");
            ++fromFolder;
        }
        // An unchanged year gets only the stamp and is not counted, so a pass that changes nothing
        // sends no signal.
        if (row.year == year && row.yearSrc == source) {
            stampRecord();
            continue;
        }
        write.addBindValue(year);
        write.addBindValue(source);
        // The year is stored even without the side connection, but a NULL year_from then keeps the
        // record due for another look, the same rule as in stampRecord.
        write.addBindValue(side.isOpen() ? QVariant(stampText) : QVariant(QMetaType::fromType<QString>()));
        write.addBindValue(row.id);
        write.exec();
        ++written;
    }
    // A commit that fails is not reported; it must not leave the connection inside the pass's
    // transaction for the steps after this one.
    if (!db.commit())
        db.rollback();

    if (written > 0) {
        if (fromFolder == 0)
            noteOrganise(QStringLiteral("Years for %1 records from the album database · %2 ms").arg(written).arg(timer.elapsed()));
        else
            noteOrganise(QStringLiteral("Years for %1 records · %2 of them from the folder's own name, which knows the "
                                        "music's year where the album database knows only a reissue · %3 ms")
                             .arg(written)
                             .arg(fromFolder)
                             .arg(timer.elapsed()));
        Q_EMIT m_library.shelvesChanged();
    }
}
