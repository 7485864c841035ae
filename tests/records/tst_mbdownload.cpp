// The album-database download object itself: its texts and sums, the claim that keeps jobs one at a
// time, the endings' effect on what the window sees, Try again, the note of the database in use,
// the program notice's properties, and closing while a job runs (waiting for an ordinary step,
// leaving at once inside one that cannot pause).
#include "albumdbfixture.h"
#include "logcollector.h"
#include "records/currentdatabase.h"
#include "records/mbdownload.h"
#include "records/recordsfolder.h"
#include "testmain.h"

#include "common/settings.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QRegularExpression>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtTest/QtTest>

#include <cstring>
#include <thread>

namespace velmora {

// Reaches the job machinery the way a job body does.
struct MbDownloadProbe
{
    // False means the claim was refused because another job holds the object; the job handed in is
    // then never run.
    static bool start(MbDownload &d, std::function<void()> job) { return d.tryStart(std::move(job)); }
    static void setUninterruptible(MbDownload &d, bool on) { d.setUninterruptible(on); }
    // Reads the flag through load(), so a job body can poll it between pieces of work while
    // another thread sets it.
    static bool cancelRequested(const MbDownload &d) { return d.m_cancelRequested.load(); }
    // A job has to reach an ending such as this one. When its function merely returns, the object
    // stays claimed, as claimClearsTheLastFailure() shows.
    static void sayFinished(MbDownload &d, bool ok, const QString &text) { d.sayFinished(ok, text); }
    static void sayFinishedNoButton(MbDownload &d, const QString &text) { d.sayFinishedNoButton(text); }
    // Writes the two members directly on a finished object, so it must come after construction and
    // before the app properties are read. It lets a row compare any pair of versions without
    // depending on the version this test was built with.
    static void setOwnVersion(MbDownload &d, const QString &version, const QString &id)
    {
        d.m_ownVersion = version;
        d.m_buildId = id;
    }
};

} // namespace velmora

using namespace velmora;

namespace {

// Twelve hex digits in lower case. The same value goes into the database files and the noted JSON;
// the upper-case row of targetName_data() shows that the spelling matters.
const QString kEpoch = QStringLiteral("0123456789ab");

// Gives the one-line JSON bytes that the tests put under the settings keys, the form MbDownload
// reads back.
QByteArray compact(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Writes the notice under app/notice as JSON and the day of the news under a key of its own,
// app/published. The two are separate, so appNewsDay() can set the day while no notice is known.
// Call it before the MbDownload that should see it is made.
void storeNotice(const QString &version, const QString &insecureBelow, const QString &published = QString())
{
    Settings s;
    s.setValue(QStringLiteral("app/notice"),
               compact({{"version", version},
                        {"date", "2026-02-01"},
                        {"page", "https://velmora.org/releases/" + version},
                        {"insecure_below", insecureBelow}}));
    s.setValue(QStringLiteral("app/published"), published);
}

// An album database at the old place, which the records folder takes as the one in use.
bool installOld(int releases = 0, const QStringList &extra = {})
{
    // The folder must exist before the database can be made in it, and && stops there if it cannot
    // be. Extra options come after the fixed epoch and data version 3, which lets noteLocalState()
    // add its text rules and build stamp.
    return QDir().mkpath(QFileInfo(mb::oldDatabasePath()).absolutePath())
           && test::makeAlbumDb(mb::oldDatabasePath(), releases,
                                QStringList{"--id-epoch", kEpoch, "--data-version", "3"} + extra);
}

} // namespace

// QtTest finds the tests through the private slots, so a test outside that section is not run. A
// slot named like a test with _data added fills that test's table, and the test then runs once for
// each row, with init() before every run.
class TestMbDownload : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void dayText_data();
    void dayText();
    void roomNeeded_data();
    void roomNeeded();
    void damageVerdict_data();
    void damageVerdict();
    void damagedText_data();
    void damagedText();
    void targetName_data();
    void targetName();
    void offerSizesAtConstruction_data();
    void offerSizesAtConstruction();

    void appVersions_data();
    void appVersions();
    void appNewsDay_data();
    void appNewsDay();
    void appCheckedAt_data();
    void appCheckedAt();
    void appFromPackage();

    void secondStartWhileAJobRuns();
    void claimClearsTheLastFailure();
    void endingWithoutButton();
    void updateWithNothingToFetchDoesNothing();
    void updateCarriesOnTheNotedTarget();
    void noteLocalState_data();
    void noteLocalState();
    void retryWithoutAddress();
    void retryReopenCheck_data();
    void retryReopenCheck();
    void closingWaitsForAnOrdinaryStep();
    void closingInsideAStepThatCannotPause();
    void everythingTheWindowReadsIsThere();
};

// Runs before each test and each row, so that nothing noted by one reaches the next.
void TestMbDownload::init()
{
    // Both groups have to go: keys such as mb/target, mb/placeFails and app/notice change what a
    // new MbDownload shows or does, and several rows rely on a key being absent.
    Settings s;
    s.remove(QStringLiteral("mb"));
    s.remove(QStringLiteral("app"));
    s.sync();
    // The files go before the cached path is reset; a path remembered from the previous test would
    // otherwise name a database that is no longer there.
    QDir(mb::dataDir()).removeRecursively();
    mb::resetCurrentDatabaseCache();
    // Several tests expect a log line exactly once, so lines from earlier rows must not be
    // counted.
    test::LogCollector::clear();
}

void TestMbDownload::dayText_data()
{
    QTest::addColumn<QString>("distill");
    QTest::addColumn<QString>("day");
    // Only the day part of the stamp counts: 20240307 becomes 7 March 2024, without a leading
    // zero, and the time after the hyphen is dropped.
    QTest::newRow("build stamp of the 7th of March") << "20240307-101500" << "7 March 2024";
    QTest::newRow("eight digits alone") << "20261231" << "31 December 2026";
    // The first eight characters here are 2024-03-, which are not eight digits, so the answer is
    // empty rather than a guess.
    QTest::newRow("a date with hyphens") << "2024-03-07" << "";
    QTest::newRow("empty") << "" << "";
    // Eight digits are not enough, they must also name a real day; 30 February gives an empty
    // text.
    QTest::newRow("no such day") << "20240230-000000" << "";
    QTest::newRow("too short") << "2024037" << "";
}

void TestMbDownload::dayText()
{
    QFETCH(QString, distill);
    QFETCH(QString, day);
    QCOMPARE(MbDownload::dayText(distill), day);
}

void TestMbDownload::roomNeeded_data()
{
    // The sum in every row is the unpacked size plus some room beside it. That room is the
    // compressed size when the structures come ready, or a share of the unpacked size when they
    // are built here, and never less than 500 MiB (524288000 bytes).
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<qint64>("plain");
    QTest::addColumn<bool>("readyMade");
    QTest::addColumn<qint64>("need");
    // 0.8 of the unpacked size, truncated, is larger than the compressed size here.
    QTest::newRow("published sizes, built here") << qint64(2700486985) << qint64(6795575296) << false
                                                 << qint64(6795575296) + qint64(5436460236);
    // With the structures ready the 0.8 share does not apply, so the room beside the file is just
    // the 2700486985 compressed bytes.
    QTest::newRow("published sizes, structures ready") << qint64(2700486985) << qint64(6795575296) << true
                                                       << qint64(6795575296) + qint64(2700486985);
    QTest::newRow("a small file still asks 500 MiB beside it") << qint64(1000) << qint64(2000) << false
                                                               << qint64(2000) + qint64(524288000);
    // With no unpacked size, 209715200 packed bytes count as 629145600. Eight tenths of that is
    // 503316480, still under 500 MiB, so the lower limit of 524288000 is what gets added.
    QTest::newRow("unknown unpacked size counts three times the packed")
        << qint64(209715200) << qint64(0) << false << qint64(629145600) + qint64(524288000);
    QTest::newRow("ready with a small file") << qint64(10) << qint64(1000) << true << qint64(1000) + qint64(524288000);
}

void TestMbDownload::roomNeeded()
{
    QFETCH(qint64, bytes);
    QFETCH(qint64, plain);
    QFETCH(bool, readyMade);
    QFETCH(qint64, need);
    QCOMPARE(MbDownload::roomNeeded(bytes, plain, readyMade), need);
}

void TestMbDownload::damageVerdict_data()
{
    // A finding of damage leads to a fresh download, so passing troubles of the computer (a lock,
    // memory, disk errors, a full disk, permissions) must not count as one. Text that is neither
    // such a trouble nor exactly "ok" does count, as "Page 17 is never used" does.
    QTest::addColumn<QString>("result");
    QTest::addColumn<bool>("damage");
    QTest::newRow("ok") << "ok" << false;
    // The comparison with "ok" is exact, so another spelling falls through to the findings.
    QTest::newRow("OK in capitals is a finding") << "OK" << true;
    // This row and the next share their opening words and differ in the verdict: the cause after
    // the colon decides, not the fact that the file could not be opened.
    QTest::newRow("could not open, locked") << "could not open: database is locked" << false;
    QTest::newRow("could not open, not a database") << "could not open: file is not a database" << true;
    QTest::newRow("could not run, malformed") << "quick_check could not run: database disk image is malformed" << true;
    QTest::newRow("could not run, no memory") << "quick_check could not run: out of memory" << false;
    QTest::newRow("malformed image") << "database disk image is malformed" << true;
    QTest::newRow("disk i/o error") << "disk I/O error" << false;
    QTest::newRow("a page never used") << "Page 17 is never used" << true;
    QTest::newRow("a full disk") << "database or disk is full" << false;
    QTest::newRow("read-only") << "attempt to write a readonly database" << false;
    QTest::newRow("permission") << "Permission denied" << false;
}

void TestMbDownload::damageVerdict()
{
    QFETCH(QString, result);
    QFETCH(bool, damage);
    QCOMPARE(MbDownload::isDamageVerdict(result), damage);
}

void TestMbDownload::damagedText_data()
{
    // The counts are damage found on this computer and downloads that arrived damaged. Each has to
    // reach two before it changes the words.
    QTest::addColumn<int>("here");
    QTest::addColumn<int>("downloads");
    QTest::addColumn<QString>("text");
    const QString twice = QStringLiteral("The album database was damaged on this computer twice. The computer's disk or "
                                         "memory may be failing. Try again to download it fresh.");
    const QString keeps = QStringLiteral("The download keeps arriving damaged. Try again later, or from another network.");
    const QString once = QStringLiteral("What arrived is not what was published. The download was changed on the way. "
                                        "It has been thrown away; try again.");
    // Damage here is looked at first: with 2 and 5 both limits are reached, and the text about the
    // computer's disk or memory wins.
    QTest::newRow("damaged here twice wins over five downloads") << 2 << 5 << twice;
    QTest::newRow("two damaged downloads") << 1 << 2 << keeps;
    QTest::newRow("one of each") << 1 << 1 << once;
    QTest::newRow("none yet") << 0 << 0 << once;
}

void TestMbDownload::damagedText()
{
    QFETCH(int, here);
    QFETCH(int, downloads);
    QFETCH(QString, text);
    {
        // The counts go in through the settings and are read back by the static functions, so no
        // object is needed for the words themselves.
        Settings s;
        s.setValue(QStringLiteral("mb/damagedHere"), here);
        s.setValue(QStringLiteral("mb/damagedDownloads"), downloads);
    }
    QCOMPARE(MbDownload::damagedHere(), here);
    QCOMPARE(MbDownload::damagedDownloads(), downloads);
    QCOMPARE(MbDownload::damagedText(), text);

    // The window's way to the same words, without a job.
    test::LogCollector log;
    // Made after the log collector, so that the line presentDamaged() writes is caught.
    MbDownload d;
    QSignalSpy changed(&d, &MbDownload::changed);
    // Puts the object into the failed state without a job: the same text reaches the log and
    // errorText(), and changed is emitted once.
    d.presentDamaged();
    QCOMPARE(test::LogCollector::count(QStringLiteral("[mb] waiting for the listener: ") + text), 1);
    QVERIFY(d.failed());
    QCOMPARE(d.errorText(), text);
    QCOMPARE(changed.count(), 1);
}

void TestMbDownload::targetName_data()
{
    // A usable base needs a lower-case epoch and a version within range; the name is then put
    // together as records-, the epoch, -v, the version and .db. Anything else gives an empty name,
    // never a partly filled one.
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("name");
    QTest::newRow("a valid base") << compact({{"epoch", kEpoch}, {"version", 12}}) << "records-0123456789ab-v12.db";
    // JSON numbers may carry a fraction: 12.7 is cut to 12, not rounded to 13.
    QTest::newRow("a version with a fraction is truncated")
        << compact({{"epoch", kEpoch}, {"version", 12.7}}) << "records-0123456789ab-v12.db";
    QTest::newRow("epoch in upper case") << compact({{"epoch", "0123456789AB"}, {"version", 12}}) << "";
    // Versions start above 0, and 100000 in the next row is already too large.
    QTest::newRow("version 0") << compact({{"epoch", kEpoch}, {"version", 0}}) << "";
    QTest::newRow("version 100000") << compact({{"epoch", kEpoch}, {"version", 100000}}) << "";
    // An empty value means the key is not written at all, which differs from the next row, where
    // the key holds bytes that do not parse.
    QTest::newRow("nothing noted") << QByteArray() << "";
    QTest::newRow("not JSON") << QByteArray("records") << "";
}

void TestMbDownload::targetName()
{
    QFETCH(QByteArray, stored);
    QFETCH(QString, name);
    if (!stored.isEmpty())
        Settings().setValue(QStringLiteral("mb/target"), stored);
    QCOMPARE(MbDownload::targetDatabaseName(), name);
}

void TestMbDownload::offerSizesAtConstruction_data()
{
    // The sizes are looked for in order: the base being fetched, the last offer, then the
    // published sizes built into the program.
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("checkBase");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<qint64>("plain");
    const QByteArray complete = compact({{"epoch", kEpoch}, {"version", 3}, {"bytes", 111}, {"plain_bytes", 333}});
    const QByteArray other = compact({{"epoch", kEpoch}, {"version", 4}, {"bytes", 222}, {"plain_bytes", 444}});
    // It carries a packed size but an unpacked size of 0, which makes the whole entry unusable.
    const QByteArray noPlain = compact({{"epoch", kEpoch}, {"version", 3}, {"bytes", 111}, {"plain_bytes", 0}});
    QTest::newRow("the base being fetched first") << complete << other << qint64(111) << qint64(333);
    // The pair is taken from one source or not at all: the answer is 222 and 444, not 111 from the
    // target joined to 444 from the offer.
    QTest::newRow("target without its unpacked size, the last offer then")
        << noPlain << other << qint64(222) << qint64(444);
    QTest::newRow("neither usable: the published sizes")
        << noPlain << QByteArray() << qint64(2700486985) << qint64(6795575296);
    QTest::newRow("nothing stored") << QByteArray() << QByteArray() << qint64(2700486985) << qint64(6795575296);
}

void TestMbDownload::offerSizesAtConstruction()
{
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, checkBase);
    QFETCH(qint64, bytes);
    QFETCH(qint64, plain);
    {
        Settings s;
        if (!target.isEmpty())
            s.setValue(QStringLiteral("mb/target"), target);
        if (!checkBase.isEmpty())
            s.setValue(QStringLiteral("mb/checkBase"), checkBase);
    }
    // Made only after the settings are written, since the sizes are expected to be there without
    // any further call.
    const MbDownload d;
    QCOMPARE(d.offerBytes(), bytes);
    QCOMPARE(d.offerPlainBytes(), plain);
    // No job has run yet, so the total is -1 for unknown, while the offer already has its sizes. A
    // failure offers the check again unless an ending says otherwise.
    QCOMPARE(d.bytesTotal(), qint64(-1));
    QVERIFY(d.errorOffersCheck());
    QVERIFY(!d.active());
}

void TestMbDownload::appVersions_data()
{
    // At most one of newer, ahead and same is true in a row. Insecure is separate: it compares the
    // program's own version with the minimum, not with the notice's version.
    QTest::addColumn<QString>("own");
    QTest::addColumn<QString>("build");
    QTest::addColumn<QString>("notice");
    QTest::addColumn<QString>("below");
    QTest::addColumn<bool>("newer");
    QTest::addColumn<bool>("ahead");
    QTest::addColumn<bool>("same");
    QTest::addColumn<bool>("insecure");
    QTest::newRow("1.4 under a notice of 1.5, minimum 1.5") << "1.4" << "abc" << "1.5" << "1.5" << true << false
                                                            << false << true;
    // The minimum itself is good enough: 1.4 under a minimum of 1.4 is not insecure, while the row
    // before, 1.4 under 1.5, is.
    QTest::newRow("1.4 under 1.5, minimum 1.4: not below it") << "1.4" << "abc" << "1.5" << "1.4" << true << false
                                                              << false << false;
    QTest::newRow("empty minimum") << "1.4" << "abc" << "1.5" << "" << true << false << false << false;
    // A candidate sorts before its release, so 1.5-rc.1 sees 1.5 as newer; the next row is the
    // same rule from the other side.
    QTest::newRow("a release candidate under its release") << "1.5-rc.1" << "abc" << "1.5" << "" << true << false
                                                           << false << false;
    QTest::newRow("a release over a candidate") << "1.5" << "abc" << "1.5-rc.2" << "" << false << true << false
                                                << false;
    QTest::newRow("the same version") << "1.5" << "abc" << "1.5" << "" << false << false << true << false;
    // The plus at the end of the build id silences all four answers. By the versions alone, 1.4
    // under 1.5 would be both newer and insecure.
    QTest::newRow("a build of its own says nothing") << "1.4" << "abc+" << "1.5" << "1.5" << false << false << false
                                                     << false;
}

void TestMbDownload::appVersions()
{
    QFETCH(QString, own);
    QFETCH(QString, build);
    QFETCH(QString, notice);
    QFETCH(QString, below);
    QFETCH(bool, newer);
    QFETCH(bool, ahead);
    QFETCH(bool, same);
    QFETCH(bool, insecure);
    storeNotice(notice, below);
    MbDownload d;
    // The version is replaced after construction, so the comparisons below must be worked out from
    // the members as they are now, not from a result kept by the constructor.
    MbDownloadProbe::setOwnVersion(d, own, build);
    QVERIFY(d.appKnown());
    QCOMPARE(d.appLatest(), notice);
    QCOMPARE(d.appPage(), "https://velmora.org/releases/" + notice);
    QCOMPARE(d.appDay(), QStringLiteral("1 February 2026"));
    QCOMPARE(d.appNewer(), newer);
    QCOMPARE(d.appAhead(), ahead);
    QCOMPARE(d.appSame(), same);
    QCOMPARE(d.appInsecure(), insecure);
}

void TestMbDownload::appNewsDay_data()
{
    QTest::addColumn<int>("daysAgo");
    QTest::addColumn<bool>("shown");
    // The limit lies between these two rows: at 45 days the day is still left out, at 46 it is
    // shown.
    QTest::newRow("45 days ago") << 45 << false;
    QTest::newRow("46 days ago") << 46 << true;
    QTest::newRow("today") << 0 << false;
}

void TestMbDownload::appNewsDay()
{
    QFETCH(int, daysAgo);
    QFETCH(bool, shown);
    const QDate day = QDate::currentDate().addDays(-daysAgo);
    // Not tied to the notice: a catalogue without one still dates its news.
    Settings().setValue(QStringLiteral("app/published"), day.toString(Qt::ISODate));
    const MbDownload d;
    // No notice was stored, so the day has to come from app/published alone.
    QVERIFY(!d.appKnown());
    // The expected text is built with the English locale, so the result does not depend on the
    // language of the computer running the test.
    QCOMPARE(d.appNewsDay(), shown ? QLocale(QLocale::English).toString(day, QStringLiteral("d MMMM yyyy")) : QString());
}

void TestMbDownload::appCheckedAt_data()
{
    QTest::addColumn<QDateTime>("at");
    QTest::addColumn<QString>("format");
    // Five seconds past midnight still belongs to today, so only the time is shown, here 00:00.
    // The day is added once the date differs, as in the next row.
    QTest::newRow("earlier today") << QDateTime(QDate::currentDate(), QTime(0, 0, 5)) << "HH:mm";
    QTest::newRow("yesterday") << QDateTime(QDate::currentDate().addDays(-1), QTime(13, 7)) << "d MMMM, HH:mm";
    QTest::newRow("never") << QDateTime() << "";
}

void TestMbDownload::appCheckedAt()
{
    QFETCH(QDateTime, at);
    QFETCH(QString, format);
    // An invalid time stands for never: the key stays absent and the text must be empty.
    if (at.isValid())
        Settings().setValue(QStringLiteral("app/checkedAt"), at.toMSecsSinceEpoch());
    const MbDownload d;
    QCOMPARE(d.appCheckedAt(), format.isEmpty() ? QString() : QLocale(QLocale::English).toString(at, format));
}

void TestMbDownload::appFromPackage()
{
    // The variable belongs to the whole process, so its value is kept here and put back. The three
    // answers are collected first and checked last, because a failing check leaves the function at
    // once and would skip the restoring.
    const QByteArray was = qgetenv("APPIMAGE");
    qputenv("APPIMAGE", "/opt/Velmora.AppImage");
    const bool image = MbDownload().appFromPackage();
    // An empty variable has to count the same as an unset one.
    qputenv("APPIMAGE", "");
    const bool emptyVariable = MbDownload().appFromPackage();
    qunsetenv("APPIMAGE");
    const bool unset = MbDownload().appFromPackage();
    if (!was.isEmpty())
        qputenv("APPIMAGE", was);
    QVERIFY(!image);
    QVERIFY(emptyVariable);
    QVERIFY(unset);
}

void TestMbDownload::secondStartWhileAJobRuns()
{
    MbDownload d;
    std::atomic<bool> release{false};
    std::atomic<bool> ran{false};
    // The job holds the claim until release is set, which leaves the test as long as it needs to
    // try a second start.
    QVERIFY(MbDownloadProbe::start(d, [&] {
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ran.store(true);
        MbDownloadProbe::sayFinished(d, true, QString());
    }));
    QVERIFY(d.active());
    // Both spies are made after the first start, so anything its claim emitted is not in the
    // counts below.
    QSignalSpy changed(&d, &MbDownload::changed);
    QSignalSpy finished(&d, &MbDownload::finished);
    // The refusal comes back at once through finished, with false and its reason. It must not emit
    // changed or set failed, because the window would then show the running job as broken.
    d.startFromManifest(QStringLiteral("http://127.0.0.1:9/catalog.json"), 11);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toBool(), false);
    QCOMPARE(finished.at(0).at(1).toString(), QStringLiteral("A download is already running."));
    QCOMPARE(changed.count(), 0);
    QVERIFY(!d.failed());
    // A refused claim starts nothing either.
    QVERIFY(!MbDownloadProbe::start(d, [&] { ran.store(false); }));
    QVERIFY(d.active());

    release.store(true);
    QTRY_VERIFY_WITH_TIMEOUT(!d.active(), 20000);
    // The refused job would have set this to false, so true also shows that it never ran.
    QVERIFY(ran.load());
    // One signal came from the refusal and one from the job's own ending.
    QCOMPARE(finished.count(), 2);
    QCOMPARE(finished.at(1).at(0).toBool(), true);
}

void TestMbDownload::claimClearsTheLastFailure()
{
    MbDownload d;
    // Gives the object a failure to clear, without running a job.
    d.presentFailure(QStringLiteral("Something went wrong."));
    QVERIFY(d.failed());
    // The job body is empty and says no ending. The checks that follow see what the claim itself
    // resets: the failure, its text, the button and the cancel flag.
    QVERIFY(MbDownloadProbe::start(d, [] {}));
    QVERIFY(!d.failed());
    QVERIFY(d.errorText().isEmpty());
    QVERIFY(d.errorOffersCheck());
    QVERIFY(!MbDownloadProbe::cancelRequested(d));
    // The object stays claimed until an ending says otherwise.
    QTest::qWait(20);
    QVERIFY(d.active());
    MbDownloadProbe::sayFinished(d, false, QStringLiteral("The end."));
    QTRY_VERIFY_WITH_TIMEOUT(!d.active(), 20000);
    QVERIFY(d.failed());
    QCOMPARE(d.errorText(), QStringLiteral("The end."));
}

void TestMbDownload::endingWithoutButton()
{
    MbDownload d;
    // Made before the start, since the job ends immediately and its signal could otherwise be
    // missed.
    QSignalSpy settled(&d, &MbDownload::settled);
    QVERIFY(MbDownloadProbe::start(
        d, [&d] { MbDownloadProbe::sayFinishedNoButton(d, QStringLiteral("Trying again cannot help.")); }));
    QVERIFY(settled.wait(10000));
    // This ending still counts as a failure; it differs from sayFinished() in withdrawing the
    // offer to check again.
    QTRY_VERIFY(!d.errorOffersCheck());
    QVERIFY(d.failed());
    QVERIFY(!d.active());
}

void TestMbDownload::updateWithNothingToFetchDoesNothing()
{
    MbDownload d;
    d.setManifest(QStringLiteral("http://127.0.0.1:9/catalog.json"), 11);
    QSignalSpy changed(&d, &MbDownload::changed);
    // An address alone is no reason to fetch. With no target noted and no local state reported,
    // update() returns without claiming the object, so the window is told nothing.
    d.update();
    QVERIFY(!d.active());
    QCOMPARE(changed.count(), 0);
}

void TestMbDownload::updateCarriesOnTheNotedTarget()
{
    // Only the epoch and version are noted: enough to be taken up as a target, too little to fetch
    // anything.
    Settings().setValue(QStringLiteral("mb/target"), compact({{"epoch", kEpoch}, {"version", 12}}));
    MbDownload d;
    // The noted base names no file to fetch: the run says it carries on, then refuses the base and
    // forgets it.
    d.setManifest(QString(), 11);
    bool sawResuming = false;
    // Resuming may hold for only part of the run, so each changed signal is sampled and one
    // sighting is kept. With d as the context the lambda runs in d's own thread, and the plain
    // bool needs no lock.
    connect(&d, &MbDownload::changed, &d, [&] { sawResuming = sawResuming || d.resuming(); });
    QSignalSpy settled(&d, &MbDownload::settled);
    d.update();
    QVERIFY(d.active());
    QVERIFY(settled.wait(20000));
    QVERIFY(sawResuming);
    QVERIFY(!d.active());
    QVERIFY(d.failed());
    QCOMPARE(d.errorText(), QStringLiteral("Couldn't check for a newer album database. Try again later."));
    // The refused base must be forgotten, or every later update would carry on with it and fail in
    // the same way.
    QVERIFY(!Settings().contains(QStringLiteral("mb/target")));
}

void TestMbDownload::noteLocalState_data()
{
    // Text rules count as older only when the build names its own and the file's differ from them.
    // An empty wanted value gives nothing to compare with, so the last row reports false.
    QTest::addColumn<QString>("fileFold");
    QTest::addColumn<QString>("wantFold");
    QTest::addColumn<bool>("olderRules");
    QTest::newRow("built with other text rules") << "aaaaaaaaaaaa" << "bbbbbbbbbbbb" << true;
    QTest::newRow("built with these rules") << "bbbbbbbbbbbb" << "bbbbbbbbbbbb" << false;
    QTest::newRow("this build names no rules") << "aaaaaaaaaaaa" << "" << false;
}

void TestMbDownload::noteLocalState()
{
    QFETCH(QString, fileFold);
    QFETCH(QString, wantFold);
    QFETCH(bool, olderRules);
    QVERIFY(installOld(0, {"--fold", fileFold, "--distill", "20250607-120000"}));
    mb::resetCurrentDatabaseCache();
    QCOMPARE(mb::currentDatabasePath(), mb::oldDatabasePath());

    test::LogCollector log;
    MbDownload d;
    // Has to be set before noteLocalState(), which makes the comparison and writes the log line.
    d.setWantFold(wantFold);
    QSignalSpy changed(&d, &MbDownload::changed);
    d.noteLocalState(false, true, QStringLiteral("why not"));
    QCOMPARE(changed.count(), 1);
    QVERIFY(!d.noDatabase());
    QVERIFY(d.olderVersion());
    QCOMPARE(d.cannotOpen(), QStringLiteral("why not"));
    // The day comes from the file's own build stamp, 20250607-120000.
    QCOMPARE(d.localDay(), QStringLiteral("7 June 2025"));
    QCOMPARE(d.olderTextRules(), olderRules);
    QCOMPARE(test::LogCollector::count(QStringLiteral("[mb] the album database was built with text rules %1, this "
                                                      "Velmora has %2")
                                           .arg(fileFold, wantFold)),
             olderRules ? 1 : 0);

    // Without a database in use there is no day to show.
    mb::forgetCurrentDatabasePath();
    // A second call replaces everything the first one noted. The path in use was forgotten
    // beforehand, so the day and the text rules from the old file must not linger.
    d.noteLocalState(true, false, QString());
    QVERIFY(d.noDatabase());
    QVERIFY(d.localDay().isEmpty());
    QVERIFY(!d.olderTextRules());
}

void TestMbDownload::retryWithoutAddress()
{
    // A file is there and would not open, but nobody is known to ask for another.
    QVERIFY(installOld());
    mb::resetCurrentDatabaseCache();
    // Pressing Try again clears this count even though no job gets started.
    Settings().setValue(QStringLiteral("mb/placeFails"), 3);
    test::LogCollector log;
    // setManifest() is deliberately not called on this object, so retry() has no address to work
    // with.
    MbDownload d;
    d.noteLocalState(false, false, QStringLiteral("it would not open"));
    QSignalSpy finished(&d, &MbDownload::finished);
    d.retry();
    QVERIFY(!d.active());
    QVERIFY(d.failed());
    QCOMPARE(d.errorText(), QStringLiteral("Velmora does not know where to ask for the album database."));
    // The ending arrives before retry() returns; no event loop runs between the press and this
    // check.
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(1).toString(), d.errorText());
    QCOMPARE(test::LogCollector::count(QStringLiteral("[mb] Try again pressed (running=0)")), 1);
    QVERIFY(!Settings().contains(QStringLiteral("mb/placeFails")));
}

void TestMbDownload::retryReopenCheck_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("text");
    QTest::newRow("the file is sound now") << "sound"
                                           << "The album database is fine now. Close Velmora and open it again to use it.";
    // Damage means a fresh download, which here cannot reach anyone.
    QTest::newRow("the file is damaged") << "damaged"
                                         << "Velmora cannot reach the album database. Check the connection and try "
                                            "again. Nothing has been downloaded yet.";
    QTest::newRow("the file is gone") << "gone"
                                      << "Velmora cannot reach the album database. Check the connection and try again. "
                                         "Nothing has been downloaded yet.";
}

void TestMbDownload::retryReopenCheck()
{
    QFETCH(QString, state);
    QFETCH(QString, text);
    const QString path = mb::oldDatabasePath();
    // The 200 releases make the file large enough for the damaged case, which needs more than
    // eight blocks of 4096 bytes.
    QVERIFY(installOld(200));
    mb::resetCurrentDatabaseCache();
    QCOMPARE(mb::currentDatabasePath(), path);
    if (state == "damaged") {
        // Scribble over the middle pages: the header still reads, the b-trees do not.
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        const qint64 size = f.size();
        QVERIFY(size > 8 * 4096);
        // The first and the last 4096 bytes stay as they were. In a file of 40960 bytes, 32768 are
        // overwritten, from 4096 up to 36864.
        QVERIFY(f.seek(4096));
        QVERIFY(f.write(QByteArray(int(size - 2 * 4096), '\x5a')) > 0);
        f.close();
    } else if (state == "gone") {
        QVERIFY(QFile::remove(path));
    }

    test::LogCollector log;
    MbDownload d;
    // An address with nobody behind it: a download that starts ends unable to reach it.
    d.setManifest(QStringLiteral("http://127.0.0.1:9/catalog.json"), 11);
    d.noteLocalState(false, false, QStringLiteral("it would not open"));
    QSignalSpy finished(&d, &MbDownload::finished);
    d.retry();
    // In all three states the press claims the object at once; what the file is like is found out
    // by the job.
    QVERIFY(d.active());
    QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), 30000);
    // Even a sound file ends with false: nothing was downloaded, and the listener has to open
    // Velmora again.
    QCOMPARE(finished.at(0).at(0).toBool(), false);
    QCOMPARE(finished.at(0).at(1).toString(), text);
    if (state == "sound") {
        QCOMPARE(test::LogCollector::count(QStringLiteral("[mb] the album database that would not open is not damaged: ok")),
                 1);
        // The reason is kept, because this run still cannot use the file, and the file itself must
        // be left alone.
        QCOMPARE(d.cannotOpen(), QStringLiteral("it would not open"));
        QVERIFY(QFile::exists(path));
    } else {
        // Downloading again forgets the file in use and what was wrong with it.
        QVERIFY(d.cannotOpen().isEmpty());
        QVERIFY(mb::cachedCurrentDatabasePath().isEmpty());
    }
    if (state == "damaged")
        QCOMPARE(test::LogCollector::count(QStringLiteral("[mb] the album database that would not open is damaged (")), 1);
    QTRY_VERIFY(!d.active());
}

void TestMbDownload::closingWaitsForAnOrdinaryStep()
{
    // Both counters live outside the block, since the job still writes to them while d is being
    // destroyed at its end.
    std::atomic<bool> sawCancel{false};
    std::atomic<int> turns{0};
    {
        MbDownload d;
        QVERIFY(MbDownloadProbe::start(d, [&] {
            // An ordinary step: it looks at the cancel flag between pieces of work.
            while (!MbDownloadProbe::cancelRequested(d)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
                ++turns;
            }
            // It finishes its piece before it goes.
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
            sawCancel.store(true);
        }));
        // Makes sure the job is really turning before the block closes and the destructor asks it
        // to stop.
        QTRY_VERIFY(turns.load() > 2);
    }
    // The destructor returned only after the job had seen the cancel and ended.
    QVERIFY(sawCancel.load());
}

void TestMbDownload::closingInsideAStepThatCannotPause()
{
    // Leaving at once ends the whole process, so it has to happen in a child: this same program,
    // started with an argument that main() looks for.
    QProcess child;
    child.setProgram(QCoreApplication::applicationFilePath());
    child.setArguments({QStringLiteral("--closing-child")});
    child.start();
    QVERIFY(child.waitForStarted());
    // A step that never ends on its own: only leaving the process ends the child.
    QVERIFY2(child.waitForFinished(30000), "closing waited for a step that cannot pause");
    const QString err = QString::fromUtf8(child.readAllStandardError());
    // Exit code 0 is what the object's own way out gives. If the destructor returned,
    // closingChild() would end with 3 and print the line that is checked for below.
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    QVERIFY2(err.contains(QStringLiteral("[mb] closing inside a step that cannot pause — it starts over next time")),
             qPrintable(err));
    QVERIFY2(err.contains(QStringLiteral("child: closing")), qPrintable(err));
    QVERIFY2(!err.contains(QStringLiteral("child: the destructor returned")), qPrintable(err));
}

void TestMbDownload::everythingTheWindowReadsIsThere()
{
    // Every "mbdl.name" in the window's files: a name the object lacks reads as undefined, silently.
    static const QRegularExpression use(QStringLiteral("\\bmbdl\\.([A-Za-z_][A-Za-z0-9_]*)"));
    // A set, since the window uses the same name in many places and one look at each is enough.
    QSet<QString> names;
    QDirIterator files(QStringLiteral(":/VelmoraUi"), {QStringLiteral("*.qml"), QStringLiteral("*.js")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile f(files.next());
        QVERIFY(f.open(QIODevice::ReadOnly));
        for (auto it = use.globalMatch(QString::fromUtf8(f.readAll())); it.hasNext();)
            names.insert(it.next().captured(1));
    }
    // With no files found the loop below would have nothing to check and the test would pass
    // without testing anything.
    QVERIFY2(names.size() > 10, "the window's files were not found");
    const QMetaObject &meta = MbDownload::staticMetaObject;
    for (const QString &name : std::as_const(names)) {
        // Properties are searched first, including inherited ones. The methods, which include
        // signals and slots, start at methodOffset(), so only those MbDownload declares itself are
        // accepted.
        bool found = meta.indexOfProperty(name.toLatin1().constData()) >= 0;
        for (int i = meta.methodOffset(); !found && i < meta.methodCount(); ++i)
            found = meta.method(i).name() == name.toLatin1();
        QVERIFY2(found, qPrintable(QStringLiteral("the window reads mbdl.%1").arg(name)));
    }
}

namespace {

// The child of closingInsideAStepThatCannotPause: a job inside an uninterruptible stretch that
// never ends, then the object is destroyed.
int closingChild(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // On the heap, so that the destruction falls exactly between the two printed lines.
    auto *d = new MbDownload;
    std::atomic<bool> inside{false};
    MbDownloadProbe::start(*d, [d, &inside] {
        // Must be switched on before inside is set: the main thread deletes the object as soon as
        // it sees that flag, and without the mark the destructor would wait for this endless loop.
        MbDownloadProbe::setUninterruptible(*d, true);
        inside.store(true);
        for (;;)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    });
    while (!inside.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::fputs("child: closing\n", stderr);
    // The process is expected to end inside this call, so the lines after it run only when the
    // test is going to fail.
    delete d;
    std::fputs("child: the destructor returned\n", stderr);
    std::fflush(stderr);
    return 3;
}

} // namespace

int main(int argc, char **argv)
{
    // Comes before everything else, so that the child started by
    // closingInsideAStepThatCannotPause() also gets a home of its own and neither process touches
    // the real settings.
    velmora::test::IsolatedHome home;
    if (!home.isValid())
        return 2;
    // Handled before the application object below is made, because closingChild() makes its own
    // and a process may have only one.
    if (argc > 1 && std::strcmp(argv[1], "--closing-child") == 0)
        return closingChild(argc, argv);
    velmora::test::holdOwnLooks();
    QCoreApplication app(argc, argv);
    TestMbDownload tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_mbdownload.moc"
