/*
 * Reads the stamps of an album database into one line of text and compares two such lines.
 * identityText writes pieces of the form key=value, and stampsOf takes them apart again for
 * sameIds and isNewerData, so separator and form have to change together. identityOfFile opens a
 * file for itself and adds a schema check that identityText does not make.
 */
#include "records/identity.h"

#include "records/albumdbopen.h"

#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QStringList>
#include <QtSql/QSqlQuery>

#include <atomic>

namespace velmora::mb {

namespace {
constexpr int readableSchema = 11;
// Gives each call its own connection name; Qt would replace an open connection if the same name
// were used again.
std::atomic<int> identityConnections{0};
} // namespace

QString identityText(const QSqlDatabase &db)
{
    QSqlQuery q(db);
    QStringList parts;
    if (q.exec(QStringLiteral("SELECT key, value FROM meta WHERE key IN ('schema','distill','data_version','id_epoch','fold') "
                              "ORDER BY key"))) {
        while (q.next()) {
            // A null value gets a visible mark, so it differs from both an empty value and an
            // absent key.
            const QString value = q.value(1).isNull() ? QStringLiteral("<κενό>") : q.value(1).toString();
            parts << q.value(0).toString() + QLatin1Char('=') + value;
        }
    }
    if (!parts.isEmpty())
        return parts.join(QStringLiteral(" \u00b7 "));
    QSqlQuery maxId(db);
    // max() over an empty table still returns a row, holding null, hence the test of the value as
    // well.
    if (maxId.exec(QStringLiteral("SELECT max(id) FROM release")) && maxId.next() && !maxId.value(0).isNull())
        return QStringLiteral("maxid=") + maxId.value(0).toString();
    return {};
}

QString identityOfFile(const QString &path)
{
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return {};
    const QString name = QStringLiteral("velmora-mb-ident-%1").arg(identityConnections.fetch_add(1));
    QString identity;
    {
        // The handle and the query have to be gone before removeDatabase, which otherwise finds
        // the connection still in use; this scope ends them in time.
        QSqlDatabase db;
        if (openAlbumDatabase(db, name, path, OpenMode::ReadOnly)) {
            QSqlQuery schema(db);
            if (schema.exec(QStringLiteral("SELECT value FROM meta WHERE key='schema'")) && schema.next()
                && schema.value(0).toString().trimmed() == QString::number(readableSchema)) {
                schema.finish();
                identity = identityText(db);
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return identity;
}

namespace {

QHash<QString, QString> stampsOf(const QString &identity)
{
    QHash<QString, QString> stamps;
    for (const QString &piece : identity.split(QStringLiteral(" \u00b7 "))) {
        const qsizetype eq = piece.indexOf(QLatin1Char('='));
        // Skips pieces without a key. The split is at the first equals sign, so a value may
        // contain more of them.
        if (eq <= 0)
            continue;
        stamps.insert(piece.left(eq), piece.mid(eq + 1));
    }
    return stamps;
}

const QString &idKey(int i)
{
    static const QString keys[] = {QStringLiteral("schema"), QStringLiteral("id_epoch"), QStringLiteral("fold")};
    return keys[i];
}

} // namespace

// Differences in distill or data_version do not matter here. A "maxid=" text lacks the three keys,
// so even two equal ones answer false.
bool sameIds(const QString &a, const QString &b)
{
    if (a.isEmpty() || b.isEmpty())
        return false;
    const QHash<QString, QString> x = stampsOf(a);
    const QHash<QString, QString> y = stampsOf(b);
    for (int i = 0; i < 3; ++i) {
        const QString &key = idKey(i);
        if (!x.contains(key) || !y.contains(key) || x.value(key) != y.value(key))
            return false;
    }
    return true;
}

// Doubt counts as newer: an empty text, a missing stamp, changed ids or an unreadable data_version
// all answer true. Identical texts answer false before any stamp is looked at. A differing distill
// settles the matter as a text comparison; only with equal distill are the versions compared, as
// numbers, so 9 to 10 is newer.
bool isNewerData(const QString &oldIdentity, const QString &newIdentity)
{
    if (oldIdentity.isEmpty() || newIdentity.isEmpty())
        return true;
    if (oldIdentity == newIdentity)
        return false;
    const QHash<QString, QString> x = stampsOf(oldIdentity);
    const QHash<QString, QString> y = stampsOf(newIdentity);
    for (const char *key : {"schema", "distill", "data_version", "id_epoch", "fold"}) {
        if (!x.contains(QLatin1String(key)) || !y.contains(QLatin1String(key)))
            return true;
    }
    for (int i = 0; i < 3; ++i) {
        if (x.value(idKey(i)) != y.value(idKey(i)))
            return true;
    }
    const QString distill = QStringLiteral("distill");
    if (x.value(distill) != y.value(distill))
        return x.value(distill) < y.value(distill);
    bool oldOk = false;
    bool newOk = false;
    const qint64 oldVersion = x.value(QStringLiteral("data_version")).toLongLong(&oldOk);
    const qint64 newVersion = y.value(QStringLiteral("data_version")).toLongLong(&newOk);
    if (!oldOk || !newOk)
        return true;
    return oldVersion < newVersion;
}

} // namespace velmora::mb
