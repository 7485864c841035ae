/*
 * Helps turn columns of full paths into columns of anchored keys such as "@3/Jazz".
 * tablesWithColumn finds the tables that have a column, countPathsNotKeys tells how many values
 * are still paths, and rewriteColumnToKeys converts them in bulk, dropping and rebuilding indexes
 * around the updates. Table, column and index names pass through quoteIdent because SQL cannot
 * bind them as parameters.
 */
#include "pathcolumns.h"

#include "library/schema/dbutil.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDebug>
#include <QtCore/QRegularExpression>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

namespace velmora::libint {

QString quoteIdent(const QString &name)
{
    QString n = name;
    n.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + n + QLatin1Char('"');
}

// The column name must match in case. A failed listing gives an empty list, the same as no match,
// and a table whose columns cannot be read is skipped.
QStringList tablesWithColumn(QSqlDatabase &db, const QString &column)
{
    QStringList out;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'")))
        return out;
    QStringList tables;
    while (q.next())
        tables << q.value(0).toString();
    for (const QString &t : tables) {
        QSqlQuery info(db);
        if (!info.exec(QStringLiteral("PRAGMA table_info(%1)").arg(quoteIdent(t))))
            continue;
        while (info.next()) {
            if (info.value(1).toString() == column) {
                out << t;
                break;
            }
        }
    }
    return out;
}

// NULL and empty values do not count: of NULL, "", "@3/a" and "/mnt/b" just the last does. A
// failure gives -1, so callers must not take it for zero.
qint64 countPathsNotKeys(QSqlDatabase &db, const QString &table, const QString &column)
{
    QSqlQuery q(db);
    const QString c = quoteIdent(column);
    if (!q.exec(QStringLiteral("SELECT count(*) FROM %1 WHERE coalesce(%2,'')<>'' AND substr(%2,1,1)<>'@'")
                    .arg(quoteIdent(table), c))
        || !q.next())
        return -1;
    return q.value(0).toLongLong();
}

// The first row of index_info is the leading column, with its name in field 2. An index that leads
// with an expression has no name there and gives false.
bool indexLeadsWith(QSqlDatabase &db, const QString &column, const QString &index)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA index_info(%1)").arg(quoteIdent(index))) || !q.next())
        return false;
    return q.value(2).toString().compare(column, Qt::CaseInsensitive) == 0;
}

// Sorts the caller's list in place. A false return can come after indexes were dropped or some
// rows rewritten, and nothing here restores them, so a caller that needs all or nothing must wrap
// the call in a transaction.
bool rewriteColumnToKeys(QSqlDatabase &db, const QString &table, const QString &column, QList<loc::Anchor> &anchors)
{
    if (anchors.isEmpty())
        return true;
    // Longest place first; the smaller id first among equals, as keyWith chooses.
    std::sort(anchors.begin(), anchors.end(), [](const loc::Anchor &a, const loc::Anchor &b) {
        if (a.at.size() != b.at.size())
            return a.at.size() > b.at.size();
        return a.id < b.id;
    });
    // Matches the column as a whole word, so "dir" is not found in "dir_old".
    const QRegularExpression mention(
        QStringLiteral("(?<![A-Za-z0-9_])%1(?![A-Za-z0-9_])").arg(QRegularExpression::escape(column)),
        QRegularExpression::CaseInsensitiveOption);

    struct Entry { QString name; QString sql; };
    QList<Entry> entries;
    {
        QSqlQuery q(db);
        // Indexes that SQLite makes for constraints have no SQL text and cannot be dropped, so
        // they are left out. The text of the others is kept because dropping an index removes it
        // from sqlite_master.
        q.prepare(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type='index' AND tbl_name=? AND sql IS NOT NULL"));
        q.addBindValue(table);
        if (!execLogged(q, "loc: indexes"))
            return false;
        while (q.next()) {
            const QString sql = q.value(1).toString();
            if (mention.match(sql).hasMatch())
                entries.append({q.value(0).toString(), sql});
        }
    }
    bool constraintLeads = false;
    {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("PRAGMA index_list(%1)").arg(quoteIdent(table))))
            return false;
        QStringList constraintIndexes;
        while (q.next()) {
            if (q.value(3).toString() == QLatin1String("c") || q.value(4).toInt() != 0)
                continue;
            constraintIndexes << q.value(1).toString();
        }
        for (const QString &name : constraintIndexes) {
            if (indexLeadsWith(db, column, name))
                constraintLeads = true;
        }
    }
    // One index leading with the column is kept, so each UPDATE can find its range without reading
    // the whole table. A constraint's index already serves for that; a partial one does not cover
    // every row.
    if (!constraintLeads) {
        for (qsizetype i = 0; i < entries.size(); ++i) {
            if (entries[i].sql.contains(QLatin1String(" WHERE "), Qt::CaseInsensitive))
                continue;
            if (indexLeadsWith(db, column, entries[i].name)) {
                entries.removeAt(i);
                break;
            }
        }
    }
    for (const Entry &e : entries) {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("DROP INDEX %1").arg(quoteIdent(e.name)))) {
            qWarning().noquote() << QStringLiteral("[db] %1 failed: %2")
                                        .arg(QStringLiteral("loc: drop index"), q.lastError().text().trimmed());
            return false;
        }
    }
    const QString t = quoteIdent(table);
    const QString c = quoteIdent(column);
    // Longer places must go first: with "/mnt/usb" and "/mnt", rows under the first already start
    // with "@" when the second is run and no longer match.
    for (const loc::Anchor &a : anchors) {
        QSqlQuery q(db);
        // For anchor 3 at "/mnt/usb", "/mnt/usb/Jazz" keeps its text from character 9 and becomes
        // "@3/Jazz". "/mnt/usb2/x" sorts after "/mnt/usb0" and stays as it is.
        q.prepare(QStringLiteral("UPDATE %1 SET %2=?||substr(%2, length(?)+1) WHERE %2=? OR (%2>=? AND %2<?)").arg(t, c));
        q.addBindValue(QLatin1Char('@') + QString::number(a.id));
        q.addBindValue(a.at);
        q.addBindValue(a.at);
        q.addBindValue(a.at + QLatin1Char('/'));
        q.addBindValue(a.at + QLatin1Char('0'));
        if (!execLogged(q, "loc: rewrite"))
            return false;
    }
    for (const Entry &e : entries) {
        if (!execOn(db, e.sql, "loc: rebuild index"))
            return false;
    }
    return true;
}

// Hashes the UTF-8 bytes and gives 40 lowercase hex digits, for empty text too.
QString sha1Hex(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex());
}

} // namespace velmora::libint
