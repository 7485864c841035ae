/*
 * Opens one album database and decides whether it can be read. The constructor opens the
 * connection, sets the memory map, then accepts the file only if its schema stamp equals
 * readableSchema and missingStructure finds nothing lacking; a refusal leaves its reason in
 * openError and closes the connection. The connection lives in Qt's registry under the object's
 * own name, where database() finds it again and from which the destructor removes it.
 */
#include "records/matcher.h"

#include "common/platform.h"
#include "common/textfold.h"
#include "records/albumdbopen.h"
#include "records/identity.h"
#include "records/matcher_p.h"

#include <QtCore/QDebug>
#include <QtCore/QFileInfo>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>

#include <mutex>

namespace velmora::mb {

QString missingStructure(const QSqlDatabase &db)
{
    // What identification cannot do without: a file that lost one of these names nothing.
    static const struct
    {
        const char *table;
        // A nullptr ends each list, so a table can name at most seven columns here.
        const char *columns[8];
    } needed[] = {
        {"release", {"id", "gid", "artist", "title", "ntracks", nullptr}},
        {"tracklist", {"id", "titles", "secs", nullptr}},
        {"album", {"id", nullptr}},
    };
    for (const auto &table : needed) {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("select name from pragma_table_info('%1')").arg(QLatin1String(table.table))))
            return QStringLiteral("its table %1 cannot be read").arg(QLatin1String(table.table));
        QStringList have;
        while (q.next())
            have << q.value(0).toString();
        if (have.isEmpty())
            return QStringLiteral("no such table: %1").arg(QLatin1String(table.table));
        for (const char *const *column = table.columns; *column; ++column) {
            if (!have.contains(QLatin1String(*column)))
                return QStringLiteral("no such column: %1.%2").arg(QLatin1String(table.table), QLatin1String(*column));
        }
    }
    return {};
}

qint64 mmapSizeFor(qint64 fileSize, qint64 memoryBudget)
{
    const qint64 eighth = memoryBudget / 8;
    // With a budget of 8 GiB the eighth is 1 GiB: a 600 MiB file is mapped whole, a 3 GiB file up
    // to 1 GiB. A size of 0 takes the eighth as well, and a 256 MiB budget, whose eighth is 32
    // MiB, is raised to 64 MiB.
    qint64 size = fileSize > 0 && fileSize <= eighth ? fileSize : eighth;
    return size < 67108864 ? qint64(67108864) : size;
}

Matcher::Matcher(const QString &path)
    : d(std::make_unique<Private>())
{
    // Comes before the file is opened, so that damageSeen() reports nothing left over from an
    // earlier Matcher on this thread.
    forgetDamageSeen();
    static std::once_flag textLogged;
    std::call_once(textLogged, [] {
        qInfo().noquote() << QStringLiteral("[mb] text: mbtext %1, Unicode %2")
                                 .arg(QLatin1String(textfold::foldRulesStamp()),
                                      QLatin1String(textfold::foldUnicodeVersion()));
    });
    // Qt's connection names are global to the process; the object's address keeps those of living
    // Matchers apart.
    d->connectionName = QStringLiteral("velmora-mb-%1").arg(quintptr(this), 0, 16);
    d->path = path;

    QSqlDatabase db;
    if (!openAlbumDatabase(db, d->connectionName, path, OpenMode::ReadOnly, &d->openError))
        return;

    {
        // The result is ignored because the map only affects speed. The block ends the query
        // before db can be closed below.
        QSqlQuery mmap(db);
        mmap.exec(QStringLiteral("PRAGMA mmap_size=%1")
                      .arg(mmapSizeFor(QFileInfo(path).size(), platform::memoryLimit())));
    }

    int schema = 0;
    bool stamped = false;
    {
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("select value from meta where key='schema'")) && q.next()) {
            stamped = true;
            // A stamp that is not a number becomes 0 and is refused like another schema; stamped
            // keeps that apart from a file with no stamp.
            schema = q.value(0).toString().trimmed().toInt();
        }
    }
    if (schema == readableSchema) {
        const QString missing = missingStructure(db);
        if (!missing.isEmpty()) {
            d->openError = QStringLiteral("the album database is damaged: %1").arg(missing);
            qWarning().noquote() << QStringLiteral("[mb] ") + d->openError;
            db.close();
            return;
        }
        QSqlQuery q(db);
        // The column is optional: without it the file still opens, with a warning.
        d->wordBag = q.exec(QStringLiteral("select 1 from pragma_table_info('album') where name='tracks'")) && q.next();
        if (!d->wordBag) {
            qWarning().noquote() << QStringLiteral("[mb] the word bag is not in this album database yet — records are "
                                                   "matched by name, barcode and track lengths until the librarian "
                                                   "writes it");
        }
        d->open = true;
        return;
    }
    d->openError = QStringLiteral("the album database is schema %1, this build needs %2 — %3")
                       .arg(schema)
                       .arg(readableSchema)
                       .arg(stamped ? QStringLiteral("its tracklists would come out wrong, so it is refused rather than trusted")
                                    : QStringLiteral("no schema stamp at all: this is not a Velmora album database"));
    qWarning().noquote() << QStringLiteral("[mb] ") + d->openError;
    db.close();
}

Matcher::~Matcher()
{
    // The name is copied because d is gone when it is needed. Private is destroyed first, so that
    // nothing it holds still uses the connection when removeDatabase runs.
    const QString name = d->connectionName;
    d.reset();
    QSqlDatabase::removeDatabase(name);
}

QSqlDatabase Matcher::database() const
{
    // False keeps Qt from reopening the connection, so a file refused by the constructor stays
    // closed.
    return QSqlDatabase::database(d->connectionName, false);
}

bool Matcher::isOpen() const { return d->open; }
QString Matcher::openError() const { return d->openError; }
QString Matcher::path() const { return d->path; }
QString Matcher::connectionName() const { return d->connectionName; }
bool Matcher::hasWordBag() const { return d->wordBag; }
bool Matcher::boxIndexWanted() const { return d->boxIndexWanted; }
bool Matcher::lengthsIndexWanted() const { return d->lengthsIndexWanted; }

QString Matcher::identity() const
{
    if (!d->open)
        return {};
    return identityText(database());
}

} // namespace velmora::mb
