// The record page's mark beside the title: which names are on screen, the album database's or the
// folder's own, and the tap that switches between them.
#include "librarian/librarian.h"

#include "library/library.h"

#include "librarian/organisecontrol.h"
#include "librarian/suggestednames.h"
#include "library/schema/sqltransaction.h"
#include "library/listener/uiholdtimer.h"

#include <QtSql/QSqlQuery>

using namespace velmora;

// The false passed to QSqlDatabase::database keeps it from opening the connection, so a closed one
// yields 0, the same value toggleSuggestedNames takes as nothing to switch.
int Librarian::suggestedNamesState(const QString &dir) const
{
    UiHoldTimer hold("suggestedNamesState");
    const QSqlDatabase db = QSqlDatabase::database(QStringLiteral("velmora"), false);
    return db.isOpen() ? suggestedNamesCounts(db, dir) : 0;
}

// True means the switch was committed or there was nothing to switch; false means nothing was
// changed.
bool Librarian::toggleSuggestedNames(const QString &dir)
{
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("velmora"), false);
    const QString label = tr("the names on this record");
    if (!db.isOpen()) {
        m_library.warnNotSaved(label);
        return false;
    }
    const int state = suggestedNamesState(dir);
    if (state == 0)
        return true;
    SqlTransaction guard(db, "toggleSuggestedNames");
    if (!beginImmediate(guard)) {
        m_library.warnNotSaved(label);
        return false;
    }
    // State 1 picks one direction of the flip and every other nonzero state the opposite one. A
    // negative result is a failure and is warned about, while zero is rolled back without a
    // warning.
    const int flipped = flipSuggestedNames(m_library, db, dir, state == 1);
    if (flipped < 0) {
        m_library.warnNotSaved(label);
        guard.rollback();
        return false;
    }
    if (flipped == 0) {
        guard.rollback();
        return false;
    }
    if (!guard.commit()) {
        m_library.warnNotSaved(label);
        return false;
    }
    // Sent only after the commit, so a listener that reads the tables again finds the new names.
    Q_EMIT m_library.shelvesChanged();
    return true;
}
