/*
 * Checks how audio files become track entries: reading and repairing their tags, choosing a title,
 * measuring lengths, counting pictures and adding up what a folder holds. Most tests make small
 * audio files in a temporary folder, tag them with setTags and read them back through
 * FileTags::read or tracksFromFiles. DSD files are put together from bytes or answered for by
 * fakeDsdReader. That reader is plugged in for the whole process, so cleanup() takes it out after
 * each test. The TagLib file types are registered once, before the first reading.
 */
#include "audiofixtures.h"
#include "dsdfixture.h"
#include "discfixture.h"
#include "library/tags/dsftagfile.h"
#include "common/encodings/codepages.h"
#include "library/scan/filetags.h"
#include "library/scan/folderfiles.h"
#include "picturefixtures.h"
#include "testmain.h"

#include <QtCore/QTemporaryDir>

#include <taglib/fileref.h>
#include <taglib/id3v1tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tpropertymap.h>

using namespace velmora::scan;
using velmora::test::makeAudio;
using velmora::test::writeFile;
using namespace velmora::test;

namespace {

// toStdString gives UTF-8 bytes, and TagLib takes a plain std::string as Latin-1 unless told
// otherwise. Without the second argument "é" would be stored as two characters.
TagLib::String utf8(const QString &s)
{
    return TagLib::String(s.toStdString(), TagLib::String::UTF8);
}

// Sets tags through TagLib's property interface; each key may carry several values.
bool setTags(const QString &path, const QMap<QString, QStringList> &tags)
{
    TagLib::FileRef ref(QFile::encodeName(path).constData());
    if (ref.isNull())
        return false;
    // Starting from the tags already in the file keeps the keys that are not named. albumArtist()
    // counts on this: its second call changes ALBUMARTIST alone and expects ARTIST to be there
    // still.
    TagLib::PropertyMap props = ref.file()->properties();
    for (auto it = tags.cbegin(); it != tags.cend(); ++it) {
        TagLib::StringList values;
        for (const QString &v : it.value())
            values.append(utf8(v));
        props.replace(utf8(it.key()), values);
    }
    ref.file()->setProperties(props);
    return ref.file()->save();
}

// Gives text as it looks when bytes of another code page are taken for Latin-1: "К" is the byte CA
// in Windows-1251 and comes out as "Ê". Calling toLatin1 on the result gives the same bytes back.
// The page must be a known one, as the lookup is used without a check, and a letter missing from
// the page ends the whole run.
QString latin1Of(const QString &text, const char *page)
{
    QByteArray bytes;
    if (!encodeWithCodePage(text, *codePageNamed(QLatin1String(page)), &bytes))
        qFatal("not in page");
    return QString::fromLatin1(bytes);
}

// Answers for .dsf files by name alone and never opens them. A base name ending in 128 gets
// 5644800, twice the 2822400 of the others, so a test picks the rate by naming the file. For other
// files it returns false and leaves both outputs alone.
bool fakeDsdReader(const QString &path, FileTags *tags, qint64 *lengthMs)
{
    if (!path.endsWith(QLatin1String(".dsf")))
        return false;
    tags->sampleRate = QFileInfo(path).completeBaseName().endsWith(QLatin1String("128")) ? 5644800 : 2822400;
    tags->album = QStringLiteral("DSD Album");
    *lengthMs = 61000;
    return true;
}

} // namespace

// QtTest finds initTestCase and cleanup by their names and runs them around the tests. Under
// another name they would run as ordinary tests.
class TestFileTags : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void severalValuesJoined_data();
    void severalValuesJoined();
    void albumArtist();
    void codecAndRate();
    void repairedWithPathHint();
    void hugeTag();
    void unreadableFiles();
    void rawAacNotReadByTagLib();
    void titleFromName_data();
    void titleFromName();
    void folderTracksAndTally();
    void titleTagWhereTheNameSaysNothing_data();
    void titleTagWhereTheNameSaysNothing();
    void dsdLengths();
    void dsdRange();
    void placeholders_data();
    void placeholders();
    void picturesCounted_data();
    void picturesCounted();
};

// Runs once before the first test, as the file types are registered with TagLib for the whole
// process.
void TestFileTags::initTestCase()
{
    velmora::registerTagLibFileTypes();
}

// Runs after each test, also after one that stopped early at a failed check. A reader left plugged
// in would answer for the .dsf files of later tests that expect no rate or length.
void TestFileTags::cleanup()
{
    setFallbackTagReader(nullptr);
}

void TestFileTags::severalValuesJoined_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QStringList>("codec");
    QTest::newRow("flac") << "flac" << QStringList();
    QTest::newRow("mp3 id3v2.4") << "mp3" << QStringList();
    QTest::newRow("ogg vorbis") << "ogg" << QStringList();
    QTest::newRow("m4a") << "m4a" << QStringList();
}

void TestFileTags::severalValuesJoined()
{
    QFETCH(QString, suffix);
    QFETCH(QStringList, codec);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.path() + "/track." + suffix;
    QVERIFY(makeAudio(path, 1, 44100, 2, codec));
    // Artist and genre are stored as two values each, in whatever way the format keeps them. The
    // reader must join them with " / " alike for all four suffixes.
    QVERIFY(setTags(path, {{"ARTIST", {"Ella Fitzgerald", "Louis Armstrong"}},
                           {"GENRE", {"Jazz", "Vocal"}},
                           {"ALBUM", {"Ella and Louis"}},
                           {"TITLE", {"Cheek to Cheek"}}}));
    const FileTags tags = FileTags::read(path);
    QCOMPARE(tags.artist, QStringLiteral("Ella Fitzgerald / Louis Armstrong"));
    // No album artist is set here, so artist falls back to the artist of the track.
    QCOMPARE(tags.trackArtist, tags.artist);
    QCOMPARE(tags.genre, QStringLiteral("Jazz / Vocal"));
    QCOMPARE(tags.album, QStringLiteral("Ella and Louis"));
    QCOMPARE(tags.title, QStringLiteral("Cheek to Cheek"));
    QCOMPARE(tags.sampleRate, 44100);

    // The same file read by way of its folder must show the joined artist too.
    FolderTally tally;
    const QVariantList entries = tracksFromFiles(dir.path(), tally, nullptr);
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.first().toMap().value("artist").toString(), QStringLiteral("Ella Fitzgerald / Louis Armstrong"));
}

void TestFileTags::albumArtist()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.path() + "/a.flac";
    QVERIFY(makeAudio(path, 1));
    // The album artist wins for artist, with the blanks around it cut off, while trackArtist keeps
    // what the ARTIST tag says.
    QVERIFY(setTags(path, {{"ARTIST", {"Orchestra"}}, {"ALBUMARTIST", {"  Conductor "}}}));
    FileTags tags = FileTags::read(path);
    QCOMPARE(tags.artist, QStringLiteral("Conductor"));
    QCOMPARE(tags.trackArtist, QStringLiteral("Orchestra"));
    QCOMPARE(tags.albumArtist, QStringLiteral("Conductor"));

    // A blank album artist counts as none, so artist goes back to "Orchestra", which setTags has
    // left in the file.
    QVERIFY(setTags(path, {{"ALBUMARTIST", {" "}}}));
    tags = FileTags::read(path);
    QCOMPARE(tags.artist, QStringLiteral("Orchestra"));
    QCOMPARE(tags.albumArtist, QString());
}

void TestFileTags::codecAndRate()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Both .m4a files have the same suffix and differ only in the codec inside, so the alac flag
    // cannot be told from the name.
    QVERIFY(makeAudio(dir.path() + "/alac.m4a", 1, 48000, 2, {"-c:a", "alac"}));
    QVERIFY(makeAudio(dir.path() + "/aac.m4a", 1, 48000));
    QVERIFY(makeAudio(dir.path() + "/hires.flac", 1, 96000));
    QVERIFY(makeAudio(dir.path() + "/mono.wav", 1, 22050, 1));
    QVERIFY(FileTags::read(dir.path() + "/alac.m4a").alac);
    QVERIFY(!FileTags::read(dir.path() + "/aac.m4a").alac);
    QVERIFY(!FileTags::read(dir.path() + "/hires.flac").alac);
    QCOMPARE(FileTags::read(dir.path() + "/hires.flac").sampleRate, 96000);
    QCOMPARE(FileTags::read(dir.path() + "/mono.wav").sampleRate, 22050);
    QCOMPARE(audioLengthMs(dir.path() + "/hires.flac"), qint64(1000));
}

void TestFileTags::repairedWithPathHint()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A Russian folder and an old ID3v1 tag in Windows-1251, which TagLib reads as Latin-1.
    QVERIFY(QDir(dir.path()).mkpath("Кино - Группа крови"));
    const QString mp3 = dir.path() + "/Кино - Группа крови/01 Группа крови.mp3";
    QVERIFY(makeAudio(mp3, 1));
    {
        // The block closes the TagLib file before FileTags::read opens the same path.
        TagLib::MPEG::File file(QFile::encodeName(mp3).constData());
        QVERIFY(file.isValid());
        // TagLib asks an ID3v2 tag before an ID3v1 tag, so a newer tag left by the encoder could
        // hide the old one this test is about.
        file.strip(TagLib::MPEG::File::AllTags);
        TagLib::ID3v1::Tag *v1 = file.ID3v1Tag(true);
        // Each letter goes in as one byte, unchanged. "Группа крови" takes 12 bytes that way, well
        // within the 30 that an ID3v1 field can hold.
        v1->setArtist(TagLib::String(latin1Of("Кино", "CP1251").toLatin1().toStdString(), TagLib::String::Latin1));
        v1->setAlbum(TagLib::String(latin1Of("Группа крови", "CP1251").toLatin1().toStdString(), TagLib::String::Latin1));
        QVERIFY(file.save(TagLib::MPEG::File::ID3v1));
    }
    const FileTags tags = FileTags::read(mp3);
    QCOMPARE(tags.album, QStringLiteral("Группа крови"));
    QCOMPARE(tags.artist, QStringLiteral("Кино"));

    // UTF-8 read once as Latin-1 and stored so, in a plain folder.
    const QString flac = dir.path() + "/cafe.flac";
    QVERIFY(makeAudio(flac, 1));
    // The "é" is C3 A9 in UTF-8. Taken as Latin-1 it becomes "Ã©", and that is what the tag really
    // holds. The path gives no hint of a language here, so the text itself has to show the damage.
    QVERIFY(setTags(flac, {{"ALBUM", {QString::fromLatin1(QStringLiteral("Café de Flore").toUtf8())}}}));
    QCOMPARE(FileTags::read(flac).album, QStringLiteral("Café de Flore"));
}

void TestFileTags::hugeTag()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.path() + "/booklet.flac";
    QVERIFY(makeAudio(path, 1));
    // The title has 3'145'728 letters and then 12 more characters, with the accents at the very
    // end. A reading that stops early gives a shorter text. A FLAC metadata block can hold up to
    // 16 MiB, so the format itself does not cut it.
    const QString title = QString(3 * 1024 * 1024, QLatin1Char('a')) + QStringLiteral(" Café Müller");
    QVERIFY(setTags(path, {{"TITLE", {title}}, {"ARTIST", {"Someone"}}}));
    const FileTags tags = FileTags::read(path);
    QCOMPARE(tags.title.size(), title.size());
    QCOMPARE(tags.artist, QStringLiteral("Someone"));
}

void TestFileTags::unreadableFiles()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The suffix says FLAC but the bytes do not. The reading must come back with empty fields and
    // a rate of 0.
    QVERIFY(writeFile(dir.path() + "/noise.flac", QByteArray(4096, '\x5a')));
    // The length is given because the text holds zero bytes, at which a plain C string would end.
    QVERIFY(writeFile(dir.path() + "/one.dsf", QByteArray("DSD \x1c\0\0\0", 8)));
    FileTags tags = FileTags::read(dir.path() + "/noise.flac");
    QCOMPARE(tags.artist, QString());
    QCOMPARE(tags.sampleRate, 0);
    // TagLib 1.13 has no DSF reader: nothing without the plugged-in reader, its answer with it.
    QCOMPARE(FileTags::read(dir.path() + "/one.dsf").sampleRate, 0);
    setFallbackTagReader(fakeDsdReader);
    tags = FileTags::read(dir.path() + "/one.dsf");
    QCOMPARE(tags.sampleRate, 2822400);
    QCOMPARE(tags.album, QStringLiteral("DSD Album"));
    // The length comes from the plugged-in reader as well, not only the tags.
    QCOMPARE(audioLengthMs(dir.path() + "/one.dsf"), qint64(61000));
}

void TestFileTags::rawAacNotReadByTagLib()
{
    // A raw ADTS stream: TagLib 1.13 has no reader for it, so only a plugged-in reader can help.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString aac = dir.path() + "/song.aac";
    // The adts format writes the bare AAC stream, without the MP4 container that the .m4a files
    // have.
    QVERIFY(makeAudio(aac, 1, 44100, 2, {"-c:a", "aac", "-f", "adts"}));
    QCOMPARE(FileTags::read(aac).sampleRate, 0);
    QCOMPARE(audioLengthMs(aac), qint64(0));
    FolderTally tally;
    const QVariantList entries = tracksFromFiles(dir.path(), tally, nullptr);
    // A file that gives no tags and no length is still a track: it gets an entry, its title comes
    // from the file name, and it counts in audioFiles.
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.first().toMap().value("title").toString(), QStringLiteral("song"));
    QCOMPARE(tally.audioFiles, 1);
}

void TestFileTags::titleFromName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("title");
    QTest::newRow("number dash") << "01 - Intro" << "Intro";
    // Cutting the number would leave nothing, so the name stays as it is.
    QTest::newRow("number alone kept") << "01" << "01";
    // Four digits are not taken for a track number, while the two in "99 Luftballons" are cut in a
    // later table.
    QTest::newRow("year kept whole") << "1999 Song" << "1999 Song";
    QTest::newRow("number and parenthesis") << "07) Coda" << "Coda";
    QTest::newRow("number and dot") << "3. Blue" << "Blue";
    QTest::newRow("no number") << "Blue in Green" << "Blue in Green";
    QTest::newRow("line break between words") << "02 - Night\nDrive" << "Night Drive";
    // Each of the two control characters becomes a blank of its own and the blanks are not merged,
    // hence two blanks in the title.
    QTest::newRow("carriage return and line feed") << "Late\r\nShow" << "Late  Show";
    QTest::newRow("tab after the number") << "03\tSlow Dance" << "Slow Dance";
    QTest::newRow("tab inside") << "Slow\tDance" << "Slow Dance";
    QTest::newRow("line break at the end") << "Coda\n" << "Coda";
}

void TestFileTags::titleFromName()
{
    QFETCH(QString, name);
    QTEST(titleFromFileName(name), "title");
}

void TestFileTags::folderTracksAndTally()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString d = dir.path();
    // In plain text order "10" would come before "2". The entries below are expected by number: 1,
    // 2, 3, 4, 10.
    QVERIFY(makeAudio(d + "/10 - Finale.flac", 2));
    // 61.5 seconds must show as 1:01, so the part of a second is dropped and not rounded up.
    QVERIFY(makeAudio(d + "/2 - Second.flac", 61.5));
    QVERIFY(makeAudio(d + "/1 - First.mp3", 1));
    // This file has an audio suffix and no readable sound, so it stays in the list without a time.
    // The cover below is no audio and gets no entry.
    QVERIFY(writeFile(d + "/3 - Broken.ogg", QByteArray("not ogg")));
    QVERIFY(writeFile(d + "/cover.jpg", QByteArray("jpg")));
    QVERIFY(writeFile(d + "/4 - Deep.dsf", QByteArray("DSD ")));
    // The disc part is cut from the album even with its bracket left open. Folded, "Greatest Hits"
    // and "greatest  HITS" become one key with a count of 2. "Unknown" as genre and "Unknown
    // Album" are placeholders and count for nothing.
    QVERIFY(setTags(d + "/1 - First.mp3", {{"ALBUM", {"Greatest Hits (CD 1"}}, {"GENRE", {"Unknown"}}, {"ARTIST", {"Alpha"}}}));
    QVERIFY(setTags(d + "/2 - Second.flac", {{"ALBUM", {"greatest  HITS"}}, {"GENRE", {"Rock"}}, {"ARTIST", {"beta"}}}));
    QVERIFY(setTags(d + "/10 - Finale.flac", {{"ALBUM", {"Unknown Album"}}, {"GENRE", {" rock "}}, {"ARTIST", {"Alpha"}}}));

    FolderTally tally;
    // The counter starts at 5 so that adding to it can be told from setting it. The five audio
    // files, readable or not, each add one and bring it to 10.
    std::atomic<int> beats{5};
    const QVariantList entries = tracksFromFiles(d, tally, &beats);
    QStringList titles, times;
    for (const QVariant &v : entries) {
        titles << v.toMap().value("title").toString();
        times << v.toMap().value("time").toString();
    }
    QCOMPARE(titles, QStringList({"First", "Second", "Broken", "Deep", "Finale"}));
    QCOMPARE(times, QStringList({"0:01", "1:01", "", "", "0:02"}));
    QCOMPARE(entries.at(0).toMap().value("artist").toString(), QStringLiteral("Alpha"));
    // What is not known is left out of the entry rather than stored empty, and dsd is likewise
    // present only on DSD tracks.
    QVERIFY(!entries.at(2).toMap().contains("artist"));
    QVERIFY(entries.at(3).toMap().value("dsd").toBool());
    QVERIFY(!entries.at(0).toMap().contains("dsd"));
    QCOMPARE(entries.at(4).toMap().value("path").toString(), d + "/10 - Finale.flac");
    QCOMPARE(beats.load(), 10);

    QCOMPARE(tally.audioFiles, 5);
    QCOMPARE(tally.filesWithAlbum, 2);
    // The extra parentheses keep the QCOMPARE macro from splitting its arguments at the comma
    // inside the braces.
    QCOMPARE(tally.albumCounts, (QHash<QString, int>{{"greatest hits", 2}}));
    // The shown spelling is that of the first track, without its disc part, while the key is
    // folded.
    QCOMPARE(tally.albumSpellings.value("greatest hits"), QStringLiteral("Greatest Hits"));
    QCOMPARE(tally.genreCounts, (QHash<QString, int>{{"rock", 2}}));
    QCOMPARE(tally.artistKeys, (QSet<QString>{"alpha", "beta"}));

    // With a DSD reader plugged in the DSD file gets its length and tags.
    setFallbackTagReader(fakeDsdReader);
    FolderTally again;
    const QVariantList withDsd = tracksFromFiles(d, again, nullptr);
    // Entry 3 is the .dsf file, and the 61000 ms of the fake reader show as 1:01.
    QCOMPARE(withDsd.at(3).toMap().value("time").toString(), QStringLiteral("1:01"));
    QCOMPARE(again.albumCounts.value("dsd album"), 1);
}

void TestFileTags::titleTagWhereTheNameSaysNothing_data()
{
    QTest::addColumn<QString>("file");
    // The tag is looked at only where the name is a bare position such as "track01", "a1" or "01",
    // or just two letters. In the other rows the file name wins over a different tag.
    QTest::addColumn<QString>("tag"); // the TITLE tag; none when empty
    QTest::addColumn<QString>("title");
    QTest::newRow("track word and number") << "track01.flac" << "Morning Light" << "Morning Light";
    QTest::newRow("track word, blank and number") << "Track 02.ogg" << "Second Wind" << "Second Wind";
    QTest::newRow("French position word") << "Piste 3.flac" << "Chanson" << "Chanson";
    QTest::newRow("a letter and a digit") << "a1.mp3" << "Blue Train" << "Blue Train";
    QTest::newRow("a number alone") << "01.flac" << "Intro" << "Intro";
    QTest::newRow("two letters") << "Xy.m4a" << "Bossa Nova" << "Bossa Nova";
    QTest::newRow("tag title with a line break") << "track04.flac" << "Night\nDrive" << "Night Drive";
    QTest::newRow("a name that speaks keeps it") << "01 - Intro.flac" << "Overture" << "Intro";
    QTest::newRow("a position word without a number is a name") << "Track Record.flac" << "Other" << "Track Record";
    // Once 99 is cut off, "Luftballons" is left and says enough, so the tag "Other" is not used.
    QTest::newRow("a leading number is still cut from a name") << "99 Luftballons.flac" << "Other" << "Luftballons";
    QTest::newRow("no title tag keeps the file name") << "track05.flac" << "" << "track05";
    // Neither source gives a real title here, and then the file name stays, number and all.
    QTest::newRow("a placeholder tag is no title") << "02.flac" << "Track 2" << "02";
    QTest::newRow("a file name with a line break") << "06 - Rain\nSong.flac" << "" << "Rain Song";
}

// Where the file name says nothing, the track takes the title its file is tagged with, from the
// one reading of the file that the look makes anyway.
void TestFileTags::titleTagWhereTheNameSaysNothing()
{
    QFETCH(QString, file);
    QFETCH(QString, tag);
    QFETCH(QString, title);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.path() + '/' + file;
    QVERIFY(makeAudio(path, 1));
    if (!tag.isEmpty())
        QVERIFY(setTags(path, {{"TITLE", {tag}}, {"ARTIST", {"Someone"}}}));

    // Counts the readings for each path, to show that taking the title from the tag does not open
    // the file a second time.
    QHash<QString, int> readings;
    FileRead kept;
    // The function hands out a reference, so the result is kept outside it. The next call
    // overwrites it, so the caller has to be done with one file before it asks for another.
    const FileReads reads = [&](const QString &p) -> const FileRead & {
        ++readings[p];
        kept = readFile(p);
        return kept;
    };
    FolderTally tally;
    // This form takes the list of files and the reading function from the caller. The form used at
    // the end takes the folder and does its own reading.
    const QVariantList entries = tracksFromFiles(filesInNaturalOrder(dir.path()), tally, nullptr, reads);
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.first().toMap().value("title").toString(), title);
    QCOMPARE(readings, (QHash<QString, int>{{path, 1}}));

    // The look's own path to the folder gives the same title.
    FolderTally again;
    QCOMPARE(tracksFromFiles(dir.path(), again, nullptr).first().toMap().value("title").toString(), title);
}

// DSF and DFF tracks (plain and DST-compressed) get their lengths, and DFF its DSD rate.
void TestFileTags::dsdLengths()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString d = dir.path();
    const quint32 rate = 2822400;
    // 2.5 s of two channels: a byte holds eight samples of one channel.
    const quint64 samples = quint64(rate) * 5 / 2;
    // 2'822'400 samples a second for 2.5 s are 7'056'000 samples, and at eight to a byte that
    // makes 882'000 bytes for each channel.
    const QByteArray channel(int(samples / 8), char(0x69));
    const QByteArray blocks = dsfBlocks(channel, channel, 4096);
    const QByteArray dsf = dsfHeader() + dsfFmt(2, rate, 1, samples, 4096) + dsfChunk("data", blocks);
    // The DSF header holds the size of the whole file in eight bytes at offset 12, low byte first.
    // It is known only once all the parts are joined, so it is written in afterwards.
    QByteArray withSize = dsf;
    withSize.replace(12, 8, littleEndian(quint64(dsf.size()), 8));
    QVERIFY(writeFile(d + "/01 - Plain.dsf", withSize));

    // DFF stores the channels in turn, one byte each, where DSF has blocks of 4096 bytes for each
    // channel.
    QByteArray interleaved;
    for (int i = 0; i < channel.size(); ++i)
        interleaved += channel.mid(i, 1) + channel.mid(i, 1);
    // A plain DFF file has no count of samples, so the length follows from the size of the sound:
    // 1'764'000 bytes over two channels are 7'056'000 samples each, or 2.5 s. Its numbers are
    // stored high byte first.
    QVERIFY(writeFile(d + "/02 - Plain.dff",
                      dffForm(dffChunk("FVER", bigEndian(0x01050000, 4)) + dffProp(dffFs(rate) + dffChnl(2) + dffCmpr("DSD "))
                              + dffChunk("DSD ", interleaved))));
    // 225 DST frames at 75 a second: 3 s, whatever the frames hold.
    QVERIFY(writeFile(d + "/03 - Packed.dff",
                      dffForm(dffChunk("FVER", bigEndian(0x01050000, 4)) + dffProp(dffFs(rate * 2) + dffChnl(2) + dffCmpr("DST "))
                              + dffChunk("DST ", dffChunk("FRTE", bigEndian(225, 4) + bigEndian(75, 2))
                                                     + dffChunk("DSTF", QByteArray(100, '\x5a'))))));

    QCOMPARE(audioLengthMs(d + "/01 - Plain.dsf"), qint64(2500));
    QCOMPARE(audioLengthMs(d + "/02 - Plain.dff"), qint64(2500));
    QCOMPARE(audioLengthMs(d + "/03 - Packed.dff"), qint64(3000));
    QCOMPARE(FileTags::read(d + "/02 - Plain.dff").sampleRate, int(rate));
    QCOMPARE(FileTags::read(d + "/03 - Packed.dff").sampleRate, int(rate * 2));

    FolderTally tally;
    QStringList times;
    for (const QVariant &v : tracksFromFiles(d, tally, nullptr))
        times << v.toMap().value("time").toString();
    // 2500 ms show as 0:02, since the half second is dropped here too.
    QCOMPARE(times, (QStringList{"0:02", "0:02", "0:03"}));
    // The packed file has twice the rate of the plain ones, so the label covers the range from 64
    // to 128.
    QCOMPARE(dsdRateRange(tracksFromFiles(d, tally, nullptr), d, "DSD64"), QStringLiteral("DSD64\u2013128"));

    // A DFF file cut inside its header, or one without a rate, has no length and no rate.
    QVERIFY(writeFile(d + "/04 - Cut.dff", dffForm(dffProp(dffFs(rate))).left(20)));
    // Here there is sound but no rate to divide by, and the rate must come out as 0 instead of a
    // guess.
    QVERIFY(writeFile(d + "/05 - No rate.dff", dffForm(dffProp(dffChnl(2)) + dffChunk("DSD ", interleaved.left(64)))));
    QCOMPARE(audioLengthMs(d + "/04 - Cut.dff"), qint64(0));
    QCOMPARE(FileTags::read(d + "/05 - No rate.dff").sampleRate, 0);
}

void TestFileTags::dsdRange()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The four bytes hold no rate. It comes from fakeDsdReader, which goes by the file names.
    for (const char *f : {"a64.dsf", "b128.dsf", "c64.dsf"})
        QVERIFY(writeFile(dir.path() + '/' + f, QByteArray("DSD ")));
    setFallbackTagReader(fakeDsdReader);
    // Builds an entry like those of tracksFromFiles, where the dsd key is missing when the track
    // is not DSD.
    const auto entry = [](const QString &path, bool dsd) {
        QVariantMap e{{"path", path}};
        if (dsd)
            e.insert("dsd", true);
        return QVariant(e);
    };
    // A path without a folder is looked up in the folder given as second argument, and a full path
    // is taken as it is.
    QCOMPARE(dsdRateRange({entry("a64.dsf", true), entry(dir.path() + "/b128.dsf", true)}, dir.path(), "DSD64"),
             QStringLiteral("DSD64\u2013128"));
    // Two files with the same rate make no range, so the label stays plain.
    QCOMPARE(dsdRateRange({entry("a64.dsf", true), entry("c64.dsf", true)}, dir.path(), "DSD64"), QStringLiteral("DSD64"));
    // Entries without the dsd mark leave the given label alone, whatever their files are.
    QCOMPARE(dsdRateRange({entry("a64.dsf", false), entry("b128.dsf", false)}, dir.path(), "FLAC"), QStringLiteral("FLAC"));
    // An entry marked as DSD but without a path yields no rate, and the label is then returned
    // unchanged.
    QCOMPARE(dsdRateRange({entry("", true)}, dir.path(), "x"), QStringLiteral("x"));
}

void TestFileTags::placeholders_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("placeholder");
    QTest::newRow("Unknown Artist") << "Unknown Artist" << true;
    // The date in brackets after the words does not make it a real title.
    QTest::newRow("unknown album with date") << "unknown album (2/14/2009 3:04:05 PM)" << true;
    QTest::newRow("unknown in angle brackets") << "<unknown>" << true;
    QTest::newRow("untitled in square brackets") << "[Untitled]" << true;
    QTest::newRow("nested brackets") << "(< Unknown >)" << true;
    QTest::newRow("Track 5") << "Track 5" << true;
    QTest::newRow("Audio Track 14") << "Audio Track 14" << true;
    QTest::newRow("audiotrack run together") << "AudioTrack 03" << true;
    QTest::newRow("Track 03 (2)") << "Track 03 (2)" << true;
    QTest::newRow("Track No. 7") << "Track No. 7" << true;
    QTest::newRow("greek track word after fold") << "Κομμάτι 5" << true;
    QTest::newRow("german unknown artist with umlaut") << "Unbekannter Künstler" << true;
    QTest::newRow("russian unknown artist") << "Неизвестный исполнитель" << true;
    QTest::newRow("spanish junk accented") << "Ningún Álbum" << true;
    // A number with a leading zero is taken for a track position, while a plain "10" further down
    // may be a real title and is kept.
    QTest::newRow("05") << "05" << true;
    QTest::newRow("empty") << "" << true;
    QTest::newRow("blank") << "   " << true;
    QTest::newRow("empty angle brackets") << "<>" << true;
    QTest::newRow("control characters") << QString("\x01\x02\x03") << true;
    QTest::newRow("question marks") << "??????" << true;
    QTest::newRow("format word") << "FLAC" << true;
    // The word "Unknown" alone does not condemn a tag: here an ordinary word follows it. In the
    // same way "Track Record" has a track word but no number.
    QTest::newRow("Unknown Pleasures") << "Unknown Pleasures" << false;
    QTest::newRow("Track Record") << "Track Record" << false;
    QTest::newRow("10") << "10" << false;
    QTest::newRow("Titelsong") << "Titelsong" << false;
    QTest::newRow("a real name") << "Miles Davis" << false;
}

void TestFileTags::placeholders()
{
    QFETCH(QString, text);
    QTEST(isPlaceholderTag(text), "placeholder");
    // Asked again, as the next file of a folder asks: the answer kept for it is the same.
    QTEST(isPlaceholderTag(text), "placeholder");
}

// The reading of a file says how many pictures its tags hold, so that no one opens it again to
// ask; a file TagLib cannot open says it does not know.
void TestFileTags::picturesCounted_data()
{
    QTest::addColumn<QString>("name");
    // The count is 0 for a file that was opened and holds no picture, and -1 for one that could
    // not be opened.
    QTest::addColumn<int>("pictures");
    QTest::newRow("flac without") << "plain.flac" << 0;
    QTest::newRow("flac with a front") << "front.flac" << 1;
    QTest::newRow("flac with a front and a back") << "two.flac" << 2;
    // The count tells what the tags hold, not what is fit to show, so even a picture of 20 by 20
    // counts.
    QTest::newRow("flac with a picture too small for a sleeve") << "tiny.flac" << 1;
    QTest::newRow("mp3 with an APIC frame") << "front.mp3" << 1;
    QTest::newRow("mp3 without") << "plain.mp3" << 0;
    QTest::newRow("not audio at all") << "text.flac" << -1;
}

void TestFileTags::picturesCounted()
{
    QFETCH(QString, name);
    QFETCH(int, pictures);
    QTemporaryDir dir;
    const QString file = dir.filePath(name);
    const QByteArray front = velmora::test::pictureBytes(200, 200, "JPG", Qt::blue);
    // text.flac is kept out of this branch despite its suffix, so that the last branch fills it
    // with words instead of sound.
    if (name.endsWith(".flac") && name != "text.flac") {
        QVERIFY(velmora::test::makeTaggedFlac(file, "Album", "Band", "Song"));
        if (name != "plain.flac")
            QVERIFY(velmora::test::embedFlacFront(file, name == "tiny.flac" ? velmora::test::pictureBytes(20, 20, "PNG") : front));
        // Picture type 4 is the back cover in the FLAC format. It comes on top of the front
        // embedded above, which makes two.
        if (name == "two.flac")
            QVERIFY(velmora::test::addFlacPicture(file, 4, velmora::test::pictureBytes(200, 200, "PNG")));
    } else if (name.endsWith(".mp3")) {
        QStringList args{"-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=0.3"};
        // The picture goes in as a second input, copied unchanged and marked as attached, which
        // makes ffmpeg store it as an APIC frame. Once one stream is mapped by hand the sound must
        // be mapped too, or it would be left out.
        if (name == "front.mp3") {
            QVERIFY(velmora::test::writeFile(dir.filePath("front.jpg"), front));
            args << "-i" << dir.filePath("front.jpg") << "-map" << "0:a" << "-map" << "1:v" << "-c:v" << "copy"
                 << "-disposition:v" << "attached_pic";
        }
        args << "-c:a" << "libmp3lame" << "-id3v2_version" << "3" << "-metadata" << "title=Song" << file;
        QString error;
        QVERIFY2(velmora::test::runTool("ffmpeg", args, &error), qPrintable(error));
    } else {
        QVERIFY(velmora::test::writeFile(file, QByteArray("no music here, only words\n").repeated(40)));
    }
    const FileRead read = readFile(file);
    QCOMPARE(read.pictures, pictures);
    // The title is checked only where the file could be opened, since the file of words has no
    // tags to compare.
    if (pictures >= 0)
        QCOMPARE(read.tags.title, QStringLiteral("Song")); // the same opening read the tags
}

VELMORA_TEST_MAIN(TestFileTags)
#include "tst_filetags.moc"
