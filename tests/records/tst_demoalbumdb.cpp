// The demonstration album database written from a music folder by scripts/make-demo-albumdb.py:
// every album folder becomes a release of its own with the medium its files are, Ogg and Opus
// albums included, and the program builds its name indexes in it rather than trusting an empty
// text-fold stamp.
#include "audiofixtures.h"
#include "records/matcher.h"
#include "testmain.h"

#include <QtCore/QDir>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>
#include <QtSql/QSqlRecord>
#include <QtTest/QtTest>

using namespace velmora;

namespace {

struct Track
{
    QString file;
    QString title;
    int number = 0;
};

// Two seconds of tone per track through ffmpeg, tagged as the album; `codec` arguments choose the
// container's codec and sample format.
bool makeAlbum(const QString &folder, const QString &album, const QString &artist, const QString &year,
               const QList<Track> &tracks, const QStringList &codec)
{
    if (!QDir().mkpath(folder))
        return false;
    for (const Track &track : tracks) {
        QString error;
        const QStringList args = QStringList{"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                             QStringLiteral("sine=frequency=440:duration=2")}
                                 + codec
                                 + QStringList{"-metadata", "album=" + album, "-metadata", "artist=" + artist,
                                               "-metadata", "date=" + year, "-metadata", "title=" + track.title,
                                               "-metadata", QStringLiteral("track=%1").arg(track.number),
                                               folder + "/" + track.file};
        if (!test::runTool(QStringLiteral("ffmpeg"), args, &error)) {
            qWarning().noquote() << error;
            return false;
        }
    }
    return true;
}

QStringList rowsOf(const QString &path, const QString &sql)
{
    QStringList rows;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("demo-peek"));
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(sql)) {
                while (q.next()) {
                    QStringList cells;
                    for (int i = 0; i < q.record().count(); ++i)
                        cells << q.value(i).toString().replace(QChar(0x1f), QLatin1Char('/'));
                    rows << cells.join(QLatin1Char('|'));
                }
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("demo-peek"));
    return rows;
}

} // namespace

class TestDemoAlbumDb : public QObject
{
    Q_OBJECT

private slots:
    void everyFolderItsReleaseAndItsMedium();
};

void TestDemoAlbumDb::everyFolderItsReleaseAndItsMedium()
{
    QTemporaryDir dir;
    const QString music = dir.filePath(QStringLiteral("music"));
    const QList<Track> two{{"01.flac", "First", 1}, {"02.flac", "Second", 2}};
    QVERIFY(makeAlbum(music + "/Ann - One", "One", "Ann", "2001", two, {"-ar", "44100", "-sample_fmt", "s16"}));
    // The same album, artist and year as a second edition of its own at 24 bits and 96 kHz.
    QVERIFY(makeAlbum(music + "/Ann - One [24-96]", "One", "Ann", "2001", two,
                      {"-ar", "96000", "-sample_fmt", "s32", "-bits_per_raw_sample", "24"}));
    // Tags on the stream, as Ogg and Opus keep them.
    QVERIFY(makeAlbum(music + "/Cleo - Vorbis Days", "Vorbis Days", "Cleo", "2003",
                      {{"01.ogg", "Morning", 1}, {"02.ogg", "Noon", 2}}, {"-c:a", "libvorbis"}));
    QVERIFY(makeAlbum(music + "/Dev - Opus Nights", "Opus Nights", "Dev", "2004",
                      {{"01.opus", "Dusk", 1}, {"02.opus", "Dawn", 2}}, {"-c:a", "libopus"}));
    // Two discs in folders of their own are one release.
    QVERIFY(makeAlbum(music + "/Eve - Pair/CD1", "Pair", "Eve", "2005", {{"01.flac", "Left", 1}},
                      {"-ar", "44100", "-sample_fmt", "s16"}));
    QVERIFY(makeAlbum(music + "/Eve - Pair/CD2", "Pair", "Eve", "2005", {{"01.flac", "Right", 1}},
                      {"-ar", "44100", "-sample_fmt", "s16"}));

    const QString data = dir.filePath(QStringLiteral("data"));
    QProcess script;
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(VELMORA_SOURCE_DIR "/scripts/make-demo-albumdb.py"), music, "--data-dir", data,
                  "--unknown", "0"});
    QVERIFY(script.waitForFinished(120000));
    const QByteArray said = script.readAll();
    QVERIFY2(script.exitStatus() == QProcess::NormalExit && script.exitCode() == 0, said.constData());
    const QString path = data + QStringLiteral("/records/records-de4d0e000000-v1.db");
    QVERIFY2(QFileInfo::exists(path), said.constData());

    QCOMPARE(rowsOf(path, "SELECT r.title, r.artist, r.date, f.name, r.ntracks, t.titles, t.discs FROM release r "
                          "JOIN format f ON f.id = CAST(r.formats AS INTEGER) JOIN tracklist t ON t.id = r.id "
                          "ORDER BY r.title, f.name"),
             (QStringList{"One|Ann|2001|CD|2|First/Second|2", "One|Ann|2001|Digital Media|2|First/Second|2",
                          "Opus Nights|Dev|2004|CD|2|Dusk/Dawn|2", "Pair|Eve|2005|CD|2|Left/Right|1,1",
                          "Vorbis Days|Cleo|2003|CD|2|Morning/Noon|2"}));
    // The two editions of One are releases of one album.
    QCOMPARE(rowsOf(path, "SELECT count(DISTINCT album) FROM release WHERE title = 'One'"), QStringList{"1"});

    // Without a text-fold stamp, the index of non-Latin names is the program's to build.
    const mb::Matcher matcher(path);
    QVERIFY(matcher.isOpen());
    QVERIFY(!matcher.nonLatinIndexCurrent());
}

VELMORA_TEST_MAIN(TestDemoAlbumDb)
#include "tst_demoalbumdb.moc"
