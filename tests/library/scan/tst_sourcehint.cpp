/*
 * Checks how an edition's source is worked out and worded: bit depth, vinyl origin and edition
 * note come from a folder's name and its first audio file, and the badge and facts line are built
 * from such values. The wording tests are plain tables, while the hint tests create real folders
 * and audio files in temporary directories. sourceHintFromTags() looks at the folder afresh on
 * each call, whereas sourceHintFor() keeps its answer until the folder's modification time
 * changes, so the cache test sets that time by hand.
 */
#include "audiofixtures.h"
#include "library/scan/sourcehint.h"
#include "testmain.h"

#include <QtCore/QTemporaryDir>

#include <taglib/fileref.h>
#include <taglib/tpropertymap.h>

#include <sys/time.h>

using namespace velmora::scan;
using velmora::test::makeAudio;
using velmora::test::writeFile;

namespace {

bool setMedia(const QString &path, const char *key, const char *value)
{
    // TagLib takes the file name as bytes on this platform, so the path is converted to the local
    // file name encoding first.
    TagLib::FileRef ref(QFile::encodeName(path).constData());
    if (ref.isNull())
        return false;
    TagLib::PropertyMap props = ref.file()->properties();
    // Replaces all values under the key, so a test that sets COMMENT twice leaves only the second
    // text in the file.
    props.replace(key, TagLib::StringList(TagLib::String(value)));
    ref.file()->setProperties(props);
    return ref.file()->save();
}

// Sets access and modification time to a whole second. A fixed time hides a rewrite from the
// cache, and a time in the past makes any later change to the folder stand out.
bool setFolderTime(const QString &path, qint64 seconds)
{
    struct timeval times[2] = {{time_t(seconds), 0}, {time_t(seconds), 0}};
    return ::utimes(QFile::encodeName(path).constData(), times) == 0;
}

// FLAC encoded from s32 samples is read back as 24 bits, which is the depth that the hint tests
// expect from these files.
const QStringList bits24 = {"-c:a", "flac", "-sample_fmt", "s32"};

} // namespace

class TestSourceHint : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void badge_data();
    void badge();
    void facts_data();
    void facts();
    void hintFromFolder_data();
    void hintFromFolder();
    void vinylFromTags();
    void cachedWhileFolderUnchanged();
    void noFolderListsNothing_data();
    void noFolderListsNothing();
};

// The columns are the badge, the bits per sample with 0 for unknown, the vinyl flag and the
// expected text.
void TestSourceHint::badge_data()
{
    QTest::addColumn<QString>("badge");
    QTest::addColumn<int>("bits");
    QTest::addColumn<bool>("vinyl");
    QTest::addColumn<QString>("text");
    QTest::newRow("sacd") << "SACD" << 0 << false << "SACD";
    // Neither the bits nor the vinyl flag changes a DSD badge; the Blu-ray row shows the same for
    // that medium.
    QTest::newRow("dsd stays") << "DSD128" << 1 << true << "DSD128";
    QTest::newRow("dvd") << "DVD-A" << 24 << false << "DVD-Audio";
    QTest::newRow("blu") << "Blu-ray" << 24 << true << "Blu-ray";
    QTest::newRow("48k 24 bits") << "48kHz" << 24 << false << "Hi-res 24/48";
    // At 88.2 kHz the rate alone makes it hi-res, while 44.1 and 48 kHz need 24 bits for that and
    // then show the bits in the text.
    QTest::newRow("88.2k any bits") << "88.2kHz" << 16 << false << "Hi-res 88.2kHz";
    QTest::newRow("96k") << "96kHz" << 24 << false << "Hi-res 96kHz";
    QTest::newRow("44.1k 24 bits") << "44.1kHz" << 24 << false << "Hi-res 24/44.1";
    QTest::newRow("44.1k 16 bits") << "44.1kHz" << 16 << false << "CD";
    QTest::newRow("44.1k unknown bits") << "44.1kHz" << 0 << false << "CD";
    QTest::newRow("vinyl 96k 24 bits") << "96kHz" << 24 << true << "Vinyl 24/96";
    // Without known bits there is no "24/96" pair to write, so the rate keeps its unit.
    QTest::newRow("vinyl 96k unknown bits") << "96kHz" << 0 << true << "Vinyl 96kHz";
    QTest::newRow("flac is cd even for vinyl") << "FLAC" << 24 << true << "CD";
    QTest::newRow("cd") << "CD" << 0 << false << "CD";
    QTest::newRow("mp3") << "MP3" << 0 << false << "MP3";
    QTest::newRow("vinyl mp3") << "MP3" << 0 << true << "Vinyl MP3";
    // Whatever stands before "kHz" is used as it is, so an "x" passes through into the text.
    QTest::newRow("unreadable rate") << "xkHz" << 24 << false << "Hi-res 24/x";
    QTest::newRow("empty") << "" << 0 << false << "";
}

void TestSourceHint::badge()
{
    QFETCH(QString, badge);
    QFETCH(int, bits);
    QFETCH(bool, vinyl);
    QTEST(editionBadge(badge, bits, vinyl), "text");
}

void TestSourceHint::facts_data()
{
    QTest::addColumn<QVariantMap>("facts");
    QTest::addColumn<QString>("year");
    QTest::addColumn<QString>("line");
    QTest::newRow("badge and year") << QVariantMap{{"badge", "96kHz"}} << "2015" << "Hi-res 96kHz 2015";
    // A missing yearFits counts as fitting, as the row above shows; only an explicit false drops
    // the year.
    QTest::newRow("year does not fit") << QVariantMap{{"badge", "96kHz"}, {"yearFits", false}} << "2015" << "Hi-res 96kHz";
    QTest::newRow("year 0") << QVariantMap{{"badge", "96kHz"}} << "0" << "Hi-res 96kHz";
    QTest::newRow("note") << QVariantMap{{"badge", "CD"}, {"note", "Japan"}} << "1999" << "CD 1999 · Japan";
    // Having the key is enough for medium to replace the badge, so an empty medium leaves the line
    // empty instead of falling back to 96 kHz.
    QTest::newRow("medium wins even empty") << QVariantMap{{"badge", "96kHz"}, {"medium", ""}} << "" << "";
    // The sound is added before the year, and only when a wayKind is present and the sound is
    // surround; the next two rows each take one of these conditions away.
    QTest::newRow("surround with a way kind")
        << QVariantMap{{"medium", "Blu-ray"}, {"wayKind", "bd"}, {"sound", "Surround 5.1 · TrueHD"}} << "2010"
        << "Blu-ray Surround 5.1 · TrueHD 2010";
    QTest::newRow("surround without a way kind")
        << QVariantMap{{"medium", "Blu-ray"}, {"sound", "Surround 5.1"}} << "2010" << "Blu-ray 2010";
    QTest::newRow("stereo sound not added")
        << QVariantMap{{"medium", "DVD-Audio"}, {"wayKind", "dvda"}, {"sound", "Stereo"}} << "" << "DVD-Audio";
}

void TestSourceHint::facts()
{
    QFETCH(QVariantMap, facts);
    QFETCH(QString, year);
    QTEST(editionFacts(facts, year), "line");
}

void TestSourceHint::hintFromFolder_data()
{
    QTest::addColumn<QString>("folder"); // below the test's root, created
    QTest::addColumn<bool>("withAudio");
    QTest::addColumn<int>("bits");
    QTest::addColumn<bool>("vinyl");
    QTest::addColumn<QString>("note");
    QTest::newRow("edition note, technical words out") << "Album (2011 Japan Edition) [FLAC 24-96]" << true << 24 << false
                                                      << "2011 Japan Edition";
    QTest::newRow("year and remaster give no note") << "Album (1999) [Remastered]" << false << 0 << false << "";
    // The name says 24-96 but the expected bits are 0: without an audio file the depth stays
    // unknown, since it is not taken from the name.
    QTest::newRow("vinyl in brackets") << "Album [Vinyl 24-96]" << false << 0 << true << "";
    QTest::newRow("180 gram vinyl") << "Album 180g Vinyl" << false << 0 << true << "";
    QTest::newRow("needle drop") << "Album needle-drop" << false << 0 << true << "";
    // The album folder itself says nothing about vinyl; the hint comes from the folder above it.
    QTest::newRow("parent named LP Rips") << "LP Rips/Album" << false << 0 << true << "";
    // The bare word is not enough outside brackets. It needs a companion such as the "180g" above,
    // or titles like this one would be marked as rips.
    QTest::newRow("vinyl word in a title is no rip") << "Vinyl Days" << false << 0 << false << "";
    // Repeats are found without regard to case and the first spelling stays. Round, square and
    // curly brackets can all hold a note.
    QTest::newRow("two notes, repeats dropped") << "Album (Deluxe Edition) [deluxe edition] {Bonus Tracks}" << false << 0
                                               << false << "Deluxe Edition, Bonus Tracks";
    QTest::newRow("no audio, no bits") << "Plain" << false << 0 << false << "";
    // The name of this row matters: hintFromFolder() compares it to choose 16-bit samples, so
    // after a rename the file would be made with 24 bits and the row would fail.
    QTest::newRow("16-bit file") << "Sixteen" << true << 16 << false << "";
}

void TestSourceHint::hintFromFolder()
{
    QFETCH(QString, folder);
    QFETCH(bool, withAudio);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString path = root.path() + '/' + folder;
    QVERIFY(QDir().mkpath(path));
    if (withAudio)
        QVERIFY(makeAudio(path + "/01.flac", 0.5, 48000, 2, QTest::currentDataTag() == QByteArray("16-bit file")
                                                                  ? QStringList{"-sample_fmt", "s16"}
                                                                  : bits24));
    const SourceHint hint = sourceHintFromTags(path);
    QTEST(hint.bits, "bits");
    QTEST(hint.vinyl, "vinyl");
    QTEST(hint.note, "note");
}

void TestSourceHint::vinylFromTags()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    QVERIFY(makeAudio(root.path() + "/01.flac", 0.5));
    QVERIFY(makeAudio(root.path() + "/02.flac", 0.5));
    // This test uses the uncached function throughout, because changing tags inside a file need
    // not change the folder's time and sourceHintFor() could go on giving the old answer.
    QVERIFY(!sourceHintFromTags(root.path()).vinyl);
    // Only the first file in name order is asked.
    QVERIFY(setMedia(root.path() + "/02.flac", "MEDIA", "Vinyl"));
    QVERIFY(!sourceHintFromTags(root.path()).vinyl);
    QVERIFY(setMedia(root.path() + "/01.flac", "COMMENT", "transferred from a LP-rip in 2004"));
    QVERIFY(sourceHintFromTags(root.path()).vinyl);
    // The word has to stand alone, so "vinylish" does not count. It also overwrites the LP-rip
    // comment, which leaves no vinyl sign in this file.
    QVERIFY(setMedia(root.path() + "/01.flac", "COMMENT", "vinylish"));
    QVERIFY(!sourceHintFromTags(root.path()).vinyl);
    QVERIFY(setMedia(root.path() + "/01.flac", "MEDIA", "12\" Vinyl"));
    QVERIFY(sourceHintFromTags(root.path()).vinyl);
}

void TestSourceHint::cachedWhileFolderUnchanged()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString folder = root.path() + "/Album";
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(makeAudio(folder + "/01.flac", 0.5, 44100, 2, {"-sample_fmt", "s16"}));
    QVERIFY(setFolderTime(folder, 1'500'000'000));
    QCOMPARE(sourceHintFor(folder).bits, 16);
    // Rewriting a file in place leaves the folder's time alone: the cached hint stays.
    QVERIFY(makeAudio(folder + "/01.flac", 0.5, 44100, 2, bits24));
    // Set again in case writing the file touched the folder; the cache must see exactly the time
    // it stored.
    QVERIFY(setFolderTime(folder, 1'500'000'000));
    // Proves that the file really has 24 bits now, so the 16 on the next line can only come from
    // the cache.
    QCOMPARE(sourceHintFromTags(folder).bits, 24);
    QCOMPARE(sourceHintFor(folder).bits, 16);
    // A file added changes the folder's time and the hint is worked out again.
    QVERIFY(writeFile(folder + "/cover.jpg", "jpg"));
    QCOMPARE(sourceHintFor(folder).bits, 24);
}

void TestSourceHint::noFolderListsNothing_data()
{
    QTest::addColumn<QString>("folder");
    QTest::newRow("an empty path") << QString();
    QTest::newRow("a key whose place is unknown") << QStringLiteral("@77/Gone");
}

void TestSourceHint::noFolderListsNothing()
{
    QFETCH(QString, folder);
    // The process's working folder holds a 24-bit file that belongs to no album asked about.
    QTemporaryDir root;
    QVERIFY(root.isValid());
    // An empty path given to QDir means the working folder. If the code listed it, this file would
    // turn the expected 0 into 24.
    QVERIFY(makeAudio(root.path() + "/01.flac", 0.5, 48000, 2, bits24));
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(root.path()));
    // Declared after root and so run before its destructor: the process leaves the temporary
    // folder before that is deleted, even when a failed check returns early.
    const auto back = qScopeGuard([before]() { QDir::setCurrent(before); });
    QCOMPARE(sourceHintFromTags(folder).bits, 0);
    // The cached way in is checked as well, since it takes the folder's time before it has any
    // hint to give.
    QCOMPARE(sourceHintFor(folder).bits, 0);
}

VELMORA_TEST_MAIN(TestSourceHint)
#include "tst_sourcehint.moc"
