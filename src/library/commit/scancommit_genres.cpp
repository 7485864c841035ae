// An album's tag genres as rows of album_genre: the tag rows are replaced at every written record;
// rows the librarian and the mixtape votes keep are left to them.
#include "scancommit.h"

namespace velmora {

bool ScanCommit::writeTagGenres(const QString &key, const QVariantMap &record)
{
    Statements &s = *m_statements;
    const bool rows = m_genreRows.contains(key);
    if (rows) {
        s.tagDelete.addBindValue(key);
        count(exec(s.tagDelete, "scan: tg"));
    }

    const QString genre = record.value(QStringLiteral("genre")).toString();
    if (genre.isEmpty())
        return false;
    const QStringList pieces = genre.split(QStringLiteral(" \u00b7 "), Qt::SkipEmptyParts);
    // The album database's genre laid over again as a correction: hint rows that take nothing over.
    const bool fromDatabase = record.value(QStringLiteral("genreOurs")).toBool();
    if (!fromDatabase && rows) {
        s.topReset.addBindValue(key);
        count(exec(s.topReset, "scan: tt"));
    }
    SqliteStatement &insert = fromDatabase ? *s.hintInsert : *s.tagInsert;
    bool wrote = false;
    for (const QString &piece : pieces) {
        const QString name = piece.trimmed();
        insert.bindText(0, key);
        insert.bindText(1, name);
        insert.bindText(2, name);
        insert.bindText(3, m_genreStamp);
        count(exec(insert, fromDatabase ? "scan: th" : "scan: ti"));
        m_genreRows.insert(key);
        wrote = true;
    }
    return wrote;
}

} // namespace velmora
