#pragma once
#include <QtSql/QSqlDatabase>

namespace velmora {

// One write transaction on a connection: begun with "BEGIN IMMEDIATE" so a second writer waits
// at the start instead of failing half-way, rolled back unless committed.
class SqlTransaction
{
public:
    // The label must live for the whole program (a string literal).
    SqlTransaction(QSqlDatabase &connection, const char *label);
    ~SqlTransaction();
    SqlTransaction(const SqlTransaction &) = delete;
    SqlTransaction &operator=(const SqlTransaction &) = delete;

    // Refuses (and logs) a second begin while open.
    bool begin();
    // Begins without looking whether this guard is open already.
    bool beginPlain();
    // Commits; a refused COMMIT is rolled back at once. False when nothing was open.
    bool commit();
    // Rolls back now, so that the caller can go on writing outside the transaction.
    void rollback();
    bool isOpen() const { return m_open; }

private:
    QSqlDatabase &m_connection;
    const char *m_label;
    bool m_open = false;
};

} // namespace velmora
