// --credits DIR: how long the credits and shelves of one record take on the GUI thread, cold and
// warm, and whether the details worker gives the same list in the background.
#include "selftest.h"

#include "common/loc.h"
#include "library/library.h"

#include <QtCore/QDebug>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>

namespace velmora::selftest {

// Times the credits of one record twice and its genres once on the calling thread, then asks for
// the same credits through creditsLater and compares the lists. The first answer is both the cold
// measurement and the reference for the background one. A late or different answer is only
// printed; the status is cannotRun without a library or folder and passed otherwise.
int runCredits(const Context &context)
{
    Library *library = context.library;
    const QString given = context.args.value(0);
    if (!library || given.isEmpty()) {
        qWarning().noquote() << QStringLiteral("--credits <album dir>");
        return cannotRun;
    }
    // The library knows a record by its stored key; a typed path is turned into it.
    const QString key = loc::isKey(given) ? QString() : loc::keyOrEmpty(given);
    // A given key, or a path that yields no key, is used as typed.
    const QString dir = key.isEmpty() ? given : key;
    QElapsedTimer clock;
    clock.start();
    const QVariantList credits = library->creditsFor(dir);
    // restart returns the time so far and begins again from zero, so the next reading covers
    // genresOf alone.
    const qint64 t1 = clock.restart();
    const QStringList shelves = library->genresOf(dir);
    const qint64 t2 = clock.elapsed();
    qInfo().noquote() << QStringLiteral("  credits: %1 people in %2 ms · genres: %3 in %4 ms")
                             .arg(credits.size())
                             .arg(t1)
                             .arg(shelves.size())
                             .arg(t2);
    clock.restart();
    (void)library->creditsFor(dir);
    qInfo().noquote() << QStringLiteral("  credits again (warm): %1 ms").arg(clock.elapsed());

    QVariantList later;
    bool answered = false;
    QEventLoop loop;
    // Connected before the request goes out, so that an early answer is not missed.
    const QMetaObject::Connection heard =
        QObject::connect(library, &Library::creditsReady, &loop, [&](const QString &asked, const QVariantList &people) {
            // The signal names the record it is for; answers about other records must not end the
            // wait.
            if (asked != dir)
                return;
            later = people;
            answered = true;
            loop.quit();
        });
    // Ends the wait after 30 s; answered is still false then, which the verdict reports.
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    clock.restart();
    library->creditsLater(dir);
    // An answer that came during the call has already used its quit, which does nothing before
    // exec; entering the loop now would wait out the whole limit.
    if (!answered)
        loop.exec();
    QObject::disconnect(heard);
    // The lists are equal only when they hold the same entries in the same order.
    const QString verdict = !answered               ? QStringLiteral("ΔΕΝ ΗΡΘΕ ΑΠΑΝΤΗΣΗ")
                            : later == credits      ? QStringLiteral("ΙΔΙΑ λίστα με το creditsFor")
                                                    : QStringLiteral("ΔΙΑΦΕΡΕΙ από το creditsFor");
    qInfo().noquote() << QStringLiteral("  credits in the background: %1 people in %2 ms · %3")
                             .arg(later.size())
                             .arg(clock.elapsed())
                             .arg(verdict);
    for (const QVariant &entry : credits) {
        const QVariantMap person = entry.toMap();
        qInfo().noquote() << QStringLiteral("    %1  [%2]  %3 more%4")
                                 .arg(person.value(QStringLiteral("name")).toString(), -34)
                                 .arg(person.value(QStringLiteral("role")).toString())
                                 .arg(person.value(QStringLiteral("alsoHere")).toInt(), 3)
                                 .arg(person.value(QStringLiteral("hasPhoto")).toBool() ? QStringLiteral("  φωτο")
                                                                                       : QString());
    }
    return passed;
}

} // namespace velmora::selftest
