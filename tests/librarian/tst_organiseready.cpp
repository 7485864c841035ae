// Getting the album database ready on the organise thread: which structures are built, what the
// listener is told, and whether identification may run.
#include "library/library.h"
#include "records/currentdatabase.h"
#include "records/matcher.h"
#include "records/recordsfolder.h"
#include "common/settings.h"
#include "albumdbfixture.h"
#include "libraryfixture.h"
#include "testmain.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>

#include <memory>
#include <thread>

using namespace velmora;
using namespace velmora::test::lib;

namespace {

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
        mb::Matcher reader(mb::currentDatabasePath());
        QSqlDatabase none;
        out.trigram = reader.hasTrigram();
        out.identify = false;
        out.usable = library.ensureMatcherIndexes(none, reader, &out.identify);
    });
    worker.join();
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

private:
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
    QVERIFY(QDir().mkpath(mb::dataDir() + "/mb"));
    QVERIFY(test::makeAlbumDb(mb::oldDatabasePath(), 40, {QStringLiteral("--id-epoch"), QStringLiteral("0123456789ab")}));
    mb::resetCurrentDatabaseCache();
    QCOMPARE(mb::currentDatabasePath(), mb::oldDatabasePath());
    m_lib = std::make_unique<Library>();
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
    QTRY_COMPARE(m_lib->organiseLog().size(), first.trigram ? 12 : 8);
    const QStringList log = m_lib->organiseLog();
    // Each structure is announced, then said to be ready with its time; "*" ends a line's fixed start.
    QStringList expected{
        "Getting the album database ready. The last part of it is worked out here rather than downloaded, once.",
        "Ready. *",
    };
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
        if (want.endsWith('*'))
            QVERIFY2(log.at(i).startsWith(want.chopped(1)) && (log.at(i).endsWith(" ms.") || log.at(i).endsWith(" s.")),
                     qPrintable(log.at(i)));
        else
            QCOMPARE(log.at(i), want);
    }
    QCOMPARE(m_lib->prepProblem(), QString());
    QCOMPARE(unstoppable.size(), 2);
    QVERIFY(!m_lib->unstoppable());
    QVERIFY(progress.size() >= 1);
    QCOMPARE(m_lib->buildDone(), 0);
    QCOMPARE(m_lib->buildTotal(), 0);

    // Everything ready: no note, no problem, one progress signal, identification allowed.
    QSignalSpy logChanged(m_lib.get(), &Library::organiseLogChanged);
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

VELMORA_TEST_MAIN(TestOrganiseReady)
#include "tst_organiseready.moc"
