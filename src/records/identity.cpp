#include "records/identity.h"

#include <QtCore/QFileInfo>
#include <QtCore/QStringList>
#include <QtSql/QSqlQuery>

#include <atomic>

namespace velmora::mb {

namespace {
constexpr int readableSchema = 11;
std::atomic<int> identityConnections{0};
} // namespace

QString identityText(const QSqlDatabase &db)
{
    QSqlQuery q(db);
    QStringList parts;
    if (q.exec(QStringLiteral("SELECT key, value FROM meta WHERE key IN ('schema','distill','data_version','id_epoch','fold') "
                              "ORDER BY key"))) {
        while (q.next()) {
            const QString value = q.value(1).isNull() ? QStringLiteral("<κενό>") : q.value(1).toString();
            parts << q.value(0).toString() + QLatin1Char('=') + value;
        }
    }
    if (!parts.isEmpty())
        return parts.join(QStringLiteral(" \u00b7 "));
    QSqlQuery maxId(db);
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
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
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

} // namespace velmora::mb
