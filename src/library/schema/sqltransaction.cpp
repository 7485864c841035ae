/*
 * Guards one write transaction on a borrowed connection: begin sets m_open once BEGIN IMMEDIATE
 * has succeeded, commit and rollback clear it, and the destructor rolls back whatever is still
 * open.
 */
#include "sqltransaction.h"

#include "dbutil.h"

#include <QtCore/QDebug>
#include <QtSql/QSqlQuery>

namespace velmora {

SqlTransaction::SqlTransaction(QSqlDatabase &connection, const char *label)
    : m_connection(connection), m_label(label)
{
}

SqlTransaction::~SqlTransaction()
{
    rollback();
}

void SqlTransaction::rollback()
{
    if (m_open) {
        m_open = false;
        QSqlQuery q(m_connection);
        q.exec(QStringLiteral("ROLLBACK"));
    }
}

bool SqlTransaction::begin()
{
    if (m_open) {
        qWarning().noquote() << QStringLiteral("[db] %1: BEGIN inside an open transaction").arg(labelText(m_label));
        return false;
    }
    return beginPlain();
}

bool SqlTransaction::beginPlain()
{
    QSqlQuery q(m_connection);
    m_open = execLogged(q, QStringLiteral("BEGIN IMMEDIATE"), m_label);
    return m_open;
}

bool SqlTransaction::commit()
{
    if (!m_open)
        return false;
    // Cleared before COMMIT is sent, since a refused COMMIT is rolled back right here and the
    // destructor must not send a second ROLLBACK.
    m_open = false;
    QSqlQuery q(m_connection);
    const bool ok = execLogged(q, QStringLiteral("COMMIT"), m_label);
    if (!ok) {
        QSqlQuery rollback(m_connection);
        rollback.exec(QStringLiteral("ROLLBACK"));
    }
    return ok;
}

} // namespace velmora
