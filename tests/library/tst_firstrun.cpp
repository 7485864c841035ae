#include "library/schema/dbutil.h"
#include "library/library.h"
#include "library/firstrun/firstrun.h"
#include "common/loc.h"
#include "common/platform.h"
#include "common/settings.h"
#include "audiofixtures.h"
#include "testmain.h"

#include <QtSql/QSqlQuery>

#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>

#include <memory>

using namespace velmora;

class TestFirstRun : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void clockText_data();
    void clockText();
    void trackClock_data();
    void trackClock();
    void composerTarget_data();
    void composerTarget();
    void foundEvents();
    void sleevesRemembered();
    void settingUpSeal();
    void countersFollowTheShelf();
    void lookingAtKeepsTheNewest();
    void surfaceValues();

private:
    std::unique_ptr<Library> m_lib;
};

void TestFirstRun::init()
{
    QFile::remove(libraryDbPath());
    Settings().clear();
    loc::setAnchors({});
    m_lib = std::make_unique<Library>();
    m_lib->waitForTidy();
}

void TestFirstRun::cleanup()
{
    m_lib.reset();
}

void TestFirstRun::clockText_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("59") << qint64(59) << "0:59";
    QTest::newRow("61") << qint64(61) << "1:01";
    QTest::newRow("3599") << qint64(3599) << "59:59";
    QTest::newRow("3600") << qint64(3600) << "1:00:00";
    QTest::newRow("3725") << qint64(3725) << "1:02:05";
    QTest::newRow("negative") << qint64(-5) << "0:00";
}

void TestFirstRun::clockText()
{
    QFETCH(qint64, seconds);
    QFETCH(QString, text);
    QCOMPARE(Library::clockText(seconds), text);
    QCOMPARE(m_lib->clock(double(seconds) + 0.9), seconds < 0 ? QStringLiteral("0:00") : text);
}

void TestFirstRun::trackClock_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");
    QTest::newRow("minutes past an hour") << "75:30" << "1:15:30";
    QTest::newRow("hours with a leading zero") << "01:02:03" << "1:02:03";
    QTest::newRow("below an hour") << "4:05" << "4:05";
    QTest::newRow("no colon") << "4005" << "4005";
    QTest::newRow("not a number") << "1:x" << "1:x";
    QTest::newRow("negative") << "-1:30" << "-1:30";
    QTest::newRow("four parts") << "1:2:3:4" << "1:2:3:4";
    QTest::newRow("empty part") << "75:" << "75:";
}

void TestFirstRun::trackClock()
{
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    QCOMPARE(m_lib->trackClock(stored), shown);
}

void TestFirstRun::composerTarget_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("candidates");
    QTest::addColumn<QString>("target");
    QTest::newRow("the first that holds the name") << "Vard" << QStringList{"", "Oskar Vard", "Mira Vard"} << "Oskar Vard";
    QTest::newRow("an equal key is skipped") << "Korva" << QStringList{"KORVA"} << "Korva";
    QTest::newRow("three characters are not looked for") << "Ola" << QStringList{"Ola Nordmann"} << "Ola";
    QTest::newRow("punctuation dropped") << "J.-S. Bachs" << QStringList{"Johann JS Bachs"} << "Johann JS Bachs";
    QTest::newRow("Greek final sigma") << "Θεοδωράκης" << QStringList{"Μίκης Θεοδωράκησ"} << "Μίκης Θεοδωράκησ";
    QTest::newRow("no candidate holds it") << "Brahms" << QStringList{"Bach"} << "Brahms";
}

void TestFirstRun::composerTarget()
{
    QFETCH(QString, name);
    QFETCH(QStringList, candidates);
    QFETCH(QString, target);
    QCOMPARE(m_lib->composerTarget(name, candidates), target);
}

void TestFirstRun::foundEvents()
{
    QSignalSpy found(m_lib.get(), &Library::found);
    m_lib->firstRun().resetFoundCounter();
    m_lib->firstRun().announceIdentified("A", "One");
    m_lib->firstRun().announceIdentified("B", "Two"); // straight after: counted, not sent
    QCOMPARE(m_lib->foundIdentified(), 2);
    QCOMPARE(found.size(), 1);
    QCOMPARE(found.at(0).at(1).toString(), QStringLiteral("A"));
    QCOMPARE(found.at(0).at(0).toString(), QString());
    m_lib->firstRun().resetFoundCounter();
    m_lib->firstRun().announceSleeve("cache:x.jpg", "C", "Three");
    QCOMPARE(found.size(), 2);
    QCOMPARE(found.at(1).at(0).toString(), QStringLiteral("cache:x.jpg"));
    m_lib->firstRun().resetFoundCounter();
    m_lib->firstRun().announceSleeve("cache:x.jpg", "C", "Three"); // known already: nothing sent
    m_lib->firstRun().announceSleeve("", "D", "Four");
    QCOMPARE(found.size(), 2);
}

void TestFirstRun::sleevesRemembered()
{
    QCOMPARE(m_lib->someCover(), QString());
    for (int i = 0; i <= 400; ++i)
        m_lib->firstRun().announceSleeve(QStringLiteral("cache:%1.jpg").arg(i), "", "");
    QCOMPARE(m_lib->foundCoverCount(), 400);
    m_lib->firstRun().announceSleeve("cache:0.jpg", "", ""); // the first was dropped, so it is new again
    QCOMPARE(m_lib->foundCoverCount(), 400);
    const QString some = m_lib->someCover();
    QVERIFY(some.startsWith("cache:") && some != "cache:1.jpg");
}

void TestFirstRun::settingUpSeal()
{
    QSignalSpy changed(m_lib.get(), &Library::settingUpChanged);
    QVERIFY(!m_lib->settingUp());
    m_lib->firstRun().finishSettingUp(); // no music folders: nothing is sealed
    QVERIFY(!Settings().value("first/done", false).toBool());
    QCOMPARE(changed.size(), 0);

    QTemporaryDir music;
    m_lib->addFolder(music.path());
    QVERIFY(m_lib->settingUp());
    changed.clear();
    m_lib->firstRun().finishSettingUp();
    QVERIFY(Settings().value("first/done", false).toBool());
    QVERIFY(!m_lib->settingUp());
    QCOMPARE(changed.size(), 1);
    m_lib->firstRun().finishSettingUp();
    QCOMPARE(changed.size(), 1);
}

// The counters under the collection screen say what is on the shelf once a look has written it:
// two disc folders are one record, and a start that reads nothing new (every folder known from
// the last start) still counts the whole collection and has its sleeves for the mosaic.
void TestFirstRun::countersFollowTheShelf()
{
    QTemporaryDir music;
    const QString box = music.filePath(QStringLiteral("Anna Berg/Two Rooms"));
    QVERIFY(test::makeTaggedFlac(box + QStringLiteral("/CD1/01.flac"), "Two Rooms", "Anna Berg", "One"));
    QVERIFY(test::makeTaggedFlac(box + QStringLiteral("/CD2/01.flac"), "Two Rooms", "Anna Berg", "Two"));
    const QString single = music.filePath(QStringLiteral("Oskar Vard/Late"));
    QVERIFY(test::makeTaggedFlac(single + QStringLiteral("/01.flac"), "Late", "Oskar Vard", "Three"));
    QVERIFY(test::makeTaggedFlac(single + QStringLiteral("/02.flac"), "Late", "Oskar Vard", "Four"));

    QSignalSpy settled(m_lib.get(), &Library::scanSettled);
    m_lib->addFolder(music.path());
    QVERIFY(settled.wait(60000));
    QTRY_VERIFY_WITH_TIMEOUT(!m_lib->scanning(), 30000);
    QVERIFY(m_lib->settingUp());
    QCOMPARE(m_lib->albumCount(), 2);
    QCOMPARE(m_lib->foundAlbums(), 2);
    QCOMPARE(m_lib->foundFiles(), 4);
    QCOMPARE(m_lib->foundArtists(), 2);
    // The sleeve the picture layers would have found for one of them.
    {
        QSqlQuery q(QSqlDatabase::database(QStringLiteral("velmora"), false));
        QVERIFY(q.exec(QStringLiteral("UPDATE albums SET cover='cache:late.jpg' WHERE title='Late'")));
        QCOMPARE(q.numRowsAffected(), 1);
    }

    // The next start, the first run not over yet.
    m_lib.reset();
    m_lib = std::make_unique<Library>();
    m_lib->waitForTidy();
    QVERIFY(m_lib->settingUp());
    QCOMPARE(m_lib->foundAlbums(), 0);
    QCOMPARE(m_lib->foundCoverCount(), 0);
    QSignalSpy again(m_lib.get(), &Library::scanSettled);
    m_lib->incrementalScan();
    QVERIFY(again.wait(60000));
    QCOMPARE(again.at(0).at(1).toBool(), false); // not stopped
    QTRY_VERIFY_WITH_TIMEOUT(!m_lib->scanning(), 30000);
    QCOMPARE(m_lib->foundAlbums(), 2);
    QCOMPARE(m_lib->foundFiles(), 4);
    QCOMPARE(m_lib->foundArtists(), 2);
    QCOMPARE(m_lib->foundCoverCount(), 1);
    QVERIFY2(m_lib->someCover().endsWith(QStringLiteral("/late.jpg")), qPrintable(m_lib->someCover()));
}

void TestFirstRun::lookingAtKeepsTheNewest()
{
    m_lib->lookingAt("");
    for (int i = 0; i < 241; ++i)
        m_lib->lookingAt(QStringLiteral("@1/%1").arg(i));
    QStringList seen = m_lib->lookedAt();
    QCOMPARE(seen.size(), 240);
    QCOMPARE(seen.first(), QStringLiteral("@1/1"));
    m_lib->lookingAt("@1/5");
    seen = m_lib->lookedAt();
    QCOMPARE(seen.size(), 240);
    QCOMPARE(seen.last(), QStringLiteral("@1/5"));
    QCOMPARE(seen.count("@1/5"), 1);
}

void TestFirstRun::surfaceValues()
{
    QCOMPARE(Library::genreCrateMinFor(49), 1);
    QCOMPARE(Library::genreCrateMinFor(50), 4);
    QCOMPARE(m_lib->property("genreCrateMin").toInt(), 1);
    QCOMPARE(m_lib->property("faceOrder").toStringList(), (QStringList{"front", "back", "booklet", "disc"}));
    QCOMPARE(m_lib->property("uiWords").toMap().value("unknownArtist").toString(), QStringLiteral("Unknown artist"));
    // Read-only from QML: a write through the meta-object is refused.
    QVERIFY(!m_lib->setProperty("albumCount", 7));
    QVERIFY(!m_lib->setProperty("healthNote", "x"));
    QCOMPARE(m_lib->albumCount(), 0);
    // The shorter overload of relocateFolder is published with its default.
    QString answer = "unset";
    QSignalSpy done(m_lib.get(), &Library::relocateDone);
    QVERIFY(QMetaObject::invokeMethod(m_lib.get(), "relocateFolder", Q_RETURN_ARG(QString, answer), Q_ARG(QString, "@9/x"),
                                      Q_ARG(QString, "/somewhere")));
    // An anchor that does not exist is refused once the check answers.
    QCOMPARE(answer, QString());
    QVERIFY(done.wait(5000));
    QCOMPARE(done.at(0).at(1).toString(), QStringLiteral("That folder could not be followed."));
}

VELMORA_TEST_MAIN(TestFirstRun)
#include "tst_firstrun.moc"
