// A phone names a track by album folder or playlist and position; only a file that is a track of
// the library, inside its album folder, is ever handed out. Links out of an album, stray files in
// a playlist and hostile folder names are refused with the status and text the phone shows.
#include "media/trackresolution.h"

#include "lookfixture.h"
#include "testfiles.h"
#include "testmain.h"
#include "warningcollector.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <memory>

using namespace velmora;
using velmora::test::LookFixture;

// Builds one small library on disk and follows a request through its two steps. resolveTrack turns
// a folder key or playlist name and a position into a stored track record, and resolveFile turns
// that record into a canonical path or an answer that the file is gone. initTestCase writes the
// files, links, albums and playlists once, and the test functions only read them. The positions in
// the data tables therefore depend on the order in which tracks and playlist entries are added
// there. The last tests cover how refusals travel through the second step and how a position is
// read from query text.
class TestTrackResolution : public QObject
{
    Q_OBJECT

    std::unique_ptr<LookFixture> m_f;

    // Makes a record without looking at the disk, so it can name a file that does not exist
    // (Gone/01.flac) or a folder (Film/BD).
    QVariantMap trackAt(const QString &relative, const QString &title) const
    {
        return {{QStringLiteral("path"), m_f->path(relative)}, {QStringLiteral("title"), title},
                {QStringLiteral("time"), QStringLiteral("0:01")}};
    }
    // The count is taken from the list itself, so the two fields of the record agree.
    QVariantMap album(const QString &folder, const QVariantList &tracks) const
    {
        QVariantMap r = m_f->record(folder, folder, QStringLiteral("Artist"), {});
        r.insert(QStringLiteral("tracklist"), tracks);
        r.insert(QStringLiteral("tracks"), int(tracks.size()));
        return r;
    }
    // Writes 64 bytes, the FLAC marker and 60 filler bytes. That is no playable audio, which is
    // enough because the checks compare paths and records.
    bool file(const QString &relative) const
    {
        return test::writeFileMakingFolders(m_f->path(relative), QByteArray("fLaC", 4) + QByteArray(60, 'x'));
    }
    // "=" picks the album's key as the library stores it; anything else is taken as written.
    QString dirArg(const QString &dir) const
    {
        // An empty text has no "=" and stays empty, which the playlist rows need: a row may fill
        // only one of dir and pl.
        return dir.startsWith(QLatin1Char('=')) ? m_f->key(dir.mid(1)) : dir;
    }

private slots:
    // Order matters: files come before the links that point at them, and the albums are committed
    // before the playlists are filled from the same paths.
    void initTestCase()
    {
        m_f = std::make_unique<LookFixture>();
        QVERIFY(m_f->isValid());
        // stray.flac lies in the music folder but goes into no album record. No file is written
        // for Gone, although it gets a record below.
        for (const char *p : {"Album/01.flac", "Album/02.flac", "Single/01.flac", "Set CD1/01.flac", "Set CD2/01.flac",
                              "stray.flac"})
            QVERIFY(file(QString::fromLatin1(p)));
        QVERIFY(QDir().mkpath(m_f->path(QStringLiteral("Film/BD/BDMV"))));
        // The target of the outward link has to exist. With a dangling link the refusal could not
        // be told from a file that is merely missing.
        QVERIFY(test::writeFileMakingFolders(m_f->outside(QStringLiteral("taken.flac")), "fLaCoutside"));
        // One track of an album is a link out of the music folder; another album's only file is
        // a link to a track of the first.
        QVERIFY(QFile::link(m_f->outside(QStringLiteral("taken.flac")), m_f->path(QStringLiteral("Album/03.flac"))));
        // QFile::link does not create folders, so Linked has to be there first.
        QVERIFY(QDir().mkpath(m_f->path(QStringLiteral("Linked"))));
        QVERIFY(QFile::link(m_f->path(QStringLiteral("Album/01.flac")), m_f->path(QStringLiteral("Linked/01.flac"))));

        ScanLook look = m_f->storedLook();
        // Set CD1 lists a second track that lies in the sibling folder Set CD2, which makes
        // position 1 of that album the multi-disc case.
        const QList<QVariantMap> albums{
            album(QStringLiteral("Album"), {trackAt(QStringLiteral("Album/01.flac"), QStringLiteral("One")),
                                            trackAt(QStringLiteral("Album/02.flac"), QStringLiteral("Two")),
                                            trackAt(QStringLiteral("Album/03.flac"), QStringLiteral("Link out"))}),
            album(QStringLiteral("Single"), {trackAt(QStringLiteral("Single/01.flac"), QStringLiteral("Only"))}),
            album(QStringLiteral("Linked"), {trackAt(QStringLiteral("Linked/01.flac"), QStringLiteral("Link in"))}),
            album(QStringLiteral("Set CD1"), {trackAt(QStringLiteral("Set CD1/01.flac"), QStringLiteral("Disc one")),
                                              trackAt(QStringLiteral("Set CD2/01.flac"), QStringLiteral("Disc two"))}),
            album(QStringLiteral("Gone"), {trackAt(QStringLiteral("Gone/01.flac"), QStringLiteral("Missing"))}),
        };
        // Each album gets its own stamp: Album 1000, Single 1001, up to Gone 1004, and Film 1005
        // after the loop.
        qint64 stamp = 1000;
        for (const QVariantMap &a : albums)
            LookFixture::add(look, a, stamp++);
        // Both Film tracks share one path, and apart from the title only the bluray flag differs,
        // so any difference in the answers comes from the flag.
        QVariantMap disc = trackAt(QStringLiteral("Film/BD"), QStringLiteral("Feature"));
        disc.insert(QStringLiteral("bluray"), true);
        QVariantMap unflagged = trackAt(QStringLiteral("Film/BD"), QStringLiteral("Folder without the flag"));
        LookFixture::add(look, album(QStringLiteral("Film"), {disc, unflagged}), stamp++);
        QVERIFY(m_f->commit(look));
        // The outward link is stored as a third track. Its refusal later must therefore come from
        // the resolution and not from the commit having dropped it.
        QCOMPARE(m_f->library().tracksFor(m_f->key(QStringLiteral("Album"))).size(), 3);

        Library &lib = m_f->library();
        lib.createPlaylist(QStringLiteral("Mix"));
        // The order fixes the positions used in the tables: 0 Two, 1 Link out, 2 Stray, 3 Outside,
        // 4 Link in, 5 Missing, 6 Disc two.
        lib.addToPlaylist(QStringLiteral("Mix"),
                          {trackAt(QStringLiteral("Album/02.flac"), QStringLiteral("Two")),
                           trackAt(QStringLiteral("Album/03.flac"), QStringLiteral("Link out")),
                           trackAt(QStringLiteral("stray.flac"), QStringLiteral("Stray")),
                           QVariantMap{{QStringLiteral("path"), m_f->outside(QStringLiteral("taken.flac"))},
                                       {QStringLiteral("title"), QStringLiteral("Outside")}},
                           trackAt(QStringLiteral("Linked/01.flac"), QStringLiteral("Link in")),
                           trackAt(QStringLiteral("Gone/01.flac"), QStringLiteral("Missing")),
                           trackAt(QStringLiteral("Set CD2/01.flac"), QStringLiteral("Disc two"))});
        lib.createPlaylist(QStringLiteral("Empty"));
        QCOMPARE(lib.playlistIndex(QStringLiteral("Mix")), 0);
    }
    void cleanupTestCase() { m_f.reset(); }

    void naming_data()
    {
        QTest::addColumn<QString>("dir");
        QTest::addColumn<QString>("pl");
        // 64 bits wide, so that 2^31 and 2^32 reach resolveTrack uncut.
        QTest::addColumn<qint64>("i");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message"); // the found track's title when status is 0
        const QString badName = QStringLiteral("name a track with dir+i or pl+i");
        const QString noTrack = QStringLiteral("there is no track at that position");
        const QString noList = QStringLiteral("no playlist by that name");
        const QString notAlbum = QStringLiteral("that is not an album folder name");
        QTest::newRow("album, first track") << "=Album" << "" << qint64(0) << 0 << "One";
        QTest::newRow("album by its full path") << m_f->path("Album") << "" << qint64(1) << 0 << "Two";
        QTest::newRow("one track, position 0") << "=Single" << "" << qint64(0) << 0 << "Only";
        QTest::newRow("one track, position 1") << "=Single" << "" << qint64(1) << 404 << noTrack;
        QTest::newRow("no such album") << "=Nowhere" << "" << qint64(0) << 404 << "that album is not in the library";
        QTest::newRow("negative position") << "=Album" << "" << qint64(-1) << 400 << badName;
        QTest::newRow("neither folder nor playlist") << "" << "" << qint64(0) << 400 << badName;
        // Giving both is refused like giving neither; no side takes precedence.
        QTest::newRow("both folder and playlist") << "=Album" << "Mix" << qint64(0) << 400 << badName;
        // Cut to 32 bits, 2^31 would turn negative and 2^32 would become 0, which would wrongly
        // name the track "One".
        QTest::newRow("2^31 does not wrap") << "=Album" << "" << (qint64(1) << 31) << 400 << "that position is out of range";
        QTest::newRow("2^32 does not wrap to 0") << "=Album" << "" << (qint64(1) << 32) << 400 << "that position is out of range";
        // 2147483647 still fits an int, so it passes the range check and fails on the length of
        // the list: 404, not 400.
        QTest::newRow("2^31 - 1 is only past the end") << "=Album" << "" << qint64(0x7fffffff) << 404 << noTrack;
        // Single is a real album, so a lookup that tidied the path first would find it. The
        // expected 400 shows that the name itself is refused.
        QTest::newRow("dotdot climbing out") << m_f->key("Album/../Single") << "" << qint64(0) << 400 << notAlbum;
        QTest::newRow("dotdot at the end") << m_f->key("Album/..") << "" << qint64(0) << 400 << notAlbum;
        // Joining a QChar keeps the NUL inside the text; a plain C string would end there.
        QTest::newRow("a NUL inside") << m_f->key("Album") + QChar(0) + "x" << "" << qint64(0) << 400 << notAlbum;
        QTest::newRow("an encoded slash") << m_f->key("Album%2F..%2FSingle") << "" << qint64(0) << 400 << notAlbum;
        QTest::newRow("an encoded backslash") << m_f->key("Album%5c") << "" << qint64(0) << 400 << notAlbum;
        // The dots are not a whole path part here, so the name passes the check and the lookup
        // answers 404.
        QTest::newRow("two dots inside a name are fine") << m_f->key("Album..x") << "" << qint64(0) << 404
                                                         << "that album is not in the library";
        QTest::newRow("playlist by its exact name") << "" << "Mix" << qint64(0) << 0 << "Two";
        QTest::newRow("playlist name in other case") << "" << "mix" << qint64(0) << 404 << noList;
        // This playlist exists, yet without entries it gets the same answer as an unknown name,
        // not the one for a bad position.
        QTest::newRow("empty playlist") << "" << "Empty" << qint64(0) << 404 << noList;
        QTest::newRow("no such playlist") << "" << "Nothing" << qint64(0) << 404 << noList;
        // Mix has seven entries, 0 to 6, so 7 is the first position past them.
        QTest::newRow("playlist, past its end") << "" << "Mix" << qint64(7) << 404 << noTrack;
    }
    void naming()
    {
        QFETCH(QString, dir);
        QFETCH(QString, pl);
        QFETCH(qint64, i);
        QFETCH(int, status);
        QFETCH(QString, message);
        const TrackLookup r = media::resolveTrack(&m_f->library(), dirArg(dir), pl, i);
        QCOMPARE(r.status, status);
        if (status == 0) {
            QVERIFY(r.found());
            QCOMPARE(r.track.value("title").toString(), message);
            QVERIFY(r.code.isEmpty());
        } else {
            QVERIFY(!r.found());
            QVERIFY(r.track.isEmpty());
            QCOMPARE(r.message, message);
            // The table uses only 0, 400 and 404, so on this branch whatever is not 400 is a 404.
            QCOMPARE(r.code, QByteArray(status == 400 ? "bad-request" : "not-found"));
        }
        // Holds for found tracks too: the first step fills in the record, and the path comes only
        // from resolveFile.
        QVERIFY(r.file.isEmpty());
    }

    void noLibrary()
    {
        // With a library, the pair of empty names would be a 400. Here it gives 500 like the other
        // pair, so the absent library is answered ahead of the names.
        for (const auto &[dir, pl] : {std::pair{QStringLiteral("x"), QString()}, std::pair{QString(), QString()}}) {
            const TrackLookup r = media::resolveTrack(nullptr, dir, pl, 0);
            QCOMPARE(r.status, 500);
            QCOMPARE(r.code, QByteArray("not-found"));
            QCOMPARE(r.message, QStringLiteral("no library"));
        }
    }

    // Each row must name a track that resolveTrack finds; what differs is the second step. Refused
    // and missing files look the same to the caller, and only the log tells them apart.
    void files_data()
    {
        QTest::addColumn<QString>("dir");
        QTest::addColumn<QString>("pl");
        QTest::addColumn<int>("i");
        QTest::addColumn<QString>("file");    // below the music folder; empty: "that file is gone"
        QTest::addColumn<QString>("warning"); // the start of the line logged, empty for none
        const QString outOfAlbum = QStringLiteral("media: refusing a track that is not inside its album folder:");
        const QString notLibrary = QStringLiteral("media: refusing a playlist entry that is not a track of the library:");
        QTest::newRow("album track") << "=Album" << "" << 0 << "Album/01.flac" << "";
        QTest::newRow("album track linking out of the album") << "=Album" << "" << 2 << "" << outOfAlbum;
        // The link resolves to Album/01.flac, outside the folder Linked. Playlist position 4 names
        // the same link and succeeds, because there the resolved file only has to be a track of
        // the library.
        QTest::newRow("a link to another album's track") << "=Linked" << "" << 0 << "" << outOfAlbum;
        QTest::newRow("a disc folder beside the album's") << "=Set CD1" << "" << 1 << "Set CD2/01.flac" << "";
        // A file that is simply absent is no refusal, so nothing is logged.
        QTest::newRow("missing file") << "=Gone" << "" << 0 << "" << "";
        QTest::newRow("Blu-ray folder") << "=Film" << "" << 0 << "Film/BD" << "";
        QTest::newRow("a folder without the Blu-ray flag") << "=Film" << "" << 1 << "" << "";
        QTest::newRow("playlist: a library track") << "" << "Mix" << 0 << "Album/02.flac" << "";
        // The record Album/03.flac is in the library, but the file it resolves to is not, and the
        // resolved file decides.
        QTest::newRow("playlist: the link out of the music folder") << "" << "Mix" << 1 << "" << notLibrary;
        QTest::newRow("playlist: a file that is no track") << "" << "Mix" << 2 << "" << notLibrary;
        QTest::newRow("playlist: a file outside the music folders") << "" << "Mix" << 3 << "" << notLibrary;
        QTest::newRow("playlist: a link to a library track") << "" << "Mix" << 4 << "Album/01.flac" << "";
        QTest::newRow("playlist: missing file") << "" << "Mix" << 5 << "" << "";
        QTest::newRow("playlist: a disc folder beside the album's") << "" << "Mix" << 6 << "Set CD2/01.flac" << "";
    }
    void files()
    {
        QFETCH(QString, dir);
        QFETCH(QString, pl);
        QFETCH(int, i);
        QFETCH(QString, file);
        QFETCH(QString, warning);
        const QString d = dirArg(dir);
        const TrackLookup named = media::resolveTrack(&m_f->library(), d, pl, i);
        QVERIFY(named.found());
        // Has to exist before resolveFile runs, so that its warnings are caught.
        test::WarningCollector warnings;
        const TrackLookup r = media::resolveFile(&m_f->library(), d, named);
        const QStringList logged = test::collectedWarnings().filter(QStringLiteral("media:"));
        if (file.isEmpty()) {
            QCOMPARE(r.status, 404);
            QCOMPARE(r.code, QByteArray("not-found"));
            QCOMPARE(r.message, QStringLiteral("that file is gone"));
            QVERIFY(r.file.isEmpty());
        } else {
            QCOMPARE(r.status, 0);
            // The expected path is made canonical as well, since the fixture's own folder may be
            // reached through a link.
            QCOMPARE(r.file, QFileInfo(m_f->path(file)).canonicalFilePath());
            QCOMPARE(r.track, named.track);
        }
        if (warning.isEmpty()) {
            QVERIFY2(logged.isEmpty(), qPrintable(logged.join('\n')));
        } else {
            QCOMPARE(logged.size(), 1);
            QVERIFY2(logged.first().startsWith(warning), qPrintable(logged.first()));
        }
    }

    // A refusal passes through untouched; the library's absence is answered before any file.
    void refusalsPassThrough()
    {
        // Single has one track, so position 1 gives a genuine 404 to pass on.
        const TrackLookup refused = media::resolveTrack(&m_f->library(), m_f->key("Single"), QString(), 1);
        const TrackLookup r = media::resolveFile(&m_f->library(), m_f->key("Single"), refused);
        QCOMPARE(r.status, 404);
        QCOMPARE(r.message, refused.message);
        const TrackLookup found = media::resolveTrack(&m_f->library(), m_f->key("Single"), QString(), 0);
        QCOMPARE(media::resolveFile(nullptr, m_f->key("Single"), found).status, 500);
    }

    // -1 stands for absent or unreadable text, and resolveTrack answers a negative position with
    // 400. A sign or a blank makes the text unreadable even when a number follows.
    void positions_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("position");
        QTest::newRow("zero") << "0" << qint64(0);
        QTest::newRow("seven") << "7" << qint64(7);
        QTest::newRow("absent") << "" << qint64(-1);
        QTest::newRow("a sign") << "-1" << qint64(-1);
        QTest::newRow("a plus") << "+1" << qint64(-1);
        QTest::newRow("not a number") << "1x" << qint64(-1);
        QTest::newRow("spaces") << " 1" << qint64(-1);
        // Cut to 32 bits this would be 1, the second track of Album.
        QTest::newRow("2^32 + 1 stays big") << "4294967297" << qint64(4294967297LL);
        // Too many digits give the largest qint64 instead of -1, so the text still counts as a
        // number, only one far past the end of a list.
        QTest::newRow("past 2^63 stays at the top") << "99999999999999999999999" << std::numeric_limits<qint64>::max();
    }
    // The check after the comparison skips 0, which names a real track, and -1, which naming
    // covers.
    void positions()
    {
        QFETCH(QString, text);
        QFETCH(qint64, position);
        QCOMPARE(media::positionFromQuery(text), position);
        // Whatever it reads as, no position text past the list ever names a track.
        if (position > 1)
            QVERIFY(!media::resolveTrack(&m_f->library(), m_f->key("Album"), QString(), position).found());
    }
};

VELMORA_TEST_MAIN(TestTrackResolution)
#include "tst_trackresolution.moc"
