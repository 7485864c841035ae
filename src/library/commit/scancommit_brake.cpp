// After the listener moved a whole music folder: the first looks check that its albums really
// are in the new place before any of them is removed, and the undo of the move ends as soon as
// the folder changes. None of these writes decides whether the look is saved.
#include "scancommit.h"

#include "library/schema/dbutil.h"
#include "library/library.h"
#include "common/loc.h"

#include <QtCore/QDebug>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QMetaObject>

namespace velmora {
namespace {

// Case-sensitive: keys are compared as stored.
bool under(const QString &folder, const QString &key)
{
    // The character after the prefix must be a slash, so a sibling that merely begins with the
    // same text does not count: with folder "a/Rock", the key "a/Rock/x" is under it and "a/Rock2"
    // is not.
    return key == folder || (key.startsWith(folder) && key.size() > folder.size() && key.at(folder.size()) == QLatin1Char('/'));
}

} // namespace

// Compares the stored albums of each freshly moved folder with those the look saw. Its results are
// the folders it adds to m_kept and the m_undoFrom it fills, so it has to run before closeUndo,
// which reads both.
void ScanCommit::applyRelocationBrake()
{
    QStringList fresh;
    {
        // The folders are gathered first and the query ends with this block, so the deletes below
        // do not change meta under an open cursor.
        QSqlQuery q(m_db);
        if (q.exec(QStringLiteral("SELECT key, value FROM meta WHERE key LIKE 'relocate_fresh:%' OR key='relocate_undo'"))) {
            while (q.next()) {
                const QString key = q.value(0).toString();
                // The undo row holds JSON, of which only "from" is needed; the other rows carry
                // the folder in the key itself, after the 15 characters of "relocate_fresh:".
                if (key == QLatin1String("relocate_undo"))
                    m_undoFrom = QJsonDocument::fromJson(q.value(1).toString().toUtf8()).object()
                                     .value(QStringLiteral("from")).toString();
                else
                    fresh << key.mid(15);
            }
        }
    }
    const QStringList musicFolders = m_library.folderKeys();

    for (const QString &folder : std::as_const(fresh)) {
        const QString freshKey = QStringLiteral("relocate_fresh:") + folder;
        const QString heldKey = QStringLiteral("relocate_held:") + folder;
        const QString acceptKey = QStringLiteral("relocate_accept:") + folder;
        const auto dropNotes = [&](const char *label) {
            QSqlQuery d(m_db);
            d.prepare(QStringLiteral("DELETE FROM meta WHERE key IN (?,?,?)"));
            d.addBindValue(freshKey);
            d.addBindValue(heldKey);
            d.addBindValue(acceptKey);
            exec(d, label);
        };
        if (!musicFolders.contains(folder)) {
            dropNotes("brake: folder removed");
            continue;
        }
        if (m_kept.contains(folder))
            continue; // not read by this look: a later look decides
        qint64 total = 0;
        qint64 missing = 0;
        for (auto it = m_stored.cbegin(); it != m_stored.cend(); ++it) {
            if (!under(folder, it.key()))
                continue;
            ++total;
            if (!m_scanned.contains(it.key()))
                ++missing;
        }
        // With nothing stored under the folder there is nothing to judge. Without this test 0 * 10
        // <= 0 would hold below and drop the notes.
        if (total == 0)
            continue;
        bool accepted = false;
        {
            QSqlQuery a(m_db);
            a.prepare(QStringLiteral("SELECT 1 FROM meta WHERE key=?"));
            a.addBindValue(acceptKey);
            // A read that fails counts as not accepted, which keeps the records.
            accepted = exec(a, "brake: accept") && a.next();
        }
        // Up to a tenth may be missing: of 40 albums, 4 missing ends the brake (40 <= 40), while 5
        // holds it (50 > 40) unless the listener accepted.
        if (missing * 10 <= total || accepted) {
            dropNotes("brake: done");
            continue;
        }

        // The relocate_fresh note stays in meta, so the next look that reads the folder counts
        // again.
        m_kept << folder;
        QSqlQuery h(m_db);
        h.prepare(QStringLiteral("INSERT OR REPLACE INTO meta(key,value) VALUES(?,?)"));
        h.addBindValue(heldKey);
        // Stored as missing/total, such as "5/40"; a later count replaces it.
        h.addBindValue(QStringLiteral("%1/%2").arg(missing).arg(total));
        exec(h, "brake: held");
        qWarning().noquote() << QStringLiteral("[scan] %1: %2 of %3 records were not found after the move — kept, the listener "
                                               "is asked before removing them")
                                    .arg(folder).arg(missing).arg(total);
        const QString place = loc::full(folder);
        const QString notice = Library::tr("%1 of the %2 records in %3 were not found in the new place. Velmora kept them; "
                                           "see Settings.")
                                   .arg(missing).arg(total).arg(place.mid(place.lastIndexOf(QLatin1Char('/')) + 1));
        Library *library = &m_library;
        // Queued, so the signal is emitted from the library's own thread and not in the middle of
        // this transaction.
        QMetaObject::invokeMethod(library, [library, notice]() { Q_EMIT library->saveFailed(notice); }, Qt::QueuedConnection);
    }
}

void ScanCommit::closeUndo()
{
    if (m_undoFrom.isEmpty())
        return;
    bool changed = false;
    // A folder with no stored row yields -1, so a newly added album counts as a change just as a
    // differing stamp does.
    for (auto it = m_scanned.cbegin(); it != m_scanned.cend() && !changed; ++it)
        changed = under(m_undoFrom, it.key()) && it.value() != m_stored.value(it.key(), -1);
    // In a kept folder an unseen album proves nothing, so absence ends the undo only when the
    // folder is not kept.
    if (!changed && !m_kept.contains(m_undoFrom)) {
        for (auto it = m_stored.cbegin(); it != m_stored.cend() && !changed; ++it)
            changed = under(m_undoFrom, it.key()) && !m_scanned.contains(it.key());
    }
    if (changed) {
        QSqlQuery d(m_db);
        exec(d, QStringLiteral("DELETE FROM meta WHERE key='relocate_undo'"), "undo: closed");
    }
}

} // namespace velmora
