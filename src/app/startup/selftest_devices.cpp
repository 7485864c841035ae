// --listdev, --checkfile and --placeholder: the output list, the play-through file check and the
// placeholder-tag test, each shown line by line.
#include "selftest.h"

#include "audio/audioengine.h"
#include "library/checkfile.h"
#include "library/scan/filetags.h"

#include <QtCore/QDebug>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFileInfo>
#include <QtCore/QVariantMap>

namespace velmora::selftest {

// Prints one line per entry for the engine's output devices, for files put through checkFile, or
// for texts put through the placeholder test. What is found never changes the status: a broken
// file still ends with passed. cannotRun is kept for a missing engine or a missing path.
int runListDevices(const Context &context)
{
    if (!context.engine) {
        qWarning().noquote() << QStringLiteral("--listdev: the audio engine does not exist yet");
        return cannotRun;
    }
    const QVariantList devices = context.engine->listDevices();
    for (const QVariant &entry : devices) {
        const QVariantMap device = entry.toMap();
        qInfo().noquote() << device.value(QStringLiteral("id")).toString() << "|"
                          << device.value(QStringLiteral("category")).toString() << "|"
                          << device.value(QStringLiteral("name")).toString();
    }
    return passed;
}

int runCheckFile(const Context &context)
{
    if (context.args.isEmpty()) {
        qWarning().noquote() << QStringLiteral("--checkfile <path>");
        return cannotRun;
    }
    for (const QString &path : context.args) {
        QElapsedTimer clock;
        // A clock for each file, read before anything is printed, so the time is that of checkFile
        // alone.
        clock.start();
        const FileCheck check = checkFile(path);
        const qint64 tookMs = clock.elapsed();
        // inconclusive is asked first, so it hides broken when both are set. The three words fill
        // ten columns each to keep the next column in line.
        const QString verdict = check.inconclusive ? QStringLiteral("ΠΕΡΙΒΑΛΛΟΝ")
                                : check.broken     ? QStringLiteral("ΧΑΛΑΣΜΕΝΟ ")
                                                   : QStringLiteral("καθαρό    ");
        // Built piece by piece: a reason or a file name may hold a "%".
        const QString why = check.why.isEmpty() ? QStringLiteral("—") : check.why;
        // Padding does not cut: a reason longer than 34 characters is shown whole and pushes the
        // rest to the right.
        qInfo().noquote() << verdict + QStringLiteral("  ") + why.leftJustified(34) + QStringLiteral("  ")
                                 + QStringLiteral("(%1s of %2s, %3 ms)")
                                       .arg(check.heldSeconds, 0, 'f', 1)
                                       .arg(check.promisedSeconds, 0, 'f', 1)
                                       .arg(tookMs)
                                 + QStringLiteral("  ") + QFileInfo(path).fileName();
    }
    return passed;
}

int runPlaceholder(const Context &context)
{
    for (const QString &text : context.args) {
        // Joined into one string before it is streamed, because QDebug would put a space between
        // separate items and the tab would no longer be the only separator.
        qInfo().noquote() << (scan::isPlaceholderTag(text) ? QStringLiteral("ΝΑΙ") : QStringLiteral("όχι"))
                                 + QLatin1Char('\t') + text;
    }
    return passed;
}

} // namespace velmora::selftest
