// Getting the album database ready on the organise thread: which structures are built, what the
// listener is told, and whether identification may run.
#include "librarian/librarian.h"
#include "library/library.h"
#include "records/currentdatabase.h"
#include "records/matcher.h"
#include "records/recordsfiles.h"
#include "records/recordsfolder.h"
#include "records/recordstidy.h"
#include "common/settings.h"
#include "albumdbfixture.h"
#include "libraryfixture.h"
#include "testmain.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>

#include <memory>
#include <thread>

using namespace velmora;
using namespace velmora::test::lib;

namespace {

// What one call of the step gave back. The worker thread fills it in and the test reads it only
// after the join, so it needs no lock. The trigram flag describes the reader, not the result: it
// decides how many log lines the first test expects.
struct Outcome
{
    bool usable = false;
    bool identify = false;
    bool trigram = false;
};

// Calls the step as the organise run does: on a thread of its own with its own reader.
Outcome ready(Library &library)
{
    Outcome out;
    std::thread worker([&]() {
        // The reader lives inside the lambda, so it is opened, used and closed on the worker, and
        // it is gone before join returns and a test looks at the file again.
        mb::Matcher reader(mb::currentDatabasePath());
        // A default-constructed QSqlDatabase is an invalid connection, so whatever these tests see
        // happens without a library connection being handed in.
        QSqlDatabase none;
        out.trigram = reader.hasTrigram();
        out.identify = false;
        out.usable = Librarian::of(library).ensureMatcherIndexes(none, reader, &out.identify);
    });
    worker.join();
    // Delivers what the worker queued for this thread. The tests still wait with QTRY_COMPARE
    // where a value may land in a later turn of the event loop.
    QCoreApplication::processEvents();
    return out;
}

} // namespace

class TestOrganiseReady : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void buildsEverythingOnceThenSaysNothing();
    void stoppedBeforeAnythingIsBuilt();
    void stoppedWithOnlyTheWordBagMissing();
    void damagedDatabaseIsToldAsDamagedAndSetAside_data();
    void damagedDatabaseIsToldAsDamagedAndSetAside();

private:
    // Made anew in init() and dropped in cleanup(). The signal spies point at it, so they are
    // locals of each test and end before it does.
    std::unique_ptr<Library> m_lib;
    QTemporaryDir m_mountDir;
};

void TestOrganiseReady::initTestCase()
{
    useRootOnlyMounts(m_mountDir);
}

void TestOrganiseReady::init()
{
    removeLibraryFiles();
    Settings().clear();
    QDir(mb::dataDir() + "/mb").removeRecursively();
    QDir(mb::recordsDir()).removeRecursively();
    QVERIFY(QDir().mkpath(mb::dataDir() + "/mb"));
    QVERIFY(test::makeAlbumDb(mb::oldDatabasePath(), 40, {QStringLiteral("--id-epoch"), QStringLiteral("0123456789ab")}));
    // The cache has to be dropped after the new file exists and before the library is made;
    // otherwise the path kept from an earlier test could still be the answer.
    mb::resetCurrentDatabaseCache();
    QCOMPARE(mb::currentDatabasePath(), mb::oldDatabasePath());
    m_lib = std::make_unique<Library>();
    // Tidying can set album databases aside, so it must be over before a test starts changing
    // files.
    m_lib->waitForTidy();
}

void TestOrganiseReady::cleanup()
{
    m_lib.reset();
    mb::resetCurrentDatabaseCache();
}

void TestOrganiseReady::buildsEverythingOnceThenSaysNothing()
{
    QSignalSpy unstoppable(m_lib.get(), &Library::unstoppableChanged);
    QSignalSpy progress(m_lib.get(), &Library::buildProgressChanged);
    Outcome first = ready(*m_lib);
    QVERIFY(first.usable);
    QCOMPARE(first.identify, true);
    // Eight lines are four pairs of announcement and result: the opening one, the words, the
    // lengths and the box sets. With trigram the name search and the non-Latin names add two
    // pairs, which makes twelve.
    QTRY_COMPARE(m_lib->organiseLog().size(), first.trigram ? 12 : 8);
    const QStringList log = m_lib->organiseLog();
    // Each structure is announced, then said to be ready with its time; "*" ends a line's fixed start.
    QStringList expected{
        "Getting the album database ready. The last part of it is worked out here rather than downloaded, once.",
        "Ready. *",
    };
    // These go between the opening pair and the words because the log is compared line by line, in
    // order.
    if (first.trigram)
        expected << "Making the album database searchable by name, and it is worked out here rather than downloaded, once."
                 << "That is ready. *"
                 << "Rewriting the album database's index of non-Latin names for this version of Velmora, once."
                 << "That is ready. *";
    expected << "Writing down the words in every record's songs, and it is worked out here rather than downloaded, once."
             << "That is written. *"
             << "Writing down the shape of every record's lengths, once for this album database, so the comparing stops "
                "opening thousands of them."
             << "That is written. *"
             << "Working out which records are discs inside box sets, and the list is made once for this album database, "
                "then never again."
             << "The list is ready. *";
    QCOMPARE(log.size(), expected.size());
    for (int i = 0; i < log.size(); ++i) {
        const QString &want = expected.at(i);
        // The star is cut off and the rest must open the line, so "Ready. *" accepts "Ready. 12
        // ms." Both endings are tested because "12 ms." does not end in " s." with its space.
        if (want.endsWith('*'))
            QVERIFY2(log.at(i).startsWith(want.chopped(1)) && (log.at(i).endsWith(" ms.") || log.at(i).endsWith(" s.")),
                     qPrintable(log.at(i)));
        else
            QCOMPARE(log.at(i), want);
    }
    QCOMPARE(m_lib->prepProblem(), QString());
    // One change to unstoppable and one back for the whole build, however many structures were
    // made.
    QCOMPARE(unstoppable.size(), 2);
    QVERIFY(!m_lib->unstoppable());
    QVERIFY(progress.size() >= 1);
    QCOMPARE(m_lib->buildDone(), 0);
    QCOMPARE(m_lib->buildTotal(), 0);

    // Everything ready: no note, no problem, one progress signal, identification allowed.
    QSignalSpy logChanged(m_lib.get(), &Library::organiseLogChanged);
    // Planted so that the second call has something to clear. It is waited for before the spies
    // are emptied, so that its own signals are not counted against that call.
    m_lib->setPrepProblem("left from before");
    QTRY_COMPARE(m_lib->prepProblem(), QStringLiteral("left from before"));
    progress.clear();
    unstoppable.clear();
    const Outcome second = ready(*m_lib);
    QVERIFY(second.usable);
    QVERIFY(second.identify);
    QTRY_COMPARE(progress.size(), 1);
    QCOMPARE(m_lib->prepProblem(), QString());
    QCOMPARE(logChanged.size(), 0);
    QCOMPARE(unstoppable.size(), 0);

    // Stopped with everything ready: true at once, without the last progress signal.
    progress.clear();
    m_lib->stopForNow();
    const Outcome stopped = ready(*m_lib);
    QVERIFY(stopped.usable);
    QVERIFY(stopped.identify);
    // The absence of a signal cannot be waited for, so the event loop gets a fixed time in which a
    // late one would show.
    QTest::qWait(50);
    QCOMPARE(progress.size(), 0);
    QCOMPARE(logChanged.size(), 0);
}

void TestOrganiseReady::stoppedBeforeAnythingIsBuilt()
{
    QSignalSpy unstoppable(m_lib.get(), &Library::unstoppableChanged);
    m_lib->stopForNow();
    const Outcome out = ready(*m_lib);
    QVERIFY(!out.usable);
    const QString paused = "Paused. The album database is not ready yet, and getting it ready was stopped. Press the button "
                           "again when you want Velmora to carry on.";
    QTRY_COMPARE(m_lib->organiseLog(), QStringList{paused});
    QCOMPARE(m_lib->prepProblem(), paused);
    QCOMPARE(unstoppable.size(), 0);
    // Nothing was built.
    mb::Matcher reader(mb::currentDatabasePath());
    QVERIFY(reader.lookupIndexesReady() != 0);
}

void TestOrganiseReady::stoppedWithOnlyTheWordBagMissing()
{
    {
        // Builds everything but the word bag, and the scope closes the builder before the step
        // opens its own reader. Without the word bag the database is still usable and
        // identification may run, so a stop here says nothing, unlike in the test above.
        mb::Matcher builder(mb::currentDatabasePath());
        QVERIFY(builder.buildLookupIndexes() && builder.buildSearchIndex() && builder.buildLengthsIndex()
                && builder.buildBoxSetIndex());
    }
    m_lib->stopForNow();
    const Outcome out = ready(*m_lib);
    QVERIFY(out.usable);
    QVERIFY(out.identify);
    QTest::qWait(50);
    QVERIFY(m_lib->organiseLog().isEmpty());
    QCOMPARE(m_lib->prepProblem(), QString());
}

void TestOrganiseReady::damagedDatabaseIsToldAsDamagedAndSetAside_data()
{
    // "flip" and "release page" are keywords the test looks for; any other text is run as SQL
    // against the database.
    QTest::addColumn<QString>("damage");
    QTest::newRow("bit flips in the body") << "flip";
    QTest::newRow("tracklist dropped") << "drop table tracklist";
    // The indexes of numbers are there already; the name index is the first to read the page.
    QTest::newRow("a page of the releases, met by the name index") << "release page";
}

void TestOrganiseReady::damagedDatabaseIsToldAsDamagedAndSetAside()
{
    QFETCH(QString, damage);

    // The only album database on this computer.
    QVERIFY(QFile::remove(mb::oldDatabasePath()));
    // The epoch and version in the file name are the same ones given to makeAlbumDb below.
    const QString path = mb::recordsFilePath(QStringLiteral("0123456789ab"), 7);
    QVERIFY(QDir().mkpath(mb::recordsDir()));
    QVERIFY(test::makeAlbumDb(path, 400, {"--id-epoch", "0123456789ab", "--data-version", "7"}));
    // Marked as a download is, so nothing waits for a check.
    mb::OkMark mark = mb::markOfStamps(mb::readDatabaseStamps(path));
    mark.plainSha256 = QString(64, QLatin1Char('e'));
    QVERIFY(mb::writeOkMark(path, mark));
    QVERIFY(mb::writeCurrentPointer(path));
    mb::resetCurrentDatabaseCache();
    QCOMPARE(mb::currentDatabasePath(), path);
    if (damage == "release page") {
        {
            mb::Matcher builder(path);
            QString error;
            QVERIFY2(builder.buildLookupIndexes(&error), qPrintable(error));
        }
        QVERIFY(test::damageTablePages(path, "release"));
    } else if (damage == "flip") {
        // Every page past the schema and the stamps: it opens, and fails once it is read.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // Skips two pages of 4096 bytes, so the first 8192 stay as they were. Every later byte is
        // inverted in place, 0x00 becoming 0xFF, and the file keeps its length.
        const qint64 from = 2 * 4096;
        QVERIFY(file.seek(from));
        QByteArray bytes = file.read(file.size() - from);
        for (char &byte : bytes)
            byte = char(~byte);
        QVERIFY(file.seek(from));
        QCOMPARE(file.write(bytes), bytes.size());
    } else {
        QVERIFY(test::alterAlbumDb(path, {damage}));
    }

    QSignalSpy damaged(m_lib.get(), &Library::albumDatabaseDamaged);
    const Outcome out = ready(*m_lib);
    QVERIFY(!out.usable);
    QTRY_COMPARE(damaged.size(), 1);
    const QString problem = m_lib->prepProblem();
    QVERIFY2(problem.startsWith("The album database on this computer is damaged ("), qPrintable(problem));
    // Damage must not be explained to the listener as a lack of space.
    QVERIFY2(!problem.contains("full disk"), qPrintable(problem));
    // The rest of the run goes without it, and the next start sets it aside.
    QCOMPARE(mb::currentDatabasePath(), QString());
    const mb::TidyReport tidy = mb::tidyRecordsFolder(5000, {});
    QCOMPARE(tidy.currentPath, QString());
    QVERIFY2(tidy.lines.size() == 1 && tidy.lines.first().endsWith(" — set aside"), qPrintable(tidy.lines.join(" | ")));
    QVERIFY(!QFileInfo::exists(path));
}

// The moc file is included below because the Q_OBJECT class is declared in this source file, and
// the generated code needs its full definition.
VELMORA_TEST_MAIN(TestOrganiseReady)
#include "tst_organiseready.moc"
