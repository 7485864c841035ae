// The radio's developer modes: one track's pulse, the library profile's fingerprints, and one
// station planned from a seed record.
#include "app/startup/selftest.h"
#include "library/schema/dbutil.h"

#include "audiofixtures.h"
#include "logcollector.h"
#include "selftestrun.h"
#include "radiofixture.h"
#include "testmain.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

using namespace velmora;

namespace {

using Run = test::SelfTestRun;

// The tests below all start their runs here, so they differ in nothing but the arguments and in
// what they check of the status and the printed lines.
Run runSecondGroup(const QStringList &arguments)
{
    return test::runSelfTest(selftest::secondGroup(), arguments);
}

} // namespace

class TestSelfTestRadio : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

private Q_SLOTS:
    // Qt Test calls this once before the other slots, and a failed check here keeps them from
    // running. The library it fills is shared by the tests that follow, so their expected counts
    // rest on these records.
    void initTestCase()
    {
        QSqlDatabase db = test::radio::makeLibrary(libraryDbPath(), QStringLiteral("selftest-radio"));
        QVERIFY(db.isOpen());
        for (const test::radio::Record &r : test::radio::threeShelves())
            QVERIFY(test::radio::addRecord(db, r));
        db.close();
    }

    // Tries three forms of the argument: a path with its length, a JSON description holding both,
    // and a path without a length, which ends with status 2.
    void pulseOfAFile()
    {
        const QString path = m_dir.filePath(QStringLiteral("noise.wav"));
        QString error;
        // Twenty seconds of mono noise, the same length that is passed to the run below. Noise has
        // no set tempo, so the test checks the form of the answer and not its value.
        QVERIFY2(test::runTool(QStringLiteral("sox"), {"-n", "-r", "22050", "-c", "1", "-b", "16", path, "synth", "20", "pinknoise",
                                                       "vol", "0.3"}, &error),
                 qPrintable(error));
        Run run = runSecondGroup({"--pulse", path, "20"});
        QVERIFY(run.ran);
        QCOMPARE(run.status, 0);
        // The anchors demand a whole line with one decimal: "-3.5" counts, while "120.04" or a
        // number inside a sentence does not.
        QVERIFY2(run.lines.filter(QRegularExpression(QStringLiteral("^-?\\d+\\.\\d$"))).size() == 1, qPrintable(run.lines.join('\n')));
        // A track that gives no pulse prints a dash; the description's key comes first.
        run = runSecondGroup({"--pulse", QStringLiteral("{\"path\":\"%1\",\"time\":\"0:20\"}").arg(m_dir.filePath("none.flac"))});
        // none.flac is never created, yet the status is 0: a track without a pulse is an answer,
        // not a failed run.
        QCOMPARE(run.status, 0);
        QVERIFY(run.lines.contains(m_dir.filePath("none.flac") + QStringLiteral(" —")));
        run = runSecondGroup({"--pulse", path});
        QCOMPARE(run.status, 2);
    }

    // Two builds over an unchanged library print the same fingerprints.
    void profileFingerprints()
    {
        const Run first = runSecondGroup({"--radioprofile"});
        QCOMPARE(first.status, 0);
        const QStringList maps = first.lines.filter(QRegularExpression(QStringLiteral("^  \\S+ +\\d+ [0-9a-f]{16}$")));
        // A mismatch returns from the test here, so at(0) and at(7) below stay within the list.
        QCOMPARE(maps.size(), 8);
        QVERIFY(maps.at(0).startsWith(QStringLiteral("  shelfSize           3 ")));
        QVERIFY(maps.at(7).startsWith(QStringLiteral("  notAllHere          1 ")));
        const Run second = runSecondGroup({"--radioprofile"});
        // Compares whole lines in order, so a changed name, count or fingerprint, or a different
        // order, fails.
        QCOMPARE(second.lines.filter(QRegularExpression(QStringLiteral("^  \\S+ +\\d+ [0-9a-f]{16}$"))), maps);
    }

    // Guest stations give back the shared profile whether they were stopped or not, and no
    // connection is removed while in use.
    void guestsLeaveNothingBehind()
    {
        const Run run = runSecondGroup({"--radioleaktest", "@1/jazz/05"});
        QCOMPARE(run.status, 0);
        // The pattern takes R1a, R1b and R1c with "ok" before them; one that is not ok leaves
        // fewer than three lines.
        QCOMPARE(run.lines.filter(QRegularExpression(QStringLiteral("^  ok   R1[abc]"))).size(), 3);
        QVERIFY(!run.lines.filter(QStringLiteral("[radioleak] Α: κρατούν τον κοινό κατάλογο: ζωντανοί 6 (κρύπτη + 5), μετά 0")).isEmpty());
    }

    void stationFromASeed()
    {
        Run run = runSecondGroup({"--radio", "@1/jazz/02", "12", "--dirs"});
        QCOMPARE(run.status, 0);
        const QStringList picks = run.lines.filter(QRegularExpression(QStringLiteral("^ +\\d+\\. ")));
        // The run is given 12 but three picks are expected from this small library. The check also
        // guards at(0) below.
        QCOMPARE(picks.size(), 3);
        QVERIFY2(picks.at(0).contains(QStringLiteral("\t@1/jazz/")), qPrintable(picks.at(0)));
        QVERIFY(picks.at(0).contains(QStringLiteral("[εποχή 19")));
        // A seed that cannot be read gives status 1, whereas leaving the seed out altogether gives
        // 2.
        run = runSecondGroup({"--radio", "@1/none"});
        QCOMPARE(run.status, 1);
        QVERIFY(!run.lines.filter(QStringLiteral("τίποτα: ο σπόρος δεν διαβάστηκε: @1/none")).isEmpty());
        run = runSecondGroup({"--radio"});
        QCOMPARE(run.status, 2);
    }
};

VELMORA_TEST_MAIN(TestSelfTestRadio)
#include "tst_selftestradio.moc"
