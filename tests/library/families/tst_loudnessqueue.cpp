// The loudness of versions: what a versions answer carries of the stored numbers and the notes
// against the first version, the queue that measures the same song in every version and then the
// whole albums, and the record page's request for it through the library.
#include "library/details/loudness.h"
#include "library/families/familybuilder.h"
#include "library/library.h"
#include "library/schema/sqltransaction.h"
#include "albumdbfixture.h"
#include "audiofixtures.h"
#include "library/schema/dbutil.h"
#include "librarianfixture.h"
#include "libraryfixture.h"
#include "logcollector.h"
#include "testmain.h"

#include <QtCore/QDir>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtTest/QtTest>

#include <mutex>

using namespace velmora;
using velmora::test::LibrarianRig;

namespace {

// Builds the JSON text kept in albums.tracklist. Seconds are written as minutes and two padded
// digits, so 241 becomes "4:01" and 305 becomes "5:05". The list of seconds must be at least as
// long as the titles, since at() does not allow an index past the end. Missing paths fall back to
// 1.flac, 2.flac and so on.
QString tracklist(const QStringList &titles, const QList<int> &seconds, const QStringList &paths = {})
{
    QJsonArray list;
    for (int k = 0; k < titles.size(); ++k)
        list.append(QJsonObject{{"path", paths.value(k, QStringLiteral("%1.flac").arg(k + 1))},
                                {"title", titles.at(k)},
                                {"time", QStringLiteral("%1:%2").arg(seconds.at(k) / 60).arg(seconds.at(k) % 60, 2, 10, QLatin1Char('0'))}});
    return QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
}

// Title, artist and track_count are the same for every album, so the versions differ only by
// folder, mtime and track list. The mtime matters because loud::stampOf() turns it into the stamp
// that stored loudness rows must carry to count.
void addAlbum(const QString &name, qint64 mtime, const QString &list)
{
    test::lib::run("INSERT INTO albums(dir, mtime, title, artist, tracklist, track_count) VALUES(?, ?, 'Night', 'Mira', ?, 2)",
                   {LibrarianRig::dir(name), mtime, list});
}

// Writes a measurement as if the queue had made it. Track -1 stands for the whole album and other
// values are positions counted from 0. OR REPLACE lets a test put a fresh row over a stale one. A
// ch above 2 describes a surround measurement.
void store(const QString &name, const QString &sound, int track, qint64 stamp, double lufs, double lra, int dr, int ch = 2)
{
    test::lib::run("INSERT OR REPLACE INTO loudness(dir, sound, track, stamp, lufs, lra, dr, peak, secs, ch, at) "
                   "VALUES(?, ?, ?, ?, ?, ?, ?, -1.0, 200, ?, 1)",
                   {LibrarianRig::dir(name), sound, track, stamp, lufs, lra, dr, ch});
}

// Makes one version row as it looks before loudness is added. The hint ends with the sentence
// about missing loudness, which loudnessGroups() replaces once it has a verdict. Keys in extra
// overwrite the defaults.
QVariantMap row(const QString &name, const QVariantMap &extra = {})
{
    QVariantMap r{{"dir", LibrarianRig::dir(name)}, {"badge", "44.1kHz"}, {"wayKind", ""},
                  {"hint", "another edition. Loudness has not been measured yet"}};
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        r.insert(it.key(), it.value());
    return r;
}

// value() gives an empty result for a missing key or index, so a wrong position yields an empty
// map and no crash. A check that a key is absent would pass on such a map, so keep the indexes in
// step with the rows.
QVariantMap rowOf(const QVariantMap &answer, int group, int index)
{
    return answer.value("groups").toList().value(group).toMap().value("rows").toList().value(index).toMap();
}

} // namespace

class TestLoudnessQueue : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void groupsOfAnAnswer();
    void theReferenceCannotBeMeasured();
    void queueMeasuresFirstTracksThenAlbums();
    void aFlatMasterIsJudged();
    void throughTheLibrary();

private:
    LibrarianRig m_rig;
    QTemporaryDir m_audio;
};

void TestLoudnessQueue::initTestCase()
{
    QVERIFY(m_rig.makeAlbumDatabase());
}

// Runs before each test. The tests use the folder names One and Two again and count every row of
// loudness, so they depend on no rows being left over from the test before.
void TestLoudnessQueue::init()
{
    QVERIFY(m_rig.openLibrary());
}

// Qt Test calls this after a failed test as well, so the next one can open the library again.
void TestLoudnessQueue::cleanup()
{
    m_rig.closeLibrary();
}

void TestLoudnessQueue::groupsOfAnAnswer()
{
    QSqlDatabase gui = test::lib::gui();
    const QStringList titles{"Lamplight", "Harbour Wall", "Slow Bells", "Paper Boats"};
    addAlbum("One", 10, tracklist(titles, {241, 198, 305, 222}));
    // Two has a bonus track in front: its first song is its track 1.
    addAlbum("Two", 20, tracklist(QStringList{"Intro"} + titles, {60, 241, 198, 305, 222}));
    addAlbum("Three", 30, tracklist({"Other", "Songs", "Only", "Here"}, {100, 500, 600, 700}));
    addAlbum("Sacd", 40, tracklist(titles, {241, 198, 305, 222}));
    // Stamps come from the mtimes given to addAlbum() above. A row stored with another stamp, like
    // the one from stampOf(19) below, is treated as if it were not there.
    const qint64 one = loud::stampOf(10), two = loud::stampOf(20);
    store("One", "", 0, one, -14.0, 8.0, 11);
    store("One", "", -1, one, -14.2, 8.4, 11);
    store("Two", "", 1, two, -9.0, 4.0, 6);
    store("Two", "", -1, loud::stampOf(19), -9.0, 4.0, 6); // measured before the folder changed
    // The first group holds the comparable pair. The second holds the special cases: an album with
    // other songs, two areas of one SACD folder, and a folder that has no row in albums.
    QVariantMap answer{{"groups", QVariantList{
        QVariantMap{{"rows", QVariantList{row("One"), row("Two")}}},
        QVariantMap{{"rows", QVariantList{row("Three"), row("Sacd", {{"wayKind", "sacd"}, {"wayIndex", 1}}),
                                          row("Sacd", {{"wayKind", "sacd"}, {"wayIndex", 0}}),
                                          row("Gone")}}}}}};
    // loudnessGroups() writes into the answer it is given, so an untouched copy is kept for asking
    // again from another album.
    const QVariantMap asked = answer;
    QList<loud::Target> targets;
    loudnessGroups(answer, LibrarianRig::dir("One"), gui, &targets);

    const QVariantMap a = rowOf(answer, 0, 0);
    const QVariantMap b = rowOf(answer, 0, 1);
    QVERIFY(a.value("firstSame").toBool());
    QCOMPARE(a.value("loud").toMap().value("track").toInt(), 0);
    QCOMPARE(a.value("loud").toMap().value("first").toMap().value("lufs").toDouble(), -14.0);
    QVERIFY(a.value("loud").toMap().contains("album"));
    // The first version is the reference for the others, so it carries no comparison with itself
    // and its hint stays as it was.
    QVERIFY(!a.contains("relLoud"));
    QCOMPARE(a.value("hint").toString(), QStringLiteral("another edition. Loudness has not been measured yet"));
    // One's first song is Two's second track.
    QVERIFY(b.value("firstSame").toBool());
    QCOMPARE(b.value("loud").toMap().value("track").toInt(), 1);
    // The stale album row counts for nothing; the songs are compared.
    QVERIFY(!b.value("loud").toMap().contains("album"));
    QVERIFY(b.value("loud").toMap().contains("first"));
    QCOMPARE(b.value("relLoud").toMap().value("kind").toString(), QStringLiteral("diff"));
    // One has DR 11 on track 0 and Two has DR 6 on track 1, which is the same song. "A" in the
    // text is the first version.
    QCOMPARE(b.value("relLoud").toMap().value("detail").toString(), QStringLiteral("DR 6 here, 11 in A"));
    QCOMPARE(b.value("hint").toString(),
             QStringLiteral("another edition. Probably a different mastering from A: DR 6 here and 11 in A. Compared on the same song."));

    // Three holds none of One's songs; the multichannel area, a folder gone: not measurable.
    const QVariantMap three = rowOf(answer, 1, 0);
    // Lacking the reference's song does not make an album unmeasurable. It only rules out a
    // comparison on the same song.
    QVERIFY(!three.value("firstSame").toBool());
    QVERIFY(!three.value("loud").toMap().value("unsupported").toBool());
    const QVariantMap multi = rowOf(answer, 1, 1);
    QVERIFY(multi.value("loud").toMap().value("unsupported").toBool());
    // The sound key keeps areas of one folder apart: wayIndex 1 gives "a1" and wayIndex 0 gives
    // "a0". Plain folders use an empty key.
    QCOMPARE(multi.value("loud").toMap().value("sound").toString(), QStringLiteral("a1"));
    QCOMPARE(rowOf(answer, 1, 2).value("loud").toMap().value("sound").toString(), QStringLiteral("a0"));
    QVERIFY(rowOf(answer, 1, 3).value("loud").toMap().value("unsupported").toBool());

    QStringList jobs;
    for (const loud::Target &t : targets)
        jobs << QStringLiteral("%1|%2|%3|%4|%5|%6").arg(t.dir.mid(3), t.sound).arg(t.first).arg(t.firstDone).arg(t.albumDone).arg(t.area);
    // The fields are folder, sound, first track, first track done, album done and area, with -1
    // for a plain folder. Two owes only its album because that row is stale. Three has no matching
    // song, so its first track counts as done and just the album is owed. One is complete, and the
    // multichannel area and the missing folder cannot be measured, so none of them gets a job.
    QCOMPARE(jobs, (QStringList{"Two||1|1|0|-1", "Three||0|1|0|-1", "Sacd|a0|0|0|0|0"}));
    QCOMPARE(targets.at(0).stamp, two);
    // All five tracks are handed over, the bonus track included, because the album figure covers
    // the whole folder and not just the shared songs.
    QCOMPARE(targets.at(0).tracks.size(), 5);
    // Asked from the SACD, whose row stands last: its job comes first.
    QVariantMap fromSacd = asked;
    // The same list is passed again and its first entry changes from Two to Sacd, so callers must
    // not count on earlier jobs staying in front.
    loudnessGroups(fromSacd, LibrarianRig::dir("Sacd"), gui, &targets);
    QCOMPARE(targets.value(0).dir, LibrarianRig::dir("Sacd"));

    // The same lengths and both albums measured: the whole albums are compared.
    store("Two", "", -1, two, -13.5, 8.3, 11);
    answer = QVariantMap{{"groups", QVariantList{QVariantMap{{"rows", QVariantList{row("One"), row("Two")}}}}}};
    // With One's track list copied over, Two no longer has the bonus track and its first song
    // moves to track 0. That is why a row for track 0 is stored next.
    test::lib::run("UPDATE albums SET tracklist=(SELECT tracklist FROM albums WHERE dir=?) WHERE dir=?",
                   {LibrarianRig::dir("One"), LibrarianRig::dir("Two")});
    store("Two", "", 0, two, -14.0, 8.0, 11);
    loudnessGroups(answer, LibrarianRig::dir("One"), gui, nullptr);
    // The album figures are -13.5 and -14.2 LUFS, so Two is 0.7 dB louder. Both have DR 11, so the
    // text speaks of level and not of dynamics.
    QCOMPARE(rowOf(answer, 0, 1).value("relLoud").toMap().value("detail").toString(), QStringLiteral("0.7 dB louder"));
    QVERIFY(rowOf(answer, 0, 1).value("hint").toString().endsWith(QLatin1String("Compared over the whole album.")));

    QVariantMap empty{{"groups", QVariantList()}};
    loudnessGroups(empty, LibrarianRig::dir("One"), gui, &targets);
    // An answer without groups must come back unchanged, with no keys added.
    QCOMPARE(empty, (QVariantMap{{"groups", QVariantList()}}));
}

// Covers the choice of reference when the first row is unusable. The asked album takes over, even
// though another measurable version stands before it.
void TestLoudnessQueue::theReferenceCannotBeMeasured()
{
    QSqlDatabase gui = test::lib::gui();
    const QStringList titles{"Lamplight", "Harbour Wall", "Slow Bells", "Paper Boats"};
    addAlbum("Surround", 10, tracklist(titles, {241, 198, 305, 222}));
    addAlbum("One", 20, tracklist(titles, {241, 198, 305, 222}));
    addAlbum("Two", 30, tracklist(titles, {241, 198, 305, 222}));
    // Six channels in a stored row are the only sign that this folder is surround, since nothing
    // in its version row says so.
    store("Surround", "", 0, loud::stampOf(10), -20, 8, 11, 6);
    store("One", "", 0, loud::stampOf(20), -14.0, 8.0, 11);
    store("Two", "", 0, loud::stampOf(30), -14.0, 8.0, 11);
    // Two stands before One on purpose. If the next measurable row became the reference, Two would
    // have no relLoud and the checks below would fail.
    QVariantMap answer{{"groups", QVariantList{QVariantMap{{"rows", QVariantList{row("Surround"), row("Two"), row("One")}}}}}};
    loudnessGroups(answer, LibrarianRig::dir("One"), gui, nullptr);
    // A plain folder found measured in surround cannot be measured; the asked album is the reference.
    QVERIFY(rowOf(answer, 0, 0).value("loud").toMap().value("unsupported").toBool());
    QVERIFY(!rowOf(answer, 0, 0).value("loud").toMap().contains("first"));
    QCOMPARE(rowOf(answer, 0, 1).value("relLoud").toMap().value("label").toString(), QStringLiteral("Same sound"));
    // The text says "this album" because the reference is now the asked one and no longer version
    // A.
    QVERIFY(rowOf(answer, 0, 1).value("hint").toString().contains(QLatin1String("The numbers match this album")));
    QVERIFY(!rowOf(answer, 0, 2).contains("relLoud"));
}

// Runs the real queue on generated files and follows it through the database, the change callback
// and the log. It needs sox to make the audio.
void TestLoudnessQueue::queueMeasuresFirstTracksThenAlbums()
{
    QSqlDatabase gui = test::lib::gui();
    // Two versions of two tracks each, and one whose first track is silence.
    for (const QString &name : {QStringLiteral("Loud"), QStringLiteral("Quiet"), QStringLiteral("Silent")}) {
        QDir().mkpath(m_rig.fullPath(name));
        for (int k = 1; k <= 2; ++k) {
            // Loud and Quiet get the same tones, 500 Hz and 1000 Hz, and differ only in gain, -10
            // against -25. That makes the 15 dB checked at the end predictable.
            QStringList effects{"synth", "4", "sine", QString::number(500 * k), "gain", name == "Loud" ? "-10" : "-25"};
            // Trimming the null input gives four seconds of digital silence. Only track 1 is
            // silent, and track 2 of the same folder holds a tone.
            if (name == "Silent" && k == 1)
                effects = {"trim", "0", "4"};
            QVERIFY(test::runTool("sox", QStringList{"-n", "-r", "48000", "-c", "2", "-b", "16",
                                                     m_rig.fullPath(name + QStringLiteral("/%1.flac").arg(k))} + effects));
        }
        addAlbum(name, 5, tracklist({"Lamplight", "Harbour Wall"}, {4, 4}));
    }
    QVariantMap answer{{"groups", QVariantList{QVariantMap{{"rows", QVariantList{row("Loud"), row("Quiet"), row("Silent")}}}}}};
    QList<loud::Target> targets;
    loudnessGroups(answer, LibrarianRig::dir("Loud"), gui, &targets);
    QCOMPARE(targets.size(), 3);

    // The callback can run on the queue's thread while the test reads the list, so the appends and
    // the order check below take this lock.
    std::mutex seen;
    QStringList changes;
    test::LogCollector log;
    // The callback holds references to seen and changes. They are declared before the queue and
    // are therefore destroyed after it.
    loud::Queue queue(libraryDbPath(), [&](const QString &dir, const QString &sound) {
        std::lock_guard<std::mutex> lock(seen);
        changes << dir.mid(3) + QLatin1Char('|') + sound;
    }, {});
    queue.ask(LibrarianRig::dir("Loud"), targets);
    const auto rows = [] {
        // SQL counts characters from 1, so substr(dir,4) cuts the same three leading characters as
        // mid(3) does in the callback. Sorting by track puts the album row, -1, ahead of the
        // songs.
        return LibrarianRig::rows("SELECT substr(dir,4), track, stamp, ch FROM loudness ORDER BY dir, track");
    };
    // Two versions with two tracks and one album row each make six. The silent version stores
    // nothing.
    QTRY_COMPARE_WITH_TIMEOUT(rows().size(), 6, 60000);
    const QString stamp = QString::number(loud::stampOf(5));
    QCOMPARE(rows(), (QStringList{"Loud|-1|" + stamp + "|2", "Loud|0|" + stamp + "|2", "Loud|1|" + stamp + "|2",
                                  "Quiet|-1|" + stamp + "|2", "Quiet|0|" + stamp + "|2", "Quiet|1|" + stamp + "|2"}));
    // The first tracks were measured before any album; the silent one is said once and left.
    QTRY_COMPARE_WITH_TIMEOUT(changes.size(), 5, 20000);
    {
        std::lock_guard<std::mutex> lock(seen);
        // The silent version is reported too, although it has no row, so a listener learns that
        // its turn is over. The other two of the five changes come after these three.
        QCOMPARE(changes.mid(0, 3), (QStringList{"Loud|", "Quiet|", "Silent|"}));
    }
    QCOMPARE(test::LogCollector::count(QStringLiteral("[loudness] %1 track 0: no loudness (silence?)").arg(LibrarianRig::dir("Silent"))), 1);
    // Asked again, nothing is measured again: the silent version is remembered as done.
    loudnessGroups(answer, LibrarianRig::dir("Loud"), gui, &targets);
    // Silent has no stored row, so loudnessGroups() still lists it as owed. Only the queue knows
    // that it was tried, which is why the same queue object is asked again here.
    QCOMPARE(targets.size(), 1);
    queue.ask(LibrarianRig::dir("Loud"), targets);
    // There is no event to wait for when nothing should happen, so the test gives the queue a
    // short time in which a wrong measurement could show up.
    QTest::qWait(300);
    QCOMPARE(rows().size(), 6);
    // The stored numbers read back into the answer: Quiet is 15 dB under Loud on the same song.
    loudnessGroups(answer, LibrarianRig::dir("Loud"), gui, nullptr);
    const double loudFirst = rowOf(answer, 0, 0).value("loud").toMap().value("first").toMap().value("lufs").toDouble();
    const double quietFirst = rowOf(answer, 0, 1).value("loud").toMap().value("first").toMap().value("lufs").toDouble();
    QVERIFY2(std::fabs(loudFirst - quietFirst - 15.0) < 0.2, qPrintable(QStringLiteral("%1 %2").arg(loudFirst).arg(quietFirst)));
    // Stopped while the variables used by the callback still exist.
    queue.stop();
}

// A square-wave master reads DR 0 and is stored as a figure, so it is judged against a dynamic one;
// a row an earlier meter left without its DR is measured again.
void TestLoudnessQueue::aFlatMasterIsJudged()
{
    QSqlDatabase gui = test::lib::gui();
    for (const QString &name : {QStringLiteral("Noise"), QStringLiteral("Square")}) {
        QDir().mkpath(m_rig.fullPath(name));
        // A square wave has its peak and its RMS at the same level, which leaves no dynamic range.
        // White noise has peaks well above its RMS and serves as the dynamic side.
        const QStringList effects = name == "Noise" ? QStringList{"synth", "12", "whitenoise", "gain", "-12"}
                                                    : QStringList{"synth", "12", "square", "200", "gain", "-6"};
        QVERIFY(test::runTool("sox", QStringList{"-n", "-r", "48000", "-c", "2", "-b", "16", m_rig.fullPath(name + "/1.flac")}
                                         + effects));
        addAlbum(name, 5, tracklist({"Lamplight"}, {12}));
    }
    QVariantMap answer{{"groups", QVariantList{QVariantMap{{"rows", QVariantList{row("Noise"), row("Square")}}}}}};
    QList<loud::Target> targets;
    loudnessGroups(answer, LibrarianRig::dir("Noise"), gui, &targets);
    QCOMPARE(targets.size(), 2);
    // Both callbacks are left empty. The queue has to work without a listener, and this test
    // watches the database alone.
    loud::Queue queue(libraryDbPath(), {}, {});
    queue.ask(LibrarianRig::dir("Noise"), targets);
    const auto squareDr = [] {
        // coalesce() makes a missing DR read "none", so it cannot be mistaken for a measured 0.
        return LibrarianRig::rows("SELECT track, coalesce(dr, 'none') FROM loudness WHERE dir=? ORDER BY track",
                                  {LibrarianRig::dir("Square")});
    };
    // Each folder has one track, so a track row and an album row for two folders make four.
    QTRY_COMPARE_WITH_TIMEOUT(LibrarianRig::cell("SELECT count(*) FROM loudness"), QStringLiteral("4"), 60000);
    QCOMPARE(squareDr(), (QStringList{"-1|0", "0|0"}));
    loudnessGroups(answer, LibrarianRig::dir("Noise"), gui, nullptr);
    const QVariantMap rel = rowOf(answer, 0, 1).value("relLoud").toMap();
    QCOMPARE(rel.value("label").toString(), QStringLiteral("Probably a different mastering"));
    // The DR of the noise is not fixed by the test, so only the half of the text about the square
    // wave is compared.
    QVERIFY2(rel.value("detail").toString().startsWith(QLatin1String("DR 0 here, ")), qPrintable(rel.value("detail").toString()));

    test::lib::run("UPDATE loudness SET dr=NULL WHERE dir=?", {LibrarianRig::dir("Square")});
    loudnessGroups(answer, LibrarianRig::dir("Noise"), gui, &targets);
    QCOMPARE(targets.size(), 1);
    QCOMPARE(targets.at(0).dir, LibrarianRig::dir("Square"));
    // Clearing the DR affects the track row and the album row alike, so both are owed again
    // although their stamps are still right.
    QVERIFY(!targets.at(0).firstDone && !targets.at(0).albumDone);
    queue.ask(LibrarianRig::dir("Noise"), targets);
    // The number of rows stays at four when they are measured again, so the wait looks at the
    // values: "none" has to turn back into 0.
    QTRY_COMPARE_WITH_TIMEOUT(squareDr(), (QStringList{"-1|0", "0|0"}), 60000);
    queue.stop();
}

// The record page's request: the library builds the versions of the record, hands what is owed to
// its queue, and says when a version's numbers changed.
void TestLoudnessQueue::throughTheLibrary()
{
    Library &library = m_rig.library();
    const QString id = test::fixtureMbid(1);
    for (const QString &name : {QStringLiteral("First"), QStringLiteral("Second")}) {
        QDir().mkpath(m_rig.fullPath(name));
        for (int k = 1; k <= 2; ++k)
            QVERIFY(test::runTool("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16",
                                          m_rig.fullPath(name + QStringLiteral("/0%1.flac").arg(k)), "synth", "3", "sine",
                                          "440", "gain", "-20"}));
        QVERIFY(m_rig.addRecord(LibrarianRig::dir(name), "Night Lanterns", "Mira Okafor",
                                {{"Lamplight", "0:03"}, {"Harbour Wall", "0:03"}}, id) > 0);
    }
    // Both records get the same work_id, which lets buildFamily() put them in one family below.
    test::lib::run("UPDATE enrich_album SET work_id='rg:1', mb_artist='Mira Okafor', derived_from=mbid || '|'");
    QSqlDatabase db = test::lib::gui();
    {
        SqlTransaction tx(db, "test family");
        // The && chain stops at the first failure, so the commit is reached only after the family
        // has been built.
        QVERIFY(tx.begin() && family::buildFamily(db, "rg:1", QString()) && tx.commit());
    }
    // Checked before measuring, because with only one album in the family the wait for two album
    // rows would just run into its timeout.
    QCOMPARE(LibrarianRig::cell("SELECT count(*) FROM albums WHERE family='rg:1'"), QStringLiteral("2"));
    // The spy must exist before the request, or early signals would be missed.
    QSignalSpy changed(&library, &Library::loudnessChanged);
    library.measureVersions(LibrarianRig::dir("First"));
    QTRY_VERIFY_WITH_TIMEOUT(LibrarianRig::cell("SELECT count(*) FROM loudness WHERE track=-1") == QStringLiteral("2"), 60000);
    // Two versions each report a first track and then an album, which makes at least four signals.
    // They may arrive after the rows are visible, hence a wait of their own.
    QTRY_VERIFY_WITH_TIMEOUT(changed.size() >= 4, 20000);
    QSignalSpy versions(&library, &Library::versionsReady);
    library.versionsLater(LibrarianRig::dir("First"));
    QTRY_VERIFY_WITH_TIMEOUT(!versions.isEmpty(), 20000);
    // The answer is the second argument of versionsReady, and constLast() takes the newest signal
    // if there were several.
    const QVariantMap answer = versions.constLast().at(1).toMap();
    // Counts over all groups, so the check does not depend on how the two versions are grouped.
    int measured = 0;
    for (const QVariant &g : answer.value("groups").toList())
        for (const QVariant &r : g.toMap().value("rows").toList())
            if (r.toMap().value("loud").toMap().contains("album"))
                ++measured;
    QCOMPARE(measured, 2);
    library.measureVersions(QString());
}

VELMORA_TEST_MAIN(TestLoudnessQueue)
#include "tst_loudnessqueue.moc"
