// One prepared statement straight on a connection's SQLite handle, for a statement a look runs
// thousands of times: Qt's query builds its column records and result cache anew at every run,
// which costs more than SQLite's own work on a one-row read.
#pragma once
#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtSql/QSqlDatabase>

struct sqlite3;
struct sqlite3_stmt;

namespace velmora {

// The SQLite connection under an open Qt connection; null when db is no open SQLite connection.
sqlite3 *sqliteHandle(const QSqlDatabase &db);

class SqliteStatement
{
public:
    // Prepared on db's handle; not valid (errorText says why) when db is no open SQLite
    // connection or the text does not prepare. The connection must stay open while this lives.
    SqliteStatement(const QSqlDatabase &db, const QString &sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement &) = delete;
    SqliteStatement &operator=(const SqliteStatement &) = delete;

    bool isValid() const { return m_statement != nullptr; }

    // Parameters count from 0, as in Qt's queries.
    void bindText(int index, const QString &text);
    // Bound as Qt's driver binds a value: a null text, a null byte array and an empty value as
    // NULL, whole numbers and truth values as integers, anything else as its text.
    void bindValue(int index, const QVariant &value);

    enum Step { Row, Done, Failed };
    // The next row; Failed leaves errorText set.
    Step step();
    // Values of the current row, as Qt's driver reads them: a NULL is a null text and 0.
    QString text(int column) const;
    qint64 integer(int column) const;
    // Ends the run and clears the bindings, ready for the next one.
    void reset();

    QString errorText() const { return m_error; }

private:
    sqlite3 *m_connection = nullptr;
    sqlite3_stmt *m_statement = nullptr;
    QString m_error;
};

} // namespace velmora
