// --guestcheck: the guest policy table it prints, its counters and checks with lending on and
// off, and that the program answers it without opening its window.
#include "app/startup/selftest.h"
#include "common/buildswitches.h"

#include "childprogram.h"
#include "logcollector.h"
#include "testmain.h"
#include "warningcollector.h"

using namespace velmora;
using velmora::test::ChildProgram;
using velmora::test::LogCollector;

namespace {

// What one run in this process leaves behind, copied out so that the tests can read it after the
// collectors are gone. status stays -1 until the check returns.
struct GuestCheckRun
{
    int status = -1;
    QStringList lines;
    QStringList warnings;
};

// Takes lending as an argument instead of using sharingEnabled, so both outcomes are tested
// whatever the build. The results are read inside the inner scope, while both collectors still
// exist; log is declared second and so ends first, before the collector it passes its lines to.
GuestCheckRun runGuestCheck(bool lending)
{
    GuestCheckRun run;
    {
        // Inside the warning collector, passing every line on to it.
        test::WarningCollector warnings;
        LogCollector log(LogCollector::PassOn::Everything);
        run.status = selftest::runGuestCheckWhen(lending);
        run.lines = LogCollector::lines(QString());
        run.warnings = test::collectedWarnings();
    }
    return run;
}

// The columns line up with row(): two spaces, the group in 6 characters, two spaces, the verb in
// 20, one space, the level in 11, three spaces. The last three headings belong to the three marks
// of a row, in this order: idle, share, +radio.
const QString header = QStringLiteral("  ομάδα   ρήμα                 επίπεδο       idle share +radio");
const QString check = QStringLiteral("\u2713");
const QString dot = QStringLiteral("\u00b7");

// Negative widths pad on the right: "q" becomes "q     ", which the row-counting patterns of
// tableWithLendingOn() match. The tests compare whole entries with this text, so the spacing must
// agree to the character.
QString row(const QString &group, const QString &verb, const QString &level, const QString &marks)
{
    return QStringLiteral("  %1  %2 %3   %4").arg(group, -6).arg(verb, -20).arg(level, -11).arg(marks);
}

} // namespace

class TestSelfTestGuest : public QObject
{
    Q_OBJECT

private slots:
    void tableWithLendingOn();
    void lendingOffLetsNothingThrough();
    void programAnswersTheMode();
};

void TestSelfTestGuest::tableWithLendingOn()
{
    const GuestCheckRun run = runGuestCheck(true);
    QCOMPARE(run.status, selftest::passed);
    QVERIFY2(run.warnings.isEmpty(), qPrintable(run.warnings.join(QLatin1Char('\n'))));
    const QStringList &lines = run.lines;

    // The header, the three group titles in order, and one row per entry: 10 + 35 + 21.
    QCOMPARE(lines.value(0), header);
    const qsizetype types = lines.indexOf(QStringLiteral("ΤΥΠΟΙ ΚΟΡΥΦΗΣ"));
    const qsizetype commands = lines.indexOf(QStringLiteral("ΕΝΤΟΛΕΣ (cmd)"));
    const qsizetype queries = lines.indexOf(QStringLiteral("ΕΡΩΤΗΜΑΤΑ (q)"));
    // indexOf() gives -1 for a missing title, which fails here. The titles stand at 1, 1 + 11 = 12
    // and 12 + 36 = 48: a step is the title itself plus the rows of its group.
    QCOMPARE(types, 1);
    QCOMPARE(commands, types + 11);
    QCOMPARE(queries, commands + 36);
    QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^  type  "))).size(), 10);
    QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^  cmd   "))).size(), 35);
    QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^  q     "))).size(), 21);

    QCOMPARE(lines.value(types + 1), row("type", "hello", "Open", check + ' ' + check + ' ' + check));
    QVERIFY(lines.contains(row("type", "art", "InShare", dot + ' ' + check + ' ' + check)));
    QVERIFY(lines.contains(row("type", "viz-sub", "Never", dot + ' ' + dot + ' ' + dot)));
    QCOMPARE(lines.value(commands + 1), row("cmd", "play", "Never", dot + ' ' + dot + ' ' + dot));
    QCOMPARE(lines.value(queries - 1), row("cmd", "blindStop", "Never", dot + ' ' + dot + ' ' + dot));
    QCOMPARE(lines.value(queries + 1), row("q", "albums", "InShare", dot + ' ' + check + ' ' + check));
    QVERIFY(lines.contains(row("q", "find", "Never", dot + ' ' + dot + ' ' + dot)));
    // 48 + 21 = 69, the last query row. Two dots and a check: let through only in the third state,
    // a share with the radio flag.
    QCOMPARE(lines.value(queries + 21), row("q", "radio", "InShareFlag", dot + ' ' + dot + ' ' + check));

    // 4 + 6 + 1 + 55 = 66, the same as the 10 + 35 + 21 rows. The line break belongs to the logged
    // entry, and contains() compares entries whole.
    QVERIFY(lines.contains(QStringLiteral("\nσύνολο: Open=4  InShare=6  InShareFlag=1  Never=55  Unknown=0")));
    // Six names, as many as the InShare entries; the radio flag adds q:radio and makes seven, the
    // two numbers of the G1/G2 line.
    QVERIFY(lines.contains(QStringLiteral("advertise():        art q:albums q:artists q:genres q:tracks q:search")));
    QVERIFY(lines.contains(
        QStringLiteral("advertise(+radio):  art q:albums q:artists q:genres q:tracks q:search q:radio")));
    QVERIFY(lines.contains(QStringLiteral("advertise(idle):    \u2014")));
    QVERIFY(lines.contains(QStringLiteral("G1/G2: 6 διαφημισμένα ρήματα (7 με το ραδιόφωνο ανοιχτό), όλα "
                                          "Open/InShare/InShareFlag, πλήθος == ρήματα που περνούν σε ΚΑΘΕ κατάσταση")));
    QVERIFY(!lines.contains(QStringLiteral("ΥΠΑΡΧΕΙ ΠΡΟΒΛΗΜΑ.")));
}

void TestSelfTestGuest::lendingOffLetsNothingThrough()
{
    // With lending off no guest is let through anywhere and nothing is advertised, the radio flag
    // included: G1 and G2 pass, and G3 finds the radio missing, so the check fails.
    const GuestCheckRun run = runGuestCheck(false);
    QCOMPARE(run.status, selftest::failed);
    const QStringList &lines = run.lines;
    QCOMPARE(lines.value(0), header);
    // The level is the policy and stays Open; the marks show what passes, and here nothing does.
    // That is why the totals below equal those with lending on.
    QVERIFY(lines.contains(row("type", "hello", "Open", dot + ' ' + dot + ' ' + dot)));
    QVERIFY(lines.contains(row("q", "radio", "InShareFlag", dot + ' ' + dot + ' ' + dot)));
    QCOMPARE(lines.filter(check).size(), 0);
    QVERIFY(lines.contains(QStringLiteral("\nσύνολο: Open=4  InShare=6  InShareFlag=1  Never=55  Unknown=0")));
    QVERIFY(lines.contains(QStringLiteral("advertise(idle):    \u2014")));
    QVERIFY(lines.contains(QStringLiteral("G1/G2: 0 διαφημισμένα ρήματα (0 με το ραδιόφωνο ανοιχτό), όλα "
                                          "Open/InShare/InShareFlag, πλήθος == ρήματα που περνούν σε ΚΑΘΕ κατάσταση")));
    // Compared as a whole list, so a second warning would fail too. The empty quotes hold what the
    // radio flag added: nothing.
    QCOMPARE(run.warnings, QStringList{QStringLiteral("ΑΠΟΤΥΧΙΑ G3: η σημαία του ραδιοφώνου προσθέτει «», περίμενα ΜΟΝΟ «q:radio»")});
    QCOMPARE(lines.last(), QStringLiteral("ΥΠΑΡΧΕΙ ΠΡΟΒΛΗΜΑ."));
}

void TestSelfTestGuest::programAnswersTheMode()
{
    // The built program, with the lending switch it was built with: every check passes with
    // lending, and the standard build's radio check fails.
    ChildProgram child;
    child.start({QStringLiteral("--guestcheck")});
    QVERIFY2(child.finish(60000), qPrintable(child.standardError()));
    const QString err = child.standardError();
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    // The exit code carries the status that runGuestCheckWhen() returns in the other tests; it
    // means something only after a normal exit.
    QCOMPARE(child.exitCode(), sharingEnabled ? selftest::passed : selftest::failed);
    QVERIFY2(err.contains(header), qPrintable(err));
    QVERIFY2(err.contains(QStringLiteral("σύνολο: Open=4  InShare=6  InShareFlag=1  Never=55  Unknown=0")), qPrintable(err));
    const QString artMarks = sharingEnabled ? dot + ' ' + check + ' ' + check : dot + ' ' + dot + ' ' + dot;
    QVERIFY2(err.contains(row("type", "art", "InShare", artMarks)), qPrintable(err));
    QVERIFY2(err.contains(row("cmd", "seek", "Never", dot + ' ' + dot + ' ' + dot)), qPrintable(err));
    // Exactly one of the two must hold: with lending the problem line is absent, without lending
    // it is present.
    QVERIFY2(err.contains(QStringLiteral("ΥΠΑΡΧΕΙ ΠΡΟΒΛΗΜΑ.")) != sharingEnabled, qPrintable(err));
    // A self-test never reaches the window.
    QVERIFY2(!err.contains(QStringLiteral("[ui] startup:")), qPrintable(err));
}

VELMORA_TEST_MAIN(TestSelfTestGuest)
#include "tst_selftestguest.moc"
