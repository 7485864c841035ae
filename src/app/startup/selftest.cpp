/*
 * Finds the self-test mode named on the command line and runs it. Three tables tie each switch to
 * its function and argument rules; pick chooses a row and cuts out its arguments, and runGroup
 * puts them in a Context with the library and engine and hands back the exit status. missingMode
 * checks the line against knownModes, a list kept apart from the tables, so that a switch this
 * build cannot run is named. The remaining functions are small helpers for the modes: temporary
 * folders, number and time text, check lines and waiting.
 */
#include "selftest.h"

#include "app/startup/commandline.h"
#include "common/buildswitches.h"

#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QEventLoop>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>

#include <algorithm>

namespace velmora::selftest {

int runReIdTest(const Context &context);
int runDiscIdTest(const Context &context);
int runCdImgTest(const Context &context);
int runMbAsk(const Context &context);
int runBdaRecord(const Context &context);
int runBdaPlayTest(const Context &context);
int runBdaTest(const Context &context);
int runDvdaTest(const Context &context);
int runDvdaPlayTest(const Context &context);
int runSacdTest(const Context &context);
int runDumpDsd(const Context &context);

// Each row holds the switch, the fewest entries that must follow it, whether its arguments stop at
// the next entry starting with "--", and the function to run.
const QList<Mode> &firstGroup()
{
    static const QList<Mode> modes = {
        {QStringLiteral("--reidtest"), 0, false, runReIdTest},
        {QStringLiteral("--discidtest"), 0, true, runDiscIdTest},
        {QStringLiteral("--cdimgtest"), 1, false, runCdImgTest},
        {QStringLiteral("--bdarecord"), 2, false, runBdaRecord},
        {QStringLiteral("--bdaplaytest"), 2, false, runBdaPlayTest},
        {QStringLiteral("--bdatest"), 1, false, runBdaTest},
        {QStringLiteral("--dvdatest"), 1, false, runDvdaTest},
        {QStringLiteral("--dvdaplaytest"), 2, false, runDvdaPlayTest},
        {QStringLiteral("--mbask"), 4, false, runMbAsk},
        {QStringLiteral("--sacdtest"), 1, false, runSacdTest},
        {QStringLiteral("--dumpdsd"), 2, false, runDumpDsd},
    };
    return modes;
}

int runListDevices(const Context &context);
int runParityTest(const Context &context);
int runPlaceholder(const Context &context);
int runCoverTest(const Context &context);
int runBreathTest(const Context &context);
int runGenreCheck(const Context &context);
int runAskAgain(const Context &context);
int runPulse(const Context &context);
int runRadioProfile(const Context &context);
int runRadioLeakTest(const Context &context);
int runRadio(const Context &context);

const QList<Mode> &secondGroup()
{
    static const QList<Mode> modes = {
        {QStringLiteral("--listdev"), 0, false, runListDevices},
        {QStringLiteral("--paritytest"), 0, false, runParityTest},
        {QStringLiteral("--covertest"), 0, false, runCoverTest},
        {QStringLiteral("--breathtest"), 0, false, runBreathTest},
        {QStringLiteral("--placeholder"), 0, false, runPlaceholder},
        {QStringLiteral("--pulse"), 0, false, runPulse},
        {QStringLiteral("--radioprofile"), 0, false, runRadioProfile},
        {QStringLiteral("--radioleaktest"), 0, false, runRadioLeakTest},
        {QStringLiteral("--radio"), 0, false, runRadio},
        {QStringLiteral("--genrecheck"), 0, false, runGenreCheck},
        {QStringLiteral("--askagain"), 0, false, runAskAgain},
    };
    return modes;
}

int runGuestCheck(const Context &context);
int runCheckFile(const Context &context);
int runHealth(const Context &context);
int runCredits(const Context &context);
int runTagTest(const Context &context);
int runPaletteTest(const Context &context);
int runCdPlayTest(const Context &context);
int runMarkHash(const Context &context);
int runScan(const Context &context);
int runOpaqueTest(const Context &context);
int runInviteTest(const Context &context);
int runShareWalk(const Context &context);
int runMarkTest(const Context &context);
int runGaplessTest(const Context &context);
int runPauseTest(const Context &context);
int runTapCheck(const Context &context);
int runTapTest(const Context &context);
int runOrganiseStep(const Context &context);

// A row whose function is null stays in the table: pick can still choose it, but runGroup then
// returns false and missingMode names the switch.
const QList<Mode> &thirdGroup()
{
    static const QList<Mode> modes = {
        {QStringLiteral("--scan"), 0, false, runScan},
        // Lending's modes exist only in a build that lends.
        {QStringLiteral("--opaquetest"), 0, false, sharingEnabled ? runOpaqueTest : nullptr},
        {QStringLiteral("--invitetest"), 0, false, sharingEnabled ? runInviteTest : nullptr},
        {QStringLiteral("--sharewalk"), 0, true, sharingEnabled ? runShareWalk : nullptr},
        {QStringLiteral("--guestcheck"), 0, false, runGuestCheck},
        {QStringLiteral("--checkfile"), 0, false, runCheckFile},
        {QStringLiteral("--health"), 0, false, runHealth},
        {QStringLiteral("--credits"), 0, true, runCredits},
        {QStringLiteral("--tagtest"), 0, false, runTagTest},
        {QStringLiteral("--palettetest"), 0, false, runPaletteTest},
        {QStringLiteral("--cdplaytest"), 0, false, runCdPlayTest},
        {QStringLiteral("--markhash"), 0, false, runMarkHash},
        {QStringLiteral("--marktest"), 0, false, runMarkTest},
        {QStringLiteral("--gaplesstest"), 0, false, runGaplessTest},
        {QStringLiteral("--pausetest"), 0, false, runPauseTest},
        {QStringLiteral("--tapcheck"), 0, false, runTapCheck},
        {QStringLiteral("--taptest"), 0, false, runTapTest},
        {QStringLiteral("--organisestep"), 1, false, runOrganiseStep},
    };
    return modes;
}

// Goes through the rows and not the line, so with two switches of one group present the earlier
// row wins, wherever they stand on the line. args is written only on a match.
const Mode *pick(const QList<Mode> &group, const QStringList &line, QStringList *args)
{
    for (const Mode &mode : group) {
        const qsizetype at = line.indexOf(mode.option);
        // For "prog --dumpdsd in", at is 1 and one entry follows; the row needs 2, so it is passed
        // over and the search goes on.
        if (at < 0 || line.size() - at - 1 < mode.needs)
            continue;
        QStringList after = line.mid(at + 1);
        // From "--credits a b --x c" the mode gets a and b; a row without this flag gets
        // everything after its switch, later switches included.
        if (mode.untilNextOption) {
            qsizetype end = 0;
            while (end < after.size() && !after.at(end).startsWith(QLatin1String("--")))
                ++end;
            after = after.mid(0, end);
        }
        *args = after;
        return &mode;
    }
    return nullptr;
}

// Must be kept in step with the three tables by hand, and does not depend on the build. A switch
// found only in a table is never reported by missingMode; one found only here is reported as
// missing each time it is given.
const QStringList &knownModes()
{
    static const QStringList modes = {
        // Before the audio engine exists.
        QStringLiteral("--reidtest"), QStringLiteral("--discidtest"), QStringLiteral("--cdimgtest"),
        QStringLiteral("--bdarecord"), QStringLiteral("--bdaplaytest"), QStringLiteral("--bdatest"),
        QStringLiteral("--dvdatest"), QStringLiteral("--dvdaplaytest"), QStringLiteral("--mbask"),
        QStringLiteral("--sacdtest"), QStringLiteral("--dumpdsd"),
        // With the audio engine.
        QStringLiteral("--listdev"), QStringLiteral("--paritytest"), QStringLiteral("--covertest"),
        QStringLiteral("--breathtest"), QStringLiteral("--placeholder"), QStringLiteral("--pulse"),
        QStringLiteral("--radioprofile"), QStringLiteral("--radioleaktest"), QStringLiteral("--radio"),
        QStringLiteral("--genrecheck"), QStringLiteral("--askagain"),
        // With the UI watchdog.
        QStringLiteral("--scan"), QStringLiteral("--opaquetest"), QStringLiteral("--invitetest"),
        QStringLiteral("--sharewalk"), QStringLiteral("--guestcheck"), QStringLiteral("--checkfile"),
        QStringLiteral("--health"), QStringLiteral("--credits"), QStringLiteral("--tagtest"),
        QStringLiteral("--palettetest"), QStringLiteral("--cdplaytest"), QStringLiteral("--markhash"),
        QStringLiteral("--marktest"), QStringLiteral("--gaplesstest"), QStringLiteral("--pausetest"),
        QStringLiteral("--tapcheck"), QStringLiteral("--taptest"), QStringLiteral("--organisestep"),
    };
    return modes;
}

// Returns the first entry of the line that is a known mode but has no row with a function in
// built, or an empty string when there is none. Entries that are not modes, such as file names,
// are passed over.
QString missingMode(const QStringList &line, const QStringList &known, const QList<Mode> &built)
{
    // Entry 0 is the program itself.
    for (qsizetype i = 1; i < line.size(); ++i) {
        const QString &entry = line.at(i);
        if (!known.contains(entry))
            continue;
        const bool here = std::any_of(built.cbegin(), built.cend(),
                                      [&entry](const Mode &mode) { return mode.option == entry && mode.run; });
        if (!here)
            return entry;
    }
    return QString();
}

QString missingMode(const QStringList &line)
{
    return missingMode(line, knownModes(), firstGroup() + secondGroup() + thirdGroup());
}

// Returns false and leaves status untouched when no row matches or the chosen one has no function;
// true means the mode has run and status holds its result.
bool runGroup(const QList<Mode> &group, const QStringList &line, Library *library, AudioEngine *engine,
              int *status)
{
    Context context;
    const Mode *mode = pick(group, line, &context.args);
    if (!mode || !mode->run)
        return false;
    context.line = line;
    context.library = library;
    context.engine = engine;
    *status = mode->run(context);
    return true;
}

// The caller owns the folder, and QTemporaryDir deletes it with its contents when the pointer
// goes, so keep the pointer as long as the path is in use. Null means no folder could be made.
std::unique_ptr<QTemporaryDir> ownTemporaryFolder(const QString &name)
{
    const QString temp = QDir::tempPath();
    if (temp.isEmpty())
        return nullptr;
    auto folder = std::make_unique<QTemporaryDir>(temp + QLatin1Char('/') + name + QStringLiteral("-XXXXXX"));
    if (!folder->isValid())
        return nullptr;
    return folder;
}

int number(const QString &text)
{
    return wholeNumber(text);
}

// Drops what is below a second and does not roll over into hours: 125999 gives "2:05" and 3600000
// gives "60:00".
QString minSecText(qint64 ms)
{
    return QStringLiteral("%1:%2").arg(ms / 60000).arg((ms % 60000) / 1000, 2, 10, QLatin1Char('0'));
}

QString okMark(bool ok)
{
    return ok ? QStringLiteral("\u2713") : QStringLiteral("\u00b7");
}

// Adds a failure to the caller's tally and returns, so later checks still run. Names are padded to
// 52 characters to line up the results; longer ones are not cut.
void check(int &failures, const QString &name, bool ok, const QString &detail)
{
    if (!ok)
        ++failures;
    qInfo().noquote() << QStringLiteral("  ") + name.leftJustified(52) + QLatin1Char(' ')
                             + (ok ? QStringLiteral("ok") : QStringLiteral("FAIL"))
                             + (detail.isEmpty() ? QString() : QStringLiteral("  ") + detail);
}

// Holds up the caller but keeps this thread's events going, so timers and queued calls are served
// meanwhile. Slots may therefore change state the caller relies on before this returns.
void waitWithEvents(int ms)
{
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    // From two seconds on, the coarse timer's error of up to five percent is accepted; shorter
    // waits ask for millisecond accuracy.
    timer.setTimerType(ms >= 2000 ? Qt::CoarseTimer : Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(ms);
    loop.exec();
}

} // namespace velmora::selftest
