// The library's answers brought in line with a newer album database, with a status line for the
// settings screen while it runs.
#include "librarian/librarian.h"

#include "library/library.h"

#include "librarian/organisecontrol.h"
#include "librarian/refreshanswers.h"
#include "records/matcher.h"

#include <QtCore/QDebug>
#include <QtCore/QElapsedTimer>
#include <QtCore/QLocale>
#include <QtCore/QMetaObject>

using namespace velmora;

// Can be called from the run's thread: the text is copied into the queued call, and
// m_albumDbRefresh is compared and written only in this object's thread. Calls arrive in the order
// they were made, so the last text wins.
void Librarian::setAlbumDbRefresh(const QString &text)
{
    QMetaObject::invokeMethod(
        this,
        [this, text] {
            // Repeating the same text sends no signal.
            if (m_albumDbRefresh == text)
                return;
            m_albumDbRefresh = text;
            Q_EMIT m_library.albumDbRefreshChanged();
        },
        Qt::QueuedConnection);
}

// Returns true only when the comparison reached its end. If it was stopped or failed, the status
// line is emptied and the caller gets false.
bool Librarian::refreshFromNewDatabase(QSqlDatabase &db, mb::Matcher &matcher, bool otherEpoch)
{
    QElapsedTimer timer;
    timer.start();
    const QLocale english(QLocale::English);
    const QString day = distillDay(matcher.identity());

    RefreshCounts counts;
    int total = 0;
    // Called by the comparison as it goes. The total is kept outside the lambda for the log line
    // after the run; it stays 0 if no progress was ever reported.
    auto progress = [&](int done, int all) {
        total = all;
        m_library.setProgress(QStringLiteral("refresh"), done, all, -1);
        // The English locale groups the digits, so 12345 is shown as 12,345.
        QString text = tr("Updating shelves and credits · %1 of %2 records").arg(english.toString(done), english.toString(all));
        if (!day.isEmpty())
            text.prepend(tr("Your album database is from %1. ").arg(day));
        setAlbumDbRefresh(text);
    };
    // From 2 upwards the run also gives way to playback; below that only the stop is tested. The
    // stop is read after the wait, so one that arrives meanwhile counts immediately.
    auto keepGoing = [this](int n) {
        if (n >= 2)
            m_library.yieldWhileListening();
        return !m_library.stopRequested();
    };

    if (compareWithNewDatabase(db, matcher, otherEpoch, keepGoing, progress, &counts, 100) != RefreshFinished) {
        setAlbumDbRefresh(QString());
        return false;
    }
    qInfo().noquote() << QStringLiteral("[refresh] %1 of %2 records compared in %3: %4 with other shelves, %5 with other "
                                        "credits, %6 sleeves to look for again, %7 unknown to this database (left as "
                                        "they were)%8")
                             .arg(counts.compared)
                             .arg(total)
                             .arg(durationText(timer.elapsed()))
                             .arg(counts.otherShelves)
                             .arg(counts.otherCredits)
                             .arg(counts.sleevesAgain)
                             .arg(counts.notInDatabase)
                             .arg(otherEpoch ? QStringLiteral(" — another epoch, all rewritten") : QString());
    // Queued because this runs away from the object's own thread; the signal is left out when no
    // credits changed.
    if (counts.otherCredits > 0)
        QMetaObject::invokeMethod(this, [this] { Q_EMIT m_library.shelvesChanged(); }, Qt::QueuedConnection);
    return true;
}
