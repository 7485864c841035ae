// The album details worker through a real Library: questions stored under the mutex, the newest
// of each kind answered, the work questions' queue of eight, the fixed order of the kinds, the
// stop, an unreadable library, the versions answered again once a disc is read, and the
// destructor's wait for the pool and the worker. The worker is held at the start of its passes by
// the library's pass probe, never by a sleep.
#include "albumdbfixture.h"
#include "blurayfixture.h"
#include "librarianfixture.h"
#include "libraryfixture.h"
#include "logcollector.h"
#include "testmain.h"

#include "common/settings.h"
#include "library/details/detailspool.h"
#include "library/details/detailsworker.h"
#include "library/library.h"
#include "library/scan/look.h"
#include "library/queries/searchfold.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTemporaryFile>
#include <QtCore/QThreadPool>
#include <QtSql/QSqlDatabase>
#include <QtTest/QSignalSpy>

#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>

using namespace velmora;
using velmora::test::LibrarianRig;

namespace {

// Holds the worker at the start of its passes from a given pass on, and counts the passes begun.
class PassGate
{
public:
    void probe()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        const int pass = ++m_passes;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return pass < m_holdFrom; });
    }
    // The passes that begin from now on wait (no pass may be waiting when this is called).
    void close()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_holdFrom = m_passes + 1;
    }
    // Passes up to the given one go on; later ones wait.
    void release(int pass)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_holdFrom = pass + 1;
        m_changed.notify_all();
    }
    void open() { release(std::numeric_limits<int>::max() - 1); }
    int passes()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_passes;
    }
    bool waitForPasses(int n)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_passes >= n; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_holdFrom = std::numeric_limits<int>::max();
    int m_passes = 0;
};

PassGate *gate = nullptr;

// Every answer the library emits, as "kind key", in the order emitted; the same lines of the
// answers that held nothing.
QStringList *heard = nullptr;
QStringList *heardEmpty = nullptr;

template <typename Answer>
void add(const QString &line, const Answer &answer)
{
    heard->append(line);
    if (answer.isEmpty())
        heardEmpty->append(line);
}

void listen(Library *lib)
{
    QObject::connect(lib, &Library::creditsReady, lib, [](const QString &d, const QVariantList &a) { add("credits " + d, a); });
    QObject::connect(lib, &Library::composerWorksReady, lib,
                     [](const QString &n, const QVariantMap &a) { add("composerWorks " + n, a); });
    QObject::connect(lib, &Library::worksPerformancesReady, lib, [](const QVariantList &c, const QVariantMap &a) {
        QStringList ids;
        for (const QVariant &v : c)
            ids << v.toString();
        add("worksPerformances " + ids.join(','), a);
    });
    QObject::connect(lib, &Library::relatedReady, lib, [](const QString &n, const QVariantMap &a) { add("related " + n, a); });
    QObject::connect(lib, &Library::performancesReady, lib, [](const QString &d, int i, const QVariantMap &a) {
        add(QStringLiteral("performances %1 %2").arg(d).arg(i), a);
    });
    QObject::connect(lib, &Library::workAlbumsReady, lib, [](const QString &d, const QVariantMap &a) { add("workAlbums " + d, a); });
    QObject::connect(lib, &Library::albumWorksReady, lib, [](const QString &d, const QVariantMap &a) { add("albumWorks " + d, a); });
    QObject::connect(lib, &Library::workReady, lib,
                     [](const QString &d, int i, const QVariantMap &a) { add(QStringLiteral("work %1 %2").arg(d).arg(i), a); });
    QObject::connect(lib, &Library::editionReady, lib, [](const QString &d, const QVariantMap &a) { add("edition " + d, a); });
    QObject::connect(lib, &Library::whichAlbumReady, lib, [](const QString &d, const QVariantMap &a) { add("whichAlbum " + d, a); });
    QObject::connect(lib, &Library::versionsReady, lib, [](const QString &d, const QVariantMap &a) { add("versions " + d, a); });
}

// One question as a row gives it: "kind:key" or "kind:key:index" / "kind:key:text"; "stop" stops
// the background work.
void ask(Library *lib, const QString &step)
{
    const QString kind = step.section(':', 0, 0);
    const QString key = step.section(':', 1, 1);
    const QString extra = step.section(':', 2);
    if (kind == "credits")
        lib->creditsLater(key);
    else if (kind == "edition")
        lib->editionLater(key);
    else if (kind == "versions")
        lib->versionsLater(key);
    else if (kind == "whichAlbum")
        lib->whichAlbumLater(key, extra);
    else if (kind == "albumWorks")
        lib->albumWorksLater(key);
    else if (kind == "performances")
        lib->performancesLater(key, extra.toInt());
    else if (kind == "workAlbums")
        lib->workAlbumsLater(key);
    else if (kind == "related")
        lib->relatedLater(key);
    else if (kind == "composerWorks")
        lib->composerWorksLater(key);
    else if (kind == "worksPerformances") {
        QVariantList canons;
        for (const QString &id : key.split(',', Qt::SkipEmptyParts))
            canons << QVariant(id.toLongLong());
        lib->worksPerformancesLater(canons);
    } else if (kind == "work")
        lib->workLater(key, extra.toInt());
    else if (kind == "stop")
        lib->stopForNow();
    else
        QFAIL(qPrintable("unknown step " + step));
}

} // namespace

class TestDetailsWorker : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void onePassAnswers_data();
    void onePassAnswers();
    void stoppedWorkerAnswersNothing_data();
    void stoppedWorkerAnswersNothing();
    void unreadableLibraryEndsEachThreadAtOnce();
    void questionsDuringAPassWaitForTheNext();
    void versionsAnsweredAgainWhenADiscWasLeftUnread_data();
    void versionsAnsweredAgainWhenADiscWasLeftUnread();
    void closingWaitsForThePoolAndTheWorker();
    void folderNotInTheLibraryGetsTheEmptyAnswer_data();
    void folderNotInTheLibraryGetsTheEmptyAnswer();
    void folderRemovedBeforeTheAnswerGetsTheEmptyAnswer_data();
    void folderRemovedBeforeTheAnswerGetsTheEmptyAnswer();
    void albumDatabaseMovedOrReplacedWhileTheWorkerRuns_data();
    void albumDatabaseMovedOrReplacedWhileTheWorkerRuns();

private:
    // Two identified records of the fixture's people set that hold the same song, and the questions
    // every kind that takes a folder asks of the first.
    QString addSongRecords();
    // Lets the held pass go, waits until the worker has ended and delivers what it posted.
    void finishWorker();
    LibrarianRig m_rig;
    PassGate m_gate;
    QStringList m_heard;
    QStringList m_heardEmpty;
};

void TestDetailsWorker::initTestCase()
{
    gate = &m_gate;
    heard = &m_heard;
    heardEmpty = &m_heardEmpty;
    DetailsWorker::setDetailsPassProbe([] { gate->probe(); });
    QVERIFY(m_rig.makeAlbumDatabase());
}

void TestDetailsWorker::cleanupTestCase()
{
    m_rig.closeLibrary();
    DetailsWorker::setDetailsPassProbe({});
}

void TestDetailsWorker::init()
{
    QVERIFY(m_rig.openLibrary());
    m_heard.clear();
    m_heardEmpty.clear();
    listen(&m_rig.library());
}

void TestDetailsWorker::cleanup()
{
    m_gate.open();
    m_rig.closeLibrary();
    QVERIFY(!QSqlDatabase::contains(QStringLiteral("velmora_credits")));
}

void TestDetailsWorker::finishWorker()
{
    m_gate.open();
    QTRY_VERIFY_WITH_TIMEOUT(!m_rig.library().details().detailsRunning(), 20000);
    QCoreApplication::sendPostedEvents(&m_rig.library());
}

void TestDetailsWorker::onePassAnswers_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("answers");

    QStringList twenty;
    for (int k = 0; k < 20; ++k)
        twenty << QStringLiteral("credits:@1/r%1").arg(k);
    QTest::newRow("twenty credits questions: one answer, for the newest") << twenty << QStringList{"credits @1/r19"};

    QStringList ten;
    for (int k = 0; k < 10; ++k)
        ten << QStringLiteral("work:@1/w:%1").arg(k);
    ten << "work:@1/w:5";
    QStringList eight;
    for (int k = 2; k < 10; ++k)
        eight << QStringLiteral("work @1/w %1").arg(k);
    QTest::newRow("ten work questions: the newest eight, oldest first; a repeat keeps its place") << ten << eight;

    QTest::newRow("work questions of several records; an empty folder or a negative index is no question")
        << QStringList{"work:@1/a:3", "work::1", "work:@1/b:-1", "work:@1/b:0", "work:@1/a:3"}
        << QStringList{"work @1/a 3", "work @1/b 0"};

    QTest::newRow("the kinds in their fixed order, whatever order they were asked in")
        << QStringList{"versions:@1/v",          "whichAlbum:@1/h:night", "edition:@1/e",  "work:@1/w:1",
                       "work:@1/w:0",            "albumWorks:@1/aw",      "workAlbums:@1/wa",
                       "performances:@1/p:2",    "related:Pia Lund",      "worksPerformances:7,0,12",
                       "composerWorks:Rhea Solano", "credits:@1/c"}
        << QStringList{"credits @1/c",          "composerWorks Rhea Solano", "worksPerformances 7,0,12",
                       "related Pia Lund",      "performances @1/p 2",        "workAlbums @1/wa",
                       "albumWorks @1/aw",      "work @1/w 1",                "work @1/w 0",
                       "edition @1/e",          "whichAlbum @1/h",            "versions @1/v"};

    QTest::newRow("an empty question withdraws the pending one of its kind")
        << QStringList{"edition:@1/e", "credits:@1/c", "edition:", "related:Ole Dahl", "related:",
                       "worksPerformances:5", "worksPerformances:", "whichAlbum:@1/h:x", "whichAlbum::x"}
        << QStringList{"credits @1/c"};
}

void TestDetailsWorker::onePassAnswers()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, answers);
    Library *lib = &m_rig.library();
    const int before = m_gate.passes();
    m_gate.close();
    // Every question is stored while the worker waits to take its first pass.
    for (const QString &step : steps)
        ask(lib, step);
    QVERIFY(m_gate.waitForPasses(before + 1));
    finishWorker();
    QCOMPARE(m_heard, answers);
    // The pass that found nothing more ended the thread: one pass with questions, one without.
    QCOMPARE(m_gate.passes(), before + 2);
}

void TestDetailsWorker::stoppedWorkerAnswersNothing_data()
{
    QTest::addColumn<bool>("stopFirst");
    QTest::newRow("stopped before the questions") << true;
    QTest::newRow("stopped while the worker waits to take them") << false;
}

void TestDetailsWorker::stoppedWorkerAnswersNothing()
{
    QFETCH(bool, stopFirst);
    Library *lib = &m_rig.library();
    const QString dir = LibrarianRig::dir("Four People");
    m_rig.addRecord(dir, "Four People", "Ana Quill", {}, test::peopleMbid(7130));
    m_gate.close();
    if (stopFirst)
        lib->stopForNow();
    lib->creditsLater(dir);
    lib->versionsLater(dir);
    lib->workLater(dir, 0);
    if (!stopFirst)
        lib->stopForNow();
    finishWorker();
    QVERIFY(m_heard.isEmpty());
    // While the stop stands each question starts a thread that drops it and ends.
    const int passes = m_gate.passes();
    lib->creditsLater(dir);
    QVERIFY(m_gate.waitForPasses(passes + 1));
    QTRY_VERIFY_WITH_TIMEOUT(!lib->details().detailsRunning(), 20000);
    QCoreApplication::sendPostedEvents(lib);
    QVERIFY(m_heard.isEmpty());
    QCOMPARE(m_gate.passes(), passes + 1);

    // A look lifts the stop; the next question is answered again.
    lib->incrementalScan();
    QTRY_VERIFY_WITH_TIMEOUT(!lib->look().lookRunning(), 20000);
    lib->creditsLater(dir);
    QTRY_COMPARE_WITH_TIMEOUT(m_heard, QStringList{"credits " + dir}, 20000);
}

void TestDetailsWorker::unreadableLibraryEndsEachThreadAtOnce()
{
    Library *lib = &m_rig.library();
    const QString dir = LibrarianRig::dir("Four People");
    m_rig.addRecord(dir, "Four People", "Ana Quill", {}, test::peopleMbid(7130));
    // The settings folder below a plain file: the worker's connection cannot open library.db.
    const QString configHome = QFileInfo(velmora::settingsDir()).absolutePath();
    QTemporaryFile plain;
    QVERIFY(plain.open());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, plain.fileName());
    test::LogCollector log;
    const int passes = m_gate.passes();
    for (int k = 1; k <= 3; ++k) {
        lib->creditsLater(dir);
        QVERIFY(m_gate.waitForPasses(passes + k));
        QTRY_VERIFY_WITH_TIMEOUT(!lib->details().detailsRunning(), 20000);
    }
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, configHome);
    QCoreApplication::sendPostedEvents(lib);
    QVERIFY(m_heard.isEmpty());
    QCOMPARE(m_gate.passes(), passes + 3);
    QCOMPARE(log.count("[db] could not open"), 3);

    // Readable again: the next question starts a thread that answers.
    lib->creditsLater(dir);
    QTRY_COMPARE_WITH_TIMEOUT(m_heard, QStringList{"credits " + dir}, 20000);
}

void TestDetailsWorker::questionsDuringAPassWaitForTheNext()
{
    Library *lib = &m_rig.library();
    const int before = m_gate.passes();
    m_gate.close();
    lib->versionsLater("@1/first");
    QVERIFY(m_gate.waitForPasses(before + 1));
    // The first pass takes the versions question; the worker is held again at the next.
    m_gate.release(before + 1);
    QVERIFY(m_gate.waitForPasses(before + 2));
    // The thread has not ended, so these only wait for its next pass, where credits come first.
    lib->versionsLater("@1/second");
    lib->creditsLater("@1/c");
    QVERIFY(lib->details().detailsRunning());
    finishWorker();
    QCOMPARE(m_heard, (QStringList{"versions @1/first", "credits @1/c", "versions @1/second"}));
}

namespace {

// Three tracks of ten minutes; the first track carries the disc facts a disc record stores.
QString tenMinuteTracks(const QJsonObject &firstFacts = {})
{
    QJsonArray tracks;
    for (int i = 0; i < 3; ++i) {
        QJsonObject t{{"path", QStringLiteral("%1.flac").arg(i + 1)}, {"time", "10:00"}};
        if (i == 0) {
            for (auto it = firstFacts.begin(); it != firstFacts.end(); ++it)
                t.insert(it.key(), it.value());
        }
        tracks.append(t);
    }
    return QString::fromUtf8(QJsonDocument(tracks).toJson(QJsonDocument::Compact));
}

void addVersion(const QString &dir, const QString &badge, const QString &tracks, const QString &family, bool face)
{
    test::lib::run("INSERT INTO albums(dir, mtime, title, badge, tracklist, track_count, family, face, family_n) "
                   "VALUES(?, 7, ?, ?, ?, 3, ?, ?, ?)",
                   {dir, dir.section('/', -1), badge, tracks, family,
                    face ? QVariant(1) : QVariant(QMetaType(QMetaType::Int)), face ? 2 : 0});
}

// The entries of a versions answer that stand for a sound of a disc nobody opened, and those
// that name a sound read from the disc at root.
int unreadSounds(const QVariantMap &versions)
{
    int n = 0;
    for (const QVariant &g : versions.value("groups").toList()) {
        for (const QVariant &e : g.toMap().value("rows").toList()) {
            const QVariantMap row = e.toMap();
            n += row.value("wayIndex").toInt() < 0 && !row.value("sound").toString().isEmpty();
        }
    }
    return n;
}

int soundsReadFrom(const QVariantMap &versions, const QString &root)
{
    int n = 0;
    for (const QVariant &g : versions.value("groups").toList()) {
        for (const QVariant &e : g.toMap().value("rows").toList())
            n += e.toMap().value("wayDisc").toString() == root && e.toMap().value("wayIndex").toInt() >= 0;
    }
    return n;
}

} // namespace

// The fast versions answer opens no disc; when it left one unread, the whole answer follows it
// for the same folder, so the page can show the fast one at once and replace it.
void TestDetailsWorker::versionsAnsweredAgainWhenADiscWasLeftUnread_data()
{
    QTest::addColumn<QString>("asked");
    QTest::addColumn<int>("answers");
    QTest::newRow("a CD whose family holds a Blu-ray: fast, then whole") << LibrarianRig::dir("bd/cd") << 2;
    QTest::newRow("the Blu-ray itself: fast, then whole") << LibrarianRig::dir("bd/Concert") << 2;
    QTest::newRow("a family of CDs only: one answer") << LibrarianRig::dir("cds/first") << 1;
    QTest::newRow("a record in no family: one empty answer") << LibrarianRig::dir("cds/lone") << 1;
}

void TestDetailsWorker::versionsAnsweredAgainWhenADiscWasLeftUnread()
{
    QFETCH(QString, asked);
    QFETCH(int, answers);

    QTemporaryDir discs;
    const QString root = discs.path() + "/Concert";
    const QByteArray mpls = test::mplsRecord({{"00001", 0, 30 * 60000}}, {0, 10 * 60000, 20 * 60000});
    const QByteArray clpi = test::clpiFile({{{0x1100, 0x80, 0x31, 5}, {0x1101, 0x83, 0x61, 5}}});
    QVERIFY(test::writeBlurayFolder(root, {{"00000", mpls}}, {{"00001", clpi}}));
    addVersion(LibrarianRig::dir("bd/Concert"), "Blu-ray", tenMinuteTracks({{"bdDisc", root}, {"record", 0}, {"ways", 2}}),
               "rg:7", true);
    addVersion(LibrarianRig::dir("bd/cd"), "CD", tenMinuteTracks(), "rg:7", false);
    addVersion(LibrarianRig::dir("cds/first"), "CD", tenMinuteTracks(), "rg:8", true);
    addVersion(LibrarianRig::dir("cds/second"), "CD", tenMinuteTracks(), "rg:8", false);
    m_rig.addRecord(LibrarianRig::dir("cds/lone"), "Lone", "Ana Quill", {}, QString());

    Library *lib = &m_rig.library();
    QSignalSpy ready(lib, &Library::versionsReady);
    lib->versionsLater(asked);
    finishWorker();

    QCOMPARE(m_heard, QStringList(answers, "versions " + asked));
    QCOMPARE(ready.size(), answers);
    for (const QList<QVariant> &answer : std::as_const(ready))
        QCOMPARE(answer.at(0).toString(), asked);
    const QVariantMap last = ready.last().at(1).toMap();
    // The answer the page keeps is the whole one: both sounds of the disc read, no stand-in left.
    QCOMPARE(unreadSounds(last), 0);
    QCOMPARE(soundsReadFrom(last, root), answers == 2 ? 2 : 0);
    if (answers == 2) {
        const QVariantMap fast = ready.first().at(1).toMap();
        QVERIFY(unreadSounds(fast) > 0);
        QCOMPARE(soundsReadFrom(fast, root), 0);
        QCOMPARE(last.value("count"), fast.value("count"));
    } else if (asked.endsWith("first")) {
        QCOMPARE(last.value("count").toInt(), 2);
    } else {
        QVERIFY(last.isEmpty());
    }
}

void TestDetailsWorker::closingWaitsForThePoolAndTheWorker()
{
    Library *lib = &m_rig.library();
    const int before = m_gate.passes();
    m_gate.close();
    lib->creditsLater("@1/c");
    QVERIFY(m_gate.waitForPasses(before + 1));
    // A job of the pool that can only end once the library has raised its stop.
    std::atomic<bool> jobDone{false};
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    detailsPool()->start([&] {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return release; });
        jobDone = true;
    });
    std::thread opener([&] {
        while (!lib->stopRequested())
            std::this_thread::yield();
        {
            std::lock_guard<std::mutex> lock(m);
            release = true;
        }
        cv.notify_all();
        m_gate.open();
    });
    m_rig.closeLibrary();
    opener.join();
    QVERIFY(jobDone.load());
    QVERIFY(!QSqlDatabase::contains(QStringLiteral("velmora_credits")));
    // The held pass saw the stop: nothing was answered.
    QVERIFY(m_heard.isEmpty());
    QVERIFY(m_rig.openLibrary());
}

namespace {

// The kinds whose question names a folder, as steps of ask(): "%1" stands for the folder.
const QStringList folderKinds{"credits:%1", "edition:%1", "versions:%1", "whichAlbum:%1:", "albumWorks:%1",
                              "performances:%1:0", "workAlbums:%1", "work:%1:0"};

// The line listen() writes for the answer to a step.
QString answerLine(const QString &step)
{
    QString line = step.section(':', 0, 0) + ' ' + step.section(':', 1, 1);
    const QString index = step.section(':', 2);
    if (!index.isEmpty())
        line += ' ' + index;
    return line;
}

void addSong(qint64 album, const QString &perf)
{
    test::lib::run("INSERT INTO track_composition(album, idx, composition, canon, grp, composer, perf, source) "
                   "VALUES(?, 0, 7345, 7345, 7345, ?, ?, 'mb')",
                   {album, sortKey("Tilde Aas"), perf});
    test::lib::run("INSERT INTO album_composition(album, composition, canon, perf, title, composer, composer_name, "
                   "nparts_here, nparts_all, first_idx, last_idx, own, classical) "
                   "VALUES(?, 7345, 7345, ?, 'Night Song', ?, 'Tilde Aas', 1, 1, 0, 0, 0, 1)",
                   {album, perf, sortKey("Tilde Aas")});
}

} // namespace

QString TestDetailsWorker::addSongRecords()
{
    const QStringList times = test::clocks({241, 198, 305});
    const QString dir = LibrarianRig::dir("Four People");
    const qint64 first = m_rig.addRecord(dir, "Four People", "Ana Quill", test::tracksOf({"Night Song", "b", "c"}, times),
                                         test::peopleMbid(7130));
    const qint64 second = m_rig.addRecord(LibrarianRig::dir("Evening"), "An Evening", "Rhea Solano",
                                          test::tracksOf({"Night Song", "y", "z"}, times), test::peopleMbid(7131));
    addSong(first, "a:" + QString::number(first));
    addSong(second, "a:" + QString::number(second));
    return dir;
}

// A page may ask about a folder the library does not hold: every kind answers it, empty, under its
// own key, also right after an answer about a record it holds.
void TestDetailsWorker::folderNotInTheLibraryGetsTheEmptyAnswer_data()
{
    QTest::addColumn<QString>("kind");
    for (const QString &kind : folderKinds)
        QTest::newRow(qPrintable(kind.section(':', 0, 0))) << kind;
}

void TestDetailsWorker::folderNotInTheLibraryGetsTheEmptyAnswer()
{
    QFETCH(QString, kind);
    Library *lib = &m_rig.library();
    const QString held = addSongRecords();
    ask(lib, kind.arg(held));
    finishWorker();
    QCOMPARE(m_heard, QStringList{answerLine(kind.arg(held))});
    m_heard.clear();
    m_heardEmpty.clear();

    const QString missing = LibrarianRig::dir("Not Here");
    ask(lib, kind.arg(missing));
    finishWorker();
    QCOMPARE(m_heard, QStringList{answerLine(kind.arg(missing))});
    QCOMPARE(m_heardEmpty, m_heard);
}

// The record is removed from the library (its rows deleted) after the question was stored and
// before the worker took it: the answer is the empty one, under the question's key.
void TestDetailsWorker::folderRemovedBeforeTheAnswerGetsTheEmptyAnswer_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("heldAnswer");
    // The versions of a record in no family are empty even while it is held.
    for (const QString &kind : folderKinds)
        QTest::newRow(qPrintable(kind.section(':', 0, 0))) << kind << !kind.startsWith("versions");
}

void TestDetailsWorker::folderRemovedBeforeTheAnswerGetsTheEmptyAnswer()
{
    QFETCH(QString, kind);
    QFETCH(bool, heldAnswer);
    Library *lib = &m_rig.library();
    const QString dir = addSongRecords();
    const QString line = answerLine(kind.arg(dir));
    ask(lib, kind.arg(dir));
    finishWorker();
    QCOMPARE(m_heard, QStringList{line});
    // The question asks what a held record gives, so the empty answer below is the removal's.
    QCOMPARE(m_heardEmpty.isEmpty(), heldAnswer);
    m_heard.clear();
    m_heardEmpty.clear();

    const int before = m_gate.passes();
    m_gate.close();
    ask(lib, kind.arg(dir));
    QVERIFY(m_gate.waitForPasses(before + 1));
    const QString id = LibrarianRig::cell("SELECT id FROM albums WHERE dir=?", {dir});
    test::lib::run("DELETE FROM track_composition WHERE album=?", {id});
    test::lib::run("DELETE FROM album_composition WHERE album=?", {id});
    test::lib::run("DELETE FROM enrich_album WHERE dir=?", {dir});
    test::lib::run("DELETE FROM albums WHERE dir=?", {dir});
    finishWorker();
    QCOMPARE(m_heard, QStringList{line});
    QCOMPARE(m_heardEmpty, m_heard);
}

// The album database is moved away or replaced while a worker thread runs on it. The running
// thread keeps the file it opened; the next thread reads what the path holds then, and none of
// its answers is the old file's.
void TestDetailsWorker::albumDatabaseMovedOrReplacedWhileTheWorkerRuns_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("nextTitle");
    QTest::newRow("moved away: the next thread has no album database") << "move" << QString();
    QTest::newRow("replaced by another album database: the next thread reads it") << "replace" << "Renamed Evening";
    QTest::newRow("replaced by a file that is no album database") << "garbage" << QString();
}

void TestDetailsWorker::albumDatabaseMovedOrReplacedWhileTheWorkerRuns()
{
    QFETCH(QString, change);
    QFETCH(QString, nextTitle);
    const QString path = m_rig.albumDatabasePath();
    QTemporaryDir spare;
    const QString kept = spare.filePath("albums.db");
    QVERIFY(QFile::copy(path, kept));

    Library *lib = &m_rig.library();
    const QString dir = LibrarianRig::dir("Night Lanterns");
    m_rig.addRecord(dir, "Night Lanterns", "Mira Okafor", test::tracksOf(test::lanternTitles, test::clocks(test::lanternSeconds)),
                    test::fixtureMbid(1));
    QSignalSpy which(lib, &Library::whichAlbumReady);
    const auto guessTitle = [&which] {
        return which.last().at(1).toMap().value("guess").toMap().value("title").toString();
    };
    const int before = m_gate.passes();
    m_gate.close();
    lib->whichAlbumLater(dir, QString());
    lib->editionLater(dir);
    QVERIFY(m_gate.waitForPasses(before + 1));
    m_gate.release(before + 1);
    QVERIFY(m_gate.waitForPasses(before + 2));
    QCoreApplication::sendPostedEvents(lib);
    QCOMPARE(which.size(), 1);
    const QString title = guessTitle();
    QVERIFY(!title.isEmpty());

    // The thread runs on, held before its second pass.
    QString replacement = spare.filePath("other.db");
    if (change == "replace") {
        QVERIFY(QFile::copy(kept, replacement));
        QVERIFY(test::alterAlbumDb(replacement, {QStringLiteral("UPDATE release SET title='%1'").arg(nextTitle)}));
    } else if (change == "garbage") {
        QFile junk(replacement);
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write(QByteArray(8192, 'x'));
    }
    QVERIFY(QFile::rename(path, spare.filePath("moved.db")));
    if (change != "move")
        QVERIFY(QFile::rename(replacement, path));
    lib->whichAlbumLater(dir, QString());
    lib->editionLater(dir);
    finishWorker();
    QCOMPARE(m_heard, (QStringList{"edition " + dir, "whichAlbum " + dir, "edition " + dir, "whichAlbum " + dir}));
    QCOMPARE(which.size(), 2);
    QCOMPARE(guessTitle(), title);

    // A new thread: the old file's names are gone with it.
    m_heard.clear();
    lib->whichAlbumLater(dir, QString());
    lib->editionLater(dir);
    finishWorker();
    QCOMPARE(m_heard, (QStringList{"edition " + dir, "whichAlbum " + dir}));
    QCOMPARE(which.size(), 3);
    if (nextTitle.isEmpty())
        QVERIFY(which.last().at(1).toMap().isEmpty());
    else
        QCOMPARE(guessTitle(), nextTitle);

    // The fixture's file back for the next cases.
    QFile::remove(path);
    QVERIFY(QFile::copy(kept, path));
}

VELMORA_TEST_MAIN(TestDetailsWorker)
#include "tst_detailsworker.moc"
