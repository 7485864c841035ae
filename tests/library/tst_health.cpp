#include "library/schema/dbutil.h"
#include "library/library.h"
#include "common/loc.h"
#include "library/musichealth.h"
#include "common/platform.h"
#include "common/settings.h"
#include "audiofixtures.h"
#include "libraryfixture.h"
#include "testmain.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>
#include <QtSql/QSqlQuery>
#include <QtTest/QSignalSpy>

#include <memory>

using namespace velmora;
using namespace velmora::test::lib;

namespace {

QString tracklist(const QList<QPair<QString, QString>> &tracks)
{
    QJsonArray a;
    for (const auto &t : tracks)
        a.append(QJsonObject{{"path", t.first}, {"time", t.second}});
    return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact));
}

} // namespace

class TestHealth : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void sizeTest_data();
    void sizeTest();
    void signature();
    void wholeRun();
    void unchangedFoldersPassedOver();
    void stopAndBadInput();
    void musicIsLocalWithoutFolders();

private:
    QString music(const QString &rest) const { return m_music->path() + rest; }
    void addRecord(const QString &name, const QString &list);
    void runCheck();
    std::unique_ptr<Library> m_lib;
    QTemporaryDir m_mountDir;
    QTemporaryDir *m_music = nullptr;
};

void TestHealth::initTestCase()
{
    velmora::test::lib::useRootOnlyMounts(m_mountDir);
}

void TestHealth::init()
{
    velmora::test::lib::removeLibraryFiles();
    Settings().clear();
    loc::setAnchors({});
    m_music = new QTemporaryDir;
    m_lib = std::make_unique<Library>();
    m_lib->waitForTidy();
    run("DELETE FROM anchor");
    run("INSERT INTO anchor(id, uuid, inner, at) VALUES(1, NULL, '', ?)", {m_music->path()});
    loc::setAnchors({{1, QString(), QString(), m_music->path()}});
}

void TestHealth::cleanup()
{
    if (m_lib && m_lib->healthRunning()) {
        m_lib->stopMusicHealth();
        QTRY_VERIFY_WITH_TIMEOUT(!m_lib->healthRunning(), 60000);
    }
    m_lib.reset();
    delete m_music;
    m_music = nullptr;
}

void TestHealth::addRecord(const QString &name, const QString &list)
{
    QVERIFY(QDir().mkpath(music("/" + name)));
    run("INSERT INTO albums(dir, mtime, title, tracklist) VALUES(?, 1, ?, ?)", {"@1/" + name, name, list});
}

void TestHealth::runCheck()
{
    QSignalSpy changed(m_lib.get(), &Library::healthChanged);
    m_lib->checkMusicHealth();
    QVERIFY(m_lib->healthRunning());
    m_lib->checkMusicHealth(); // a second start while running does nothing
    QTRY_VERIFY_WITH_TIMEOUT(!m_lib->healthRunning(), 120000);
}

void TestHealth::sizeTest_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QStringList>("times");
    QTest::addColumn<bool>("suspect");
    // 10,000,000 bytes.
    QTest::newRow("flac claiming 600 s: 133 kbit/s") << "flac" << QStringList{"10:00"} << true;
    QTest::newRow("flac claiming 300 s: 267 kbit/s") << "flac" << QStringList{"5:00"} << false;
    QTest::newRow("one image file, tracks summed") << "flac" << QStringList{"5:00", "5:00"} << true;
    QTest::newRow("hours, minutes, seconds") << "flac" << QStringList{"0:10:00"} << true;
    QTest::newRow("a time without a colon counts as 0") << "flac" << QStringList{"600"} << false;
    QTest::newRow("mp3 at 133 kbit/s") << "mp3" << QStringList{"10:00"} << false;
    QTest::newRow("opus claiming an hour: 22 kbit/s") << "opus" << QStringList{"60:00"} << true;
    QTest::newRow("wav has no floor") << "wav" << QStringList{"99:00"} << false;
    QTest::newRow("iso has no floor") << "iso" << QStringList{"99:00"} << false;
}

void TestHealth::sizeTest()
{
    QFETCH(QString, suffix);
    QFETCH(QStringList, times);
    QFETCH(bool, suspect);
    const QString path = music("/big." + suffix);
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QVERIFY(f.resize(10000000));
    f.close();
    QVariantList tracks;
    for (const QString &t : times)
        tracks << QVariantMap{{"path", path}, {"time", t}};
    tracks << QVariantMap{{"path", ""}, {"time", "99:00"}};
    QCOMPARE(MusicHealth::sizeSuspect(tracks), suspect ? path : QString());
}

void TestHealth::signature()
{
    QVERIFY(test::writeFile(music("/a.flac"), QByteArray(100, 'a')));
    QVERIFY(test::writeFile(music("/b.flac"), QByteArray(50, 'b')));
    const QVariantList tracks{QVariantMap{{"path", music("/a.flac")}}, QVariantMap{{"path", music("/a.flac")}},
                              QVariantMap{{"path", music("/b.flac")}}, QVariantMap{{"path", music("/gone.flac")}}};
    const QString sig = MusicHealth::folderSignature(tracks);
    QVERIFY(sig.startsWith("2|150|"));
    QCOMPARE(MusicHealth::folderSignature({QVariantMap{{"path", music("/gone.flac")}}}), QString());
}

// A small library with a whole record, a record cut short, one with a block of digital silence
// that plays through, and a record the listener said is fine.
void TestHealth::wholeRun()
{
    QVERIFY(QDir().mkpath(music("/Good")));
    QVERIFY(test::makeWave(music("/Good/01.wav"), 1));
    QVERIFY(test::makeWave(music("/Good/02.wav"), 1));
    addRecord("Good", tracklist({{"01.wav", "0:01"}, {"02.wav", "0:01"}}));

    // Three FLACs of 40 s, two of them cut to a quarter: the size test points at one, and the
    // full pass finds the other.
    QVERIFY(QDir().mkpath(music("/Cut")));
    for (const char *n : {"01.flac", "02.flac", "03.flac"})
        QVERIFY(test::makeFlac(music("/Cut/") + n, 40));
    for (const char *n : {"01.flac", "03.flac"})
        QVERIFY(test::truncateFile(music("/Cut/") + n, QFileInfo(music("/Cut/") + n).size() / 4));
    addRecord("Cut", tracklist({{"01.flac", "0:40"}, {"02.flac", "0:40"}, {"03.flac", "0:40"}}));

    // Silence sampled as zeros: a suspect that plays through lifts an old mark.
    QVERIFY(QDir().mkpath(music("/Quiet")));
    QVERIFY(test::makeAudio(music("/Quiet/01.wav"), 3));
    addRecord("Quiet", tracklist({{"01.wav", "0:03"}}));
    run("INSERT INTO enrich_album(dir, not_all_here, nah_file, nah_why) VALUES('@1/Quiet', 1, '@1/Quiet/01.wav', 'old')");

    QVERIFY(QDir().mkpath(music("/Fine")));
    QVERIFY(test::writeFile(music("/Fine/01.flac"), QByteArray(4096, 'x')));
    addRecord("Fine", tracklist({{"01.flac", "1:00"}}));
    QVERIFY(m_lib->setAllHere("@1/Fine", true));

    QSignalSpy shelves(m_lib.get(), &Library::shelvesChanged);
    runCheck();
    QCOMPARE(m_lib->healthTotal(), 3);
    QCOMPARE(m_lib->healthDone(), 3);
    QCOMPARE(m_lib->healthFound(), 1);
    QCOMPARE(m_lib->healthNote(), QStringLiteral("1 record is not all here. It is marked, and named in this list."));
    QVERIFY(!shelves.isEmpty());

    QVERIFY(m_lib->notAllHere("@1/Cut"));
    // The size test visits the files in no fixed order: either cut file may give the record away.
    const QString giving = value("SELECT nah_file FROM enrich_album WHERE dir='@1/Cut'").toString();
    QVERIFY2(giving == "@1/Cut/01.flac" || giving == "@1/Cut/03.flac", qPrintable(giving));
    QStringList files = m_lib->notAllHereFiles("@1/Cut");
    files.sort();
    QCOMPARE(files, (QStringList{"01.flac", "03.flac"}));
    QCOMPARE(value("SELECT count(*) FROM nah_track WHERE dir='@1/Cut' AND why IS NOT NULL AND why<>''").toInt(), 2);
    QVERIFY(!m_lib->notAllHere("@1/Good"));
    QVERIFY(!m_lib->notAllHere("@1/Quiet"));
    QVERIFY(!m_lib->notAllHere("@1/Fine"));
    QCOMPARE(value("SELECT count(*) FROM health").toInt(), 3);
    QCOMPARE(value("SELECT count(*) FROM health WHERE dir='@1/Fine'").toInt(), 0);
}

void TestHealth::unchangedFoldersPassedOver()
{
    QVERIFY(QDir().mkpath(music("/Good")));
    QVERIFY(test::makeWave(music("/Good/01.wav"), 1));
    QVERIFY(test::makeWave(music("/Good/02.wav"), 1));
    addRecord("Good", tracklist({{"01.wav", "0:01"}, {"02.wav", "0:01"}}));
    runCheck();
    QCOMPARE(m_lib->healthNote(), QStringLiteral("Every record played through. Nothing is missing."));
    const QString sig = value("SELECT sig FROM health WHERE dir='@1/Good'").toString();
    QVERIFY(sig.startsWith("2|"));

    // Unchanged: a reasonless mark of a file that plays through is lifted, naming the next one.
    run("UPDATE health SET checked_at=1");
    run("INSERT INTO enrich_album(dir, not_all_here, nah_file, nah_why) VALUES('@1/Good', 1, '@1/Good/01.wav', '')");
    run("INSERT INTO nah_track(dir, file, why) VALUES('@1/Good', '01.wav', NULL), ('@1/Good', '02.wav', 'it clicks')");
    runCheck();
    QCOMPARE(value("SELECT checked_at FROM health WHERE dir='@1/Good'").toInt(), 1); // passed over
    QCOMPARE(value("SELECT nah_file FROM enrich_album WHERE dir='@1/Good'").toString(), QStringLiteral("@1/Good/02.wav"));
    QCOMPARE(value("SELECT nah_why FROM enrich_album WHERE dir='@1/Good'").toString(), QStringLiteral("it clicks"));
    QCOMPARE(m_lib->notAllHereFiles("@1/Good"), QStringList{"02.wav"});

    // The last reasonless mark that plays through lifts the record's mark.
    run("UPDATE nah_track SET why=NULL");
    runCheck();
    QVERIFY(!m_lib->notAllHere("@1/Good"));
    QCOMPARE(m_lib->healthNote(), QStringLiteral("Every record played through. Nothing is missing."));

    // A touched file makes the folder be screened again.
    QFile f(music("/Good/02.wav"));
    QVERIFY(f.open(QIODevice::Append));
    f.write("x");
    f.close();
    runCheck();
    QVERIFY(value("SELECT checked_at FROM health WHERE dir='@1/Good'").toLongLong() > 1);
    QVERIFY(value("SELECT sig FROM health WHERE dir='@1/Good'").toString() != sig);
}

void TestHealth::stopAndBadInput()
{
    // A tracklist that is no JSON, one that is an object, a missing folder: handled, nothing written.
    addRecord("Junk", "not json at all");
    addRecord("Object", "{\"path\":\"x\"}");
    run("INSERT INTO albums(dir, mtime, title, tracklist) VALUES('@1/Gone', 1, 'g', ?)", {tracklist({{"01.flac", "1:00"}})});
    run("INSERT INTO enrich_album(dir, not_all_here, nah_file, nah_why) VALUES('@1/Gone', 1, '@1/Gone/01.flac', 'cut')");
    runCheck();
    QCOMPARE(m_lib->healthDone(), 3);
    QCOMPARE(value("SELECT count(*) FROM health").toInt(), 0);
    // The drive may simply be away: the mark of a record with no file here stays, and is counted.
    QVERIFY(m_lib->notAllHere("@1/Gone"));
    QCOMPARE(m_lib->healthNote(), QStringLiteral("1 record is not all here. It is marked, and named in this list."));

    // A stop asked before the run reaches its first record.
    m_lib->stopForNow();
    runCheck();
    QCOMPARE(m_lib->healthNote(), QStringLiteral("Stopped after 0 records. Press again to carry on from here."));
}

void TestHealth::musicIsLocalWithoutFolders()
{
    QVERIFY(m_lib->musicIsLocal());
    m_lib->addFolder(m_music->path());
    // The test's temporary folder lies on a local disk.
    QVERIFY(m_lib->musicIsLocal());
}

VELMORA_TEST_MAIN(TestHealth)
#include "tst_health.moc"
