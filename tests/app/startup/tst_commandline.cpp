// The command line, the developer start options, the self-test frame and the removal report.
#include "testmain.h"

#include "app/startup/commandline.h"
#include "app/startup/oneshot.h"
#include "app/startup/selftest.h"
#include "app/startup/startoptions.h"
#include "app/startup/startup.h"

#include <QtCore/QTimer>

using namespace velmora;

// Feeds small made-up argument lists, numbers and path lists to the start-up functions and
// compares what comes back, so no window, library or real removal is needed. Most slots come in
// pairs: a _data slot fills a table, and its partner reads one row and makes the call. The window
// options are applied to a bare QObject, whose properties then show what was set. Self-test modes
// are picked from a private group of three whose run functions leave their number in ranMode, the
// one variable shared between rows. Expectations that depend on the build are worked out from
// developerSwitches and lendingBuilt.
class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds the table by name: a slot called x takes its rows from x_data, so the two must
    // be renamed together.
    void cutToPlainSwitches_data();
    void cutToPlainSwitches();
    void plainSwitchesFollowTheBuild();
    void unknownStartOptions_data();
    void unknownStartOptions();
    void everyListedSwitchIsKnown();
    void switchValue_data();
    void switchValue();
    void wholeNumber_data();
    void wholeNumber();
    void earlyStartOptions_data();
    void earlyStartOptions();
    void screenOption_data();
    void screenOption();
    void artistAloneOpensTheirWall();
    void laterOptionOverridesEarlier();
    void openFilesTarget_data();
    void openFilesTarget();
    void selfTestPick_data();
    void selfTestPick();
    void missingSelfTestMode_data();
    void missingSelfTestMode();
    void everyBuiltModeIsKnown();
    void minSecText_data();
    void minSecText();
    void okMark();
    void waitWithEventsDeliversQueuedWork();
    void freedSizeText_data();
    void freedSizeText();
    void removalOutcome_data();
    void removalOutcome();
    void refusedAndStillOpen();
};

// The rule behind these rows: the first entry stays whatever it is, and a later entry stays if it
// equals a plain switch exactly.
void TestCommandLine::cutToPlainSwitches_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("kept");
    const QString prog = QStringLiteral("/usr/bin/velmora");
    QTest::newRow("program path alone") << QStringList{prog} << QStringList{prog};
    // Built from plainSwitchNames() itself, so a switch added there is covered without touching
    // this row.
    QTest::newRow("every plain switch in order")
        << (QStringList{prog} + plainSwitchNames()) << (QStringList{prog} + plainSwitchNames());
    // The cut need not know which options take a value: "jazz" goes because it is no plain switch
    // itself.
    QTest::newRow("developer options and their values dropped")
        << QStringList{prog, QStringLiteral("--search"), QStringLiteral("jazz"), QStringLiteral("--settings"),
                       QStringLiteral("--version")}
        << QStringList{prog, QStringLiteral("--version")};
    // Both copies stay. An entry is judged by itself, not by what stands before it.
    QTest::newRow("value after a switch dropped")
        << QStringList{prog, QStringLiteral("--hidden"), QStringLiteral("--hidden")}
        << QStringList{prog, QStringLiteral("--hidden"), QStringLiteral("--hidden")};
    // The last entry ends in a space, which is enough to make it a different text from the plain
    // switch.
    QTest::newRow("case, equals sign and prefixes do not match")
        << QStringList{prog, QStringLiteral("--Version"), QStringLiteral("--version=1"), QStringLiteral("-vv"),
                       QStringLiteral("--no-remote ")}
        << QStringList{prog};
    // Dropping "--scan" from the middle must neither reorder the rest nor merge the two
    // "--show-result" entries.
    QTest::newRow("order and repeats kept")
        << QStringList{prog, QStringLiteral("--show-result"), QStringLiteral("--scan"), QStringLiteral("-v"),
                       QStringLiteral("--show-result")}
        << QStringList{prog, QStringLiteral("--show-result"), QStringLiteral("-v"), QStringLiteral("--show-result")};
    QTest::newRow("a plain switch in first place is still the program path")
        << QStringList{QStringLiteral("--bogus"), QStringLiteral("--remove-data")}
        << QStringList{QStringLiteral("--bogus"), QStringLiteral("--remove-data")};
    // With no program path to keep, the cut must not reach for a first entry.
    QTest::newRow("empty list") << QStringList{} << QStringList{};
}

void TestCommandLine::cutToPlainSwitches()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, kept);
    // The namespace has to be spelled out: inside the class the bare name finds this test slot,
    // which hides the function under test. The same holds for the other calls written with
    // velmora:: below.
    QCOMPARE(velmora::cutToPlainSwitches(arguments), kept);
}

void TestCommandLine::plainSwitchesFollowTheBuild()
{
    const QStringList line{QStringLiteral("velmora"), QStringLiteral("--search"), QStringLiteral("jazz"),
                           QStringLiteral("--hidden")};
    // One run checks one branch, so both kinds of build are needed to cover the test. With
    // developer switches on, the line passes through whole; otherwise "--search" and its value go.
    // The parentheses around the braced list keep its commas from splitting the macro's arguments.
    if (developerSwitches)
        QCOMPARE(plainSwitches(line), line);
    else
        QCOMPARE(plainSwitches(line), (QStringList{QStringLiteral("velmora"), QStringLiteral("--hidden")}));
}

void TestCommandLine::unknownStartOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("unknown");
    QTest::newRow("nothing") << QStringList{"velmora"} << QStringList{};
    QTest::newRow("a mistyped switch") << QStringList{"velmora", "--bogus-switch"} << QStringList{"--bogus-switch"};
    QTest::newRow("plain switches") << QStringList{"velmora", "--hidden", "--no-remote", "-v"} << QStringList{};
    QTest::newRow("a near miss of a plain one") << QStringList{"velmora", "--hiden"} << QStringList{"--hiden"};
    // A file path, a lone "-" and a bare "--" are not reported, so opening a music file by path
    // raises no complaint.
    QTest::newRow("not switches at all") << QStringList{"velmora", "/music/a.flac", "-", "--"} << QStringList{};
    // "--hidden" between the two is known and drops out, while the unknown ones keep the order of
    // the line.
    QTest::newRow("every unknown one, in order")
        << QStringList{"velmora", "--one", "--hidden", "--two"} << QStringList{"--one", "--two"};
    // Start options are read only where the developer switches are on.
    QTest::newRow("a start option and its value")
        << QStringList{"velmora", "--search", "blue", "--page", "2"}
        << (developerSwitches ? QStringList{} : QStringList{"--search", "--page"});
}

void TestCommandLine::unknownStartOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, unknown);
    QCOMPARE(velmora::unknownStartOptions(arguments), unknown);
}

// What the list of switches offers is never called unknown.
void TestCommandLine::everyListedSwitchIsKnown()
{
    // Gathers the switches from the help text itself, so one that is offered there but not
    // recognised makes the test fail.
    QStringList listed;
    for (const QString &row : oneshot::helpText().split(QLatin1Char('\n'))) {
        // Takes the first word of a row and strips its comma: a row "  --a, -b  text" would give
        // "--a". Headings and wrapped text fall out at the "--" test below.
        const QString first = row.trimmed().section(QLatin1Char(' '), 0, 0).remove(QLatin1Char(','));
        if (first.startsWith(QLatin1String("--")))
            listed << first;
    }
    // Without a switch that must be found, a change in the help's layout could leave the list
    // empty and the comparison below would pass on nothing.
    QVERIFY(listed.contains(QStringLiteral("--remove-data")));
    QCOMPARE(listed.contains(QStringLiteral("--grab")), developerSwitches);
    // The program name goes in front because the first entry is taken as the program path and not
    // examined.
    QCOMPARE(velmora::unknownStartOptions(QStringList{"velmora"} + listed), QStringList{});
    // The lending popup's check is offered, and read, only where there is lending to check.
    QCOMPARE(listed.contains(QStringLiteral("--linkpoptest")), developerSwitches && lendingBuilt);
    // Asked directly as well, since a build that does not list the switch must also report it as
    // unknown. An empty answer means the switch is known.
    QCOMPARE(velmora::unknownStartOptions({"velmora", "--linkpoptest"}).isEmpty(), developerSwitches && lendingBuilt);
}

void TestCommandLine::switchValue_data()
{
    QTest::addColumn<QStringList>("line");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("value");
    QTest::newRow("value follows") << QStringList{"p", "--search", "Jazz"} << true << "Jazz";
    QTest::newRow("first occurrence counts") << QStringList{"p", "--search", "a", "--search", "b"} << true << "a";
    // A switch at the very end counts as not found, the same answer as for one that is absent.
    QTest::newRow("last entry has no value") << QStringList{"p", "--search"} << false << QString();
    QTest::newRow("absent") << QStringList{"p", "--artist", "x"} << false << QString();
    // The entry after the switch is taken as it stands, even when it looks like a switch. A caller
    // that wants otherwise has to check for itself.
    QTest::newRow("another switch is a value") << QStringList{"p", "--search", "--hidden"} << true << "--hidden";
}

void TestCommandLine::switchValue()
{
    QFETCH(QStringList, line);
    QFETCH(bool, found);
    QFETCH(QString, value);
    // Starts empty, so the rows that expect no value also show that a failed search writes nothing
    // into it.
    QString got;
    QCOMPARE(velmora::switchValue(line, QStringLiteral("--search"), &got), found);
    QCOMPARE(got, value);
}

// Text that is not wholly a decimal number in int range gives 0, so a caller cannot tell a bad
// number from a real "0".
void TestCommandLine::wholeNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("number");
    QTest::newRow("plain") << "42" << 42;
    QTest::newRow("negative") << "-7" << -7;
    QTest::newRow("trailing letter") << "12a" << 0;
    // One more than the largest int, 2147483647. It must give 0 and not wrap round to a negative
    // number.
    QTest::newRow("too large for 32 bits") << "2147483648" << 0;
    QTest::newRow("largest") << "2147483647" << 2147483647;
    // The prefix is not understood, so the answer is 0 and not 16.
    QTest::newRow("hexadecimal is not decimal") << "0x10" << 0;
    QTest::newRow("empty") << "" << 0;
}

void TestCommandLine::wholeNumber()
{
    QFETCH(QString, text);
    QFETCH(int, number);
    QCOMPARE(velmora::wholeNumber(text), number);
    // The self-tests have their own reader for numbers; running it over the same rows keeps the
    // two in agreement.
    QCOMPARE(selftest::number(text), number);
}

// A page of -1 means that none was asked for, which keeps it apart from page 0.
void TestCommandLine::earlyStartOptions_data()
{
    QTest::addColumn<QStringList>("line");
    QTest::addColumn<QString>("grab");
    QTest::addColumn<bool>("nowPlaying");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<int>("page");
    QTest::newRow("none") << QStringList{"p"} << "" << false << "" << -1;
    // The value is present but is no number, so it becomes 0, as wholeNumber would give; the next
    // row has no value at all and stays at -1.
    QTest::newRow("page abc is 0") << QStringList{"p", "--page", "abc"} << "" << false << "" << 0;
    QTest::newRow("page as last argument") << QStringList{"p", "--page"} << "" << false << "" << -1;
    QTest::newRow("page 3") << QStringList{"p", "--page", "3"} << "" << false << "" << 3;
    QTest::newRow("nowplaying with folder") << QStringList{"p", "--nowplaying", "/m/A"} << "" << true << "/m/A" << -1;
    // Unlike switchValue, the folder is not taken blindly: an entry that is itself an option
    // leaves the folder empty, though the now-playing wish still counts.
    QTest::newRow("nowplaying then play is no folder")
        << QStringList{"p", "--nowplaying", "--play"} << "" << true << "" << -1;
    QTest::newRow("grab file") << QStringList{"p", "--grab", "/tmp/x.png"} << "/tmp/x.png" << false << "" << -1;
}

void TestCommandLine::earlyStartOptions()
{
    QFETCH(QStringList, line);
    const EarlyStartOptions o = readEarlyStartOptions(line);
    // QTEST fetches the expected value from the named column of the current row, so these columns
    // need no QFETCH.
    QTEST(o.grabFile, "grab");
    QTEST(o.nowPlaying, "nowPlaying");
    QTEST(o.nowPlayingFolder, "folder");
    QTEST(o.page, "page");
}

// The text is split at colons into screen, tab and detail. What the detail sets depends on the
// tab, and some tab words lead to another tab than the one they name.
void TestCommandLine::screenOption_data()
{
    QTest::addColumn<QString>("screenText");
    QTest::addColumn<QVariantMap>("expected");
    QTest::newRow("screen only") << "wall" << QVariantMap{{"screen", "wall"}};
    // "artist" is no tab of its own: it opens the albums tab with the third part as the filter.
    QTest::newRow("artist") << "wall:artist:X"
                            << QVariantMap{{"screen", "wall"}, {"libraryTab", "albums"}, {"artistFilter", "X"}};
    QTest::newRow("genres end") << "wall:genres:end"
                                << QVariantMap{{"screen", "wall"}, {"libraryTab", "genres"}, {"devGenresEnd", true}};
    // "new" is a reserved word after "shelves": it opens the albums tab with recentWall set, where
    // another word, as in the "Jazz" row below, filters the shelves.
    QTest::newRow("new arrivals") << "wall:shelves:new"
                                  << QVariantMap{{"screen", "wall"}, {"libraryTab", "albums"}, {"recentWall", true}};
    QTest::newRow("open playlist") << "wall:playlists:Late night"
                                   << QVariantMap{{"screen", "wall"}, {"libraryTab", "playlists"},
                                                  {"openPlaylist", "Late night"}};
    QTest::newRow("shelf filter") << "wall:shelves:Jazz"
                                  << QVariantMap{{"screen", "wall"}, {"libraryTab", "shelves"}, {"shelfFilter", "Jazz"}};
    QTest::newRow("two parts set the tab only") << "wall:genres"
                                                << QVariantMap{{"screen", "wall"}, {"libraryTab", "genres"}};
    // The second part is read as a tab for the wall, not for the settings, so here the screen is
    // the sole property set.
    QTest::newRow("settings group touches no tab") << "settings:addfolder" << QVariantMap{{"screen", "settings"}};
    // Empty parts are still parts: the tab is set to an empty text, and a detail whose tab has no
    // special meaning lands in shelfFilter.
    QTest::newRow("empty parts") << ":::" << QVariantMap{{"screen", ""}, {"libraryTab", ""}, {"shelfFilter", ""}};
}

void TestCommandLine::screenOption()
{
    QFETCH(QString, screenText);
    QFETCH(QVariantMap, expected);
    // A bare QObject declares none of these properties, so setting one creates a dynamic property,
    // and dynamicPropertyNames() then lists exactly what was set.
    QObject window;
    applyScreenOption(&window, screenText);
    QVariantMap got;
    const auto names = window.dynamicPropertyNames();
    for (const QByteArray &name : names)
        got.insert(QString::fromLatin1(name), window.property(name));
    // Comparing whole maps also catches a property that was set but should not have been.
    QCOMPARE(got, expected);
}

// "--artist" alone opens that artist's wall, not whatever tab the window starts on.
void TestCommandLine::artistAloneOpensTheirWall()
{
    QObject window;
    const QStringList line{"p", "--artist", "Anna Berg"};
    // The same line goes in twice, once raw and once as the early options read from it; the two
    // must come from one line to agree.
    applyUiStartOptions(&window, line, readEarlyStartOptions(line));
    QCOMPARE(window.property("screen").toString(), QStringLiteral("wall"));
    QCOMPARE(window.property("libraryTab").toString(), QStringLiteral("albums"));
    QCOMPARE(window.property("artistFilter").toString(), QStringLiteral("Anna Berg"));
}

void TestCommandLine::laterOptionOverridesEarlier()
{
    QObject window;
    // Three options here want a say in the screen: "--settings", "--artist A" and "--screen
    // wall:artist:B". The last of them wins, so the result is the wall filtered by B, with nothing
    // left of A or the settings.
    const QStringList line{"p",        "--settings", "--artist", "A", "--screen", "wall:artist:B",
                           "--search", "MiXed",      "--page",   "2"};
    applyUiStartOptions(&window, line, readEarlyStartOptions(line));
    QCOMPARE(window.property("screen").toString(), QStringLiteral("wall"));
    QCOMPARE(window.property("artistFilter").toString(), QStringLiteral("B"));
    // The query reaches the window in lower case, "MiXed" as "mixed".
    QCOMPARE(window.property("searchQuery").toString(), QStringLiteral("mixed"));
    QCOMPARE(window.property("pageIndex").toInt(), 2);
}

// The target is the smaller of the hard limit and 65536, or -1 when the soft limit already equals
// it and nothing needs to change.
void TestCommandLine::openFilesTarget_data()
{
    QTest::addColumn<qint64>("soft");
    QTest::addColumn<qint64>("hard");
    QTest::addColumn<qint64>("target");
    QTest::newRow("large hard limit is capped") << qint64(1024) << qint64(524288) << qint64(65536);
    QTest::newRow("small hard limit is taken") << qint64(1024) << qint64(4096) << qint64(4096);
    // The target may lie below the present soft limit: min(1048576, 65536) is 65536, so 100000 is
    // lowered.
    QTest::newRow("soft above the cap comes down") << qint64(100000) << qint64(1048576) << qint64(65536);
    // min(4096, 65536) is 4096, which the soft limit already is, hence -1.
    QTest::newRow("equal limits are left") << qint64(4096) << qint64(4096) << qint64(-1);
}

void TestCommandLine::openFilesTarget()
{
    QFETCH(qint64, soft);
    QFETCH(qint64, hard);
    QFETCH(qint64, target);
    QCOMPARE(velmora::openFilesTarget(soft, hard), target);
}

namespace {
// The number of the mode that ran last, 0 for none. The three run functions also return three
// different statuses, so a test can tell both which one ran and that its status was passed on.
int ranMode = 0;
int runA(const selftest::Context &) { ranMode = 1; return selftest::passed; }
int runB(const selftest::Context &) { ranMode = 2; return selftest::failed; }
int runC(const selftest::Context &) { ranMode = 3; return selftest::cannotRun; }

// An entry holds the option, how many entries must follow it, whether its arguments end at the
// next option, and the function to run. The order matters, because the group is searched from the
// top. The list is static so that the returned reference stays valid.
const QList<selftest::Mode> &testGroup()
{
    static const QList<selftest::Mode> group = {
        {QStringLiteral("--two"), 2, false, runA},
        {QStringLiteral("--ids"), 1, true, runB},
        {QStringLiteral("--alone"), 0, false, runC},
    };
    return group;
}
} // namespace

void TestCommandLine::selfTestPick_data()
{
    QTest::addColumn<QStringList>("line");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::newRow("none present") << QStringList{"p", "--hidden"} << 0 << QStringList{} << -1;
    // "--two" needs two entries and has one, so no mode runs and the status keeps its starting
    // value of -1.
    QTest::newRow("too few entries: passed over") << QStringList{"p", "--two", "x"} << 0 << QStringList{} << -1;
    // Here "--two" does have its two entries, since "--alone" counts as one of them. It therefore
    // runs with "x" and "--alone" as arguments, and the mode "--alone" does not get its turn.
    QTest::newRow("too few, chain goes on") << QStringList{"p", "--two", "x", "--alone"} << 1
                                            << QStringList{"x", "--alone"} << 0;
    // The order of the group decides, not that of the line: "--alone" comes first in the line and
    // could run, but "--two" stands higher in the group.
    QTest::newRow("earlier in the group wins") << QStringList{"p", "--alone", "--two", "a", "b"} << 1
                                               << QStringList{"a", "b"} << 0;
    // "--ids" is the entry whose arguments stop at an option, so "--x" and the "c" after it are
    // left out.
    QTest::newRow("arguments stop at the next option") << QStringList{"p", "--ids", "a", "b", "--x", "c"} << 2
                                                       << QStringList{"a", "b"} << 1;
    QTest::newRow("recognised on its own") << QStringList{"p", "--alone"} << 3 << QStringList{} << 2;
    // The arguments begin after the first "--alone" and run to the end of the line, taking the
    // second one in as an ordinary argument.
    QTest::newRow("first occurrence gives the arguments")
        << QStringList{"p", "--alone", "1", "--alone", "2"} << 3 << QStringList{"1", "--alone", "2"} << 2;
}

void TestCommandLine::selfTestPick()
{
    QFETCH(QStringList, line);
    QFETCH(int, mode);
    QFETCH(QStringList, args);
    QFETCH(int, status);
    // ranMode outlives a row, so without this reset a row in which nothing runs would see the mode
    // of the row before.
    ranMode = 0;
    int got = -1;
    // The null pointers are harmless because the three test modes do not look at their context.
    const bool ran = selftest::runGroup(testGroup(), line, nullptr, nullptr, &got);
    QCOMPARE(ran, mode != 0);
    QCOMPARE(ranMode, mode);
    QCOMPARE(got, status);
    // The run functions do not record their arguments, so the pick is made a second time on its
    // own to see them.
    QStringList picked;
    selftest::pick(testGroup(), line, &picked);
    QCOMPARE(picked, args);
}

// A mode is missing when it is in the known list but not in the group. An option in neither is not
// reported here.
void TestCommandLine::missingSelfTestMode_data()
{
    QTest::addColumn<QStringList>("line");
    QTest::addColumn<QString>("missing");
    // Known: the three of the test group and "--gone", which no group carries.
    QTest::newRow("nothing asked") << QStringList{"p"} << QString();
    QTest::newRow("a mode the build has") << QStringList{"p", "--alone"} << QString();
    // Too few arguments stop a mode from running, but the build still has it, so it must not be
    // reported as lacking.
    QTest::newRow("a built mode without its arguments is not missing") << QStringList{"p", "--two"} << QString();
    QTest::newRow("a mode the build lacks") << QStringList{"p", "--gone"} << QStringLiteral("--gone");
    // A built mode earlier in the line does not hide the missing one after it.
    QTest::newRow("lacking mode after a built one") << QStringList{"p", "--alone", "--gone"} << QStringLiteral("--gone");
    QTest::newRow("lacking mode with arguments") << QStringList{"p", "--gone", "a.wav", "b.wav"} << QStringLiteral("--gone");
    QTest::newRow("no mode at all, only options") << QStringList{"p", "--hidden", "--bogus"} << QString();
    QTest::newRow("program path is never a mode") << QStringList{"--gone"} << QString();
    QTest::newRow("names match exactly") << QStringList{"p", "--GONE", "--gone=1", "-gone"} << QString();
}

void TestCommandLine::missingSelfTestMode()
{
    QFETCH(QStringList, line);
    QFETCH(QString, missing);
    // "--gone" is the one name here that testGroup() does not have, which makes it the mode the
    // build lacks.
    const QStringList known{"--two", "--ids", "--alone", "--gone"};
    QCOMPARE(selftest::missingMode(line, known, testGroup()), missing);
}

void TestCommandLine::everyBuiltModeIsKnown()
{
    // A mode added to a group is one the build has: were it not known, a line naming it could
    // never be told apart from a typing slip, and one known but not built is refused by name.
    const QList<selftest::Mode> built = selftest::firstGroup() + selftest::secondGroup() + selftest::thirdGroup();
    for (const selftest::Mode &mode : built) {
        // The option is given as the failure message, since a bare failed check in a loop would
        // not say which mode it was.
        QVERIFY2(selftest::knownModes().contains(mode.option), qPrintable(mode.option));
        // The mode is named without arguments, which must be enough for it to count as built. This
        // call uses the program's own lists, not those of the test.
        QCOMPARE(selftest::missingMode({"p", mode.option}), QString());
    }
}

// Milliseconds are cut to whole seconds, not rounded: 59999 gives 59 seconds. There is no hours
// part: 3725000 ms are 3725 seconds, 62 minutes and 5 seconds.
void TestCommandLine::minSecText_data()
{
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << "0:00";
    QTest::newRow("3:05") << qint64(185000) << "3:05";
    QTest::newRow("just under a minute") << qint64(59999) << "0:59";
    QTest::newRow("ten minutes, no leading zero") << qint64(600000) << "10:00";
    QTest::newRow("beyond an hour stays minutes") << qint64(3725000) << "62:05";
}

void TestCommandLine::minSecText()
{
    QFETCH(qint64, ms);
    QFETCH(QString, text);
    QCOMPARE(selftest::minSecText(ms), text);
}

void TestCommandLine::okMark()
{
    // U+2713 is a check mark and U+00B7 a middle dot.
    QCOMPARE(selftest::okMark(true), QString(QChar(0x2713)));
    QCOMPARE(selftest::okMark(false), QString(QChar(0x00b7)));
}

void TestCommandLine::waitWithEventsDeliversQueuedWork()
{
    bool delivered = false;
    // A queued call runs when the event loop delivers it, so the flag stays false unless the wait
    // processes events.
    QMetaObject::invokeMethod(this, [&delivered] { delivered = true; }, Qt::QueuedConnection);
    bool timerFired = false;
    // Due 20 ms into a wait of 100 ms: handling the events once at the start and then sleeping
    // would miss it.
    QTimer::singleShot(20, this, [&timerFired] { timerFired = true; });
    selftest::waitWithEvents(100);
    QVERIFY(delivered);
    QVERIFY(timerFired);
}

// The sizes are binary although the text says GB and MB: a GB is 1073741824 bytes, shown with one
// decimal, and a MB is 1048576 bytes, shown whole.
void TestCommandLine::freedSizeText_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("1.5 GiB") << qint64(1610612736) << "1.5 GB";
    QTest::newRow("exactly one GiB") << qint64(1073741824) << "1.0 GB";
    // 1073741823 / 1048576 is just under 1024 and is cut to 1023, so the text does not read "1024
    // MB".
    QTest::newRow("one byte under a GiB is MB") << qint64(1073741823) << "1023 MB";
    QTest::newRow("whole MiB truncated") << qint64(5 * 1048576 + 900000) << "5 MB";
    QTest::newRow("2 MiB is 2 MB") << qint64(2097152) << "2 MB";
    QTest::newRow("just under 2 MiB is 1 MB") << qint64(2097151) << "1 MB";
    // Less than one MB would be cut to 0; the text says 1 MB instead, so that something freed does
    // not read as nothing.
    QTest::newRow("500 KiB is 1 MB") << qint64(512000) << "1 MB";
}

void TestCommandLine::freedSizeText()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(oneshot::freedSizeText(bytes), text);
}

// The title follows from two questions, whether anything was freed and whether anything remains.
// The code is 0 when nothing remains and 1 when a folder failed or was left on purpose.
void TestCommandLine::removalOutcome_data()
{
    QTest::addColumn<qint64>("freed");
    QTest::addColumn<QStringList>("failed");
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<QStringList>("links");
    QTest::addColumn<bool>("keep");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("body");
    QTest::addColumn<int>("code");

    // Long enough to pass both limits of the report: 8 links against the 6 shown, and 10 + 5
    // remaining folders against 12.
    QStringList manyLeft, manyFailed, manyLinks;
    for (int i = 1; i <= 10; ++i)
        manyLeft << QStringLiteral("/l%1: kept").arg(i);
    for (int i = 1; i <= 5; ++i)
        manyFailed << QStringLiteral("/f%1: denied").arg(i);
    for (int i = 1; i <= 8; ++i)
        manyLinks << QStringLiteral("/k%1").arg(i);

    QTest::newRow("nothing there") << qint64(0) << QStringList{} << QStringList{} << QStringList{} << false
                                   << "Velmora's data was removed" << "There was nothing of Velmora's left to remove."
                                   << 0;
    QTest::newRow("removed 1.5 GB, playlists kept")
        << qint64(1610612736) << QStringList{} << QStringList{} << QStringList{} << true
        << "Velmora's data was removed"
        << "1.5 GB freed. Your music files were not touched. Your playlists were kept." << 0;
    // 3 << 20 is 3145728 bytes, exactly 3 MB. The links "/k7" and "/k8" are cut without a word,
    // and links alone do not make the outcome a partial one.
    QTest::newRow("more than 6 links: first 6")
        << qint64(3 << 20) << QStringList{} << QStringList{} << manyLinks << false << "Velmora's data was removed"
        << "3 MB freed. Your music files were not touched.\n\nOnly the link was removed, what it points to stays:\n"
           "/k1\n/k2\n/k3\n/k4\n/k5\n/k6"
        << 0;
    QTest::newRow("one folder failed")
        << qint64(3 << 20) << QStringList{"/c: busy"} << QStringList{} << QStringList{} << false
        << "Most of Velmora's data was removed"
        << "3 MB freed. Your music files were not touched.\n\nThese were left:\n/c: busy\n\n"
           "Your settings were kept, so Velmora can still find what is left."
        << 1;
    // A folder left on purpose also gives code 1, but the sentence about kept settings belongs to
    // failures, as the row above shows.
    QTest::newRow("left only: no settings sentence")
        << qint64(3 << 20) << QStringList{} << QStringList{"/m: a music folder"} << QStringList{} << false
        << "Most of Velmora's data was removed"
        << "3 MB freed. Your music files were not touched.\n\nThese were left:\n/m: a music folder" << 1;
    // When nothing was freed the body has neither a size nor the sentence about music files, and
    // the link handed in is not mentioned.
    QTest::newRow("nothing freed and something left, playlists kept")
        << qint64(0) << QStringList{} << QStringList{"/x: kept"} << QStringList{"/k"} << true
        << "Nothing was removed" << "Your playlists were kept.\n\nThese were left:\n/x: kept" << 1;
    QTest::newRow("nothing freed, failed, no keep: body starts empty")
        << qint64(0) << QStringList{"/y: denied"} << QStringList{} << QStringList{} << false << "Nothing was removed"
        << "\n\nThese were left:\n/y: denied\n\nYour settings were kept, so Velmora can still find what is left."
        << 1;
    // Ten kept folders and five failed ones make 15; the first 12 are the ten kept and "/f1" and
    // "/f2". The settings sentence depends on whether anything failed, not on how many failures
    // are shown.
    QTest::newRow("more than 12: kept ones before failed ones")
        << qint64(3 << 20) << manyFailed << manyLeft << QStringList{} << false << "Most of Velmora's data was removed"
        << "3 MB freed. Your music files were not touched.\n\nThese were left:\n"
               + (manyLeft + manyFailed).mid(0, 12).join('\n')
               + "\n\nYour settings were kept, so Velmora can still find what is left."
        << 1;
}

void TestCommandLine::removalOutcome()
{
    QFETCH(qint64, freed);
    QFETCH(QStringList, failed);
    QFETCH(QStringList, left);
    QFETCH(QStringList, links);
    QFETCH(bool, keep);
    const oneshot::RemovalOutcome o = oneshot::removalOutcome(freed, failed, left, links, keep);
    QTEST(o.title, "title");
    QTEST(o.body, "body");
    QTEST(o.code, "code");
}

void TestCommandLine::refusedAndStillOpen()
{
    // The reason is handed over without a full stop, because the sentence built around it adds
    // one.
    const oneshot::RemovalOutcome refused = oneshot::refusedOutcome(QStringLiteral("/home/u/.config/Music"),
                                                                    QStringLiteral("its name is not Velmora"));
    QCOMPARE(refused.title, QStringLiteral("Nothing was removed"));
    QCOMPARE(refused.body,
             QStringLiteral("Velmora's folder /home/u/.config/Music was left as it is: its name is not Velmora."));
    // Codes 2 and 3 are for removals that did not begin, apart from the 0 and 1 of removalOutcome,
    // so a script can tell a refusal from a partial removal.
    QCOMPARE(refused.code, 2);
    const oneshot::RemovalOutcome open = oneshot::stillOpenOutcome();
    QCOMPARE(open.title, QStringLiteral("Nothing was removed"));
    QCOMPARE(open.body, QStringLiteral("Velmora is still open. Quit it and try again."));
    QCOMPARE(open.code, 3);
}

// The class with Q_OBJECT is defined in this source file and not in a header, so the moc output
// has to be included below it; without that the class would lack its meta-object code and the
// program would not link.
VELMORA_TEST_MAIN(TestCommandLine)
#include "tst_commandline.moc"
