/*
 * Runs one prepared statement through SQLite's C interface on the handle that Qt's driver owns.
 * The constructor prepares it; then come the bindings, step until it no longer gives Row, and
 * reset before the next round. Without a prepared statement the bindings do nothing, step gives
 * Failed and the readers give a null text or 0. The connection is only borrowed, so the destructor
 * ends the statement alone.
 */
#include "sqlitestatement.h"

#include <QtCore/QVariant>
#include <QtSql/QSqlDriver>

#include <sqlite3.h>

#include <cstring>

namespace velmora {

sqlite3 *sqliteHandle(const QSqlDatabase &db)
{
    // The type name is checked before the cast below, because another database's driver hands out
    // a handle of another type.
    const QVariant handle = db.isOpen() && db.driver() ? db.driver()->handle() : QVariant();
    if (!handle.isValid() || std::strcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    // The variant holds the pointer itself, so its data is the address of a sqlite3 pointer and
    // has to be read once more.
    return *static_cast<sqlite3 *const *>(handle.constData());
}

SqliteStatement::SqliteStatement(const QSqlDatabase &db, const QString &sql)
    : m_connection(sqliteHandle(db))
{
    if (!m_connection) {
        m_error = QStringLiteral("not an open SQLite connection");
        return;
    }
    // The length is in bytes: ten QChars pass 20. With no tail pointer, anything after the first
    // statement in the text is ignored.
    const int rc = sqlite3_prepare16_v2(m_connection, sql.utf16(), int(sql.size() * sizeof(QChar)), &m_statement, nullptr);
    if (rc != SQLITE_OK) {
        m_error = QString::fromUtf8(sqlite3_errmsg(m_connection));
        sqlite3_finalize(m_statement);
        m_statement = nullptr;
    }
}

SqliteStatement::~SqliteStatement()
{
    // Finalizing null does nothing, so a statement that failed to prepare needs no check.
    sqlite3_finalize(m_statement);
}

// SQLite numbers parameters from 1, hence index + 1. SQLITE_TRANSIENT makes it copy the text, so
// the caller's string may go away before step.
void SqliteStatement::bindText(int index, const QString &text)
{
    if (!m_statement)
        return;
    // A null text binds NULL, as Qt's driver binds it.
    if (text.isNull())
        sqlite3_bind_null(m_statement, index + 1);
    else
        sqlite3_bind_text16(m_statement, index + 1, text.utf16(), int(text.size() * sizeof(QChar)), SQLITE_TRANSIENT);
}

void SqliteStatement::bindValue(int index, const QVariant &value)
{
    if (!m_statement)
        return;
    const int at = index + 1;
    if (value.isNull()) {
        sqlite3_bind_null(m_statement, at);
        return;
    }
    switch (value.typeId()) {
    case QMetaType::QString:
        bindText(index, *static_cast<const QString *>(value.constData()));
        break;
    case QMetaType::QByteArray: {
        const QByteArray &bytes = *static_cast<const QByteArray *>(value.constData());
        if (bytes.isNull())
            sqlite3_bind_null(m_statement, at);
        else
            sqlite3_bind_blob(m_statement, at, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
        break;
    }
    case QMetaType::Int:
    case QMetaType::Bool:
        sqlite3_bind_int(m_statement, at, value.toInt());
        break;
    case QMetaType::Double:
        sqlite3_bind_double(m_statement, at, value.toDouble());
        break;
    // An unsigned value such as 3000000000 does not fit the 32-bit binding, so it takes the 64-bit
    // one.
    case QMetaType::UInt:
    case QMetaType::LongLong:
        sqlite3_bind_int64(m_statement, at, value.toLongLong());
        break;
    default:
        bindText(index, value.toString());
        break;
    }
}

SqliteStatement::Step SqliteStatement::step()
{
    if (!m_statement)
        return Failed;
    const int rc = sqlite3_step(m_statement);
    if (rc == SQLITE_ROW)
        return Row;
    if (rc == SQLITE_DONE)
        return Done;
    m_error = QString::fromUtf8(sqlite3_errmsg(m_connection));
    return Failed;
}

QString SqliteStatement::text(int column) const
{
    if (!m_statement || sqlite3_column_type(m_statement, column) == SQLITE_NULL)
        return QString();
    // The text has to be fetched before its length: the first call converts the value to UTF-16,
    // and the second measures that form. QString copies the characters, which SQLite keeps only
    // until the next step or reset.
    const void *chars = sqlite3_column_text16(m_statement, column);
    const int bytes = sqlite3_column_bytes16(m_statement, column);
    return QString(static_cast<const QChar *>(chars), bytes / int(sizeof(QChar)));
}

qint64 SqliteStatement::integer(int column) const
{
    return m_statement ? sqlite3_column_int64(m_statement, column) : 0;
}

void SqliteStatement::reset()
{
    if (!m_statement)
        return;
    // A reset alone keeps the bindings; clearing them makes a parameter left unbound in the next
    // run NULL instead of the last run's value.
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
}

} // namespace velmora
