// --breathtest: music plays while the librarian works through the library; underruns tell whether
// playback suffered. --genrecheck: how genre words are read in a tag and in a folder name.
// --askagain: the librarian looks again at what it could not place, and its log is printed.
#include "selftest.h"

#include "audio/audioengine.h"
#include "library/queries/genrerows.h"
#include "library/library.h"
#include "library/scan/genregeography.h"

#include <QtCore/QDebug>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>

#include <algorithm>

namespace velmora::selftest {

namespace {

// Ten minutes. When it runs out, the wait in runAskAgain ends and the log is printed as far as it
// has got.
constexpr int askAgainLimitMs = 600000;
// One millisecond short of thirty minutes. The loop below goes on while the clock is at or under
// it, so a pass still running is cut off at the first check from 1800000 ms on.
constexpr qint64 breathLimitMs = 1799999;
// Counted in waits of 250 ms, so 12 of them make the three seconds.
constexpr int quietChecksToEnd = 12;

// The entry after the option, or empty.
QString entryAfter(const QStringList &line, const QString &option)
{
    // Only the first appearance of the option counts, and an option that closes the line has no
    // entry after it: in "--silent --device" the device is at the last index, so the result is
    // empty.
    const qsizetype at = line.indexOf(option);
    return at >= 0 && at + 1 < line.size() ? line.at(at + 1) : QString();
}

} // namespace

int runBreathTest(const Context &context)
{
    const QString file = context.args.value(0);
    // An option standing where the file should be counts as no file. This comes before --silent is
    // looked at, so a silent run needs a file argument too, although it never plays it.
    if (file.isEmpty() || file.startsWith(QLatin1String("--"))) {
        qWarning().noquote() << QStringLiteral("usage: --breathtest <audiofile>");
        return cannotRun;
    }
    AudioEngine *engine = context.engine;
    Library *library = context.library;
    const bool silent = context.line.contains(QStringLiteral("--silent"));
    if (!silent) {
        if (!engine) {
            qWarning().noquote() << QStringLiteral("breathtest: nothing is playing");
            return cannotRun;
        }
        const QString device = entryAfter(context.line, QStringLiteral("--device"));
        engine->setDevice(device.isEmpty() ? QStringLiteral("default") : device);
        engine->play(file);
        // Playback needs a moment and a running event loop to begin. Asking playing() straight
        // after play() could call a good file silent.
        waitWithEvents(2500);
        if (!engine->playing()) {
            qWarning().noquote() << QStringLiteral("breathtest: nothing is playing");
            return cannotRun;
        }
        if (library)
            library->setListening(true);
    }
    // Without an engine, which a silent run allows, the count stays 0 and so does every difference
    // taken from it.
    const auto xruns = [engine]() { return engine ? engine->xruns() : 0; };
    const auto stillPlaying = [engine, silent]() {
        return !silent && engine && engine->playing() ? QStringLiteral("yes") : QStringLiteral("NO");
    };
    // Taken after the music has settled, so underruns from opening the device are not charged to
    // the librarian.
    const qlonglong xrunsBefore = xruns();
    QElapsedTimer clock;
    clock.start();

    // The comparison run: the same music with no pass beside it. It returns before the library is
    // needed, so it works without one.
    const qsizetype noPass = context.line.indexOf(QStringLiteral("--nopass"));
    if (noPass >= 0) {
        const int seconds = noPass + 1 < context.line.size() ? number(context.line.at(noPass + 1)) : 600;
        waitWithEvents(seconds * 1000);
        qInfo().noquote() << QStringLiteral("[breathtest] music alone · %1 s · underruns %2 · still playing: %3")
                                 .arg(seconds)
                                 .arg(xruns() - xrunsBefore)
                                 .arg(stillPlaying());
        return passed;
    }
    if (!library) {
        qWarning().noquote() << QStringLiteral("breathtest: the library is not open");
        return cannotRun;
    }

    library->waitForTidy();
    library->organiseLibrary();
    // The run may not begin at once. Without this wait the quiet count below could end the pass
    // before it had started. After about 30 seconds without a start it goes on anyway.
    for (int waited = 0; !library->scanning() && waited < 30000; waited += 100)
        waitWithEvents(100);
    // Three quiet seconds in a row end the pass: the librarian may hand over from one run to the next.
    int quiet = 0;
    while (quiet < quietChecksToEnd && clock.elapsed() <= breathLimitMs) {
        waitWithEvents(250);
        // One busy check throws away the quiet ones before it: after 11 quiet checks and a busy
        // one, 12 more are needed.
        quiet = library->scanning() ? 0 : quiet + 1;
    }
    // The time runs from before waitForTidy, so it holds the tidying, the wait for the start and
    // the closing quiet seconds as well as the work.
    const qint64 pass = clock.elapsed();
    const qlonglong underruns = xruns() - xrunsBefore;
    for (const QString &line : library->organiseLog())
        qInfo().noquote() << QStringLiteral("  ") << line;
    qInfo().noquote() << QStringLiteral("[breathtest] music=%1 breath=%2 · pass %3 s · underruns %4 · still playing: %5")
                             .arg(silent ? QStringLiteral("no") : QStringLiteral("yes"), QStringLiteral("as built"))
                             .arg(double(pass) / 1000.0, 0, 'f', 1)
                             .arg(underruns)
                             .arg(stillPlaying());
    return passed;
}

int runGenreCheck(const Context &context)
{
    GenreGeography *geography = genreGeography();
    // shelfFor is asked against the open regions, so they are filled in from openRegions() when
    // nobody has set them yet. Keys already set are left alone.
    if (geography->openKeys().isEmpty())
        geography->setOpenKeys(geography->openRegions());
    for (const QString &word : context.args) {
        const QString shelf = GenreGeography::shelfFor(*geography, word);
        qInfo().noquote() << QStringLiteral("  %1  →  ετικέτα: %2 · φάκελος/τίτλος: %3")
                                 .arg(word, genreAliasOf(word), shelf.isEmpty() ? QStringLiteral("—") : shelf);
    }
    // Sorted, so that two runs on one computer print the same line.
    const QSet<QString> keys = geography->openKeys();
    QStringList open(keys.cbegin(), keys.cend());
    std::sort(open.begin(), open.end());
    qInfo().noquote() << QStringLiteral("  (regions open: %1 · map %2)").arg(open.join(QLatin1Char(',')), geography->mapv);
    return passed;
}

int runAskAgain(const Context &context)
{
    Library *library = context.library;
    if (!library) {
        qWarning().noquote() << QStringLiteral("--askagain: the library is not open");
        return passed;
    }
    QEventLoop loop;
    // The loop is the receiver, so the connection ends with it when the function returns and the
    // lambda cannot run on a dead loop.
    QObject::connect(library, &Library::scanningChanged, &loop, [&loop, library]() {
        if (!library->scanning())
            loop.quit();
    });
    QTimer::singleShot(askAgainLimitMs, &loop, &QEventLoop::quit);
    // At launch the library is still being tidied and would only put the run off.
    library->waitForTidy();
    library->askAgainUnresolved();
    // Asked again because the run may already be over, or may not have begun. A quit() sent before
    // exec() has no effect, so entering the loop then would wait out the whole limit.
    if (library->scanning())
        loop.exec();
    const QStringList log = library->organiseLog();
    for (const QString &line : log)
        qInfo().noquote() << QStringLiteral("   ") << line;
    return passed;
}

} // namespace velmora::selftest
