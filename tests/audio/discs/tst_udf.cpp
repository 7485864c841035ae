/*
 * Builds UDF disc images in temporary folders, damages or varies them, and checks what the bluray
 * functions make of them. Each test describes a tree of UdfNode values, has writeUdfImage lay it
 * out as an image, then runs readUdf on that image and compares paths, sizes, extents and error
 * text. The extents found that way feed readImageFile and ffmpegUrl, whose bytes must match the
 * generated pattern. Tests share no image: each makes its own QTemporaryDir, which is removed with
 * its contents when the test returns.
 */
#include "audio/discs/bluray.h"
#include "audiofixtures.h"
#include "discfixture.h"
#include "testmain.h"
#include "udfwriter.h"

#include <QtCore/QTemporaryDir>

extern "C" {
#include <libavformat/avio.h>
}

using namespace velmora::test;

// QTest::addColumn and QFETCH carry values as QVariant, so both types need a metatype. The macro
// has to stand at global scope, outside the namespace below.
Q_DECLARE_METATYPE(velmora::test::UdfNode)
Q_DECLARE_METATYPE(velmora::test::UdfImageOptions)

namespace {

// Byte i is (i * 7 + seed) mod 256, so seed 3 gives 3, 10, 17 and so on. Two files of different
// seeds differ at every position, so reading one file's bytes for another's cannot pass.
QByteArray pattern(int size, int seed)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 7 + seed) & 0xFF);
    return b;
}

UdfNode blurayTree()
{
    UdfNode stream = udfFile(QStringLiteral("00001.m2ts"), pattern(10000, 3));
    // The two lengths add up to the 10000 bytes of data: 6144 is three blocks of 2048, and 3856 is
    // the rest. Two extents make the tests go through the joined form of the URL.
    stream.extents = {6144, 3856};
    UdfNode index = udfFile(QStringLiteral("index.bdmv"), "INDX0200");
    // Gives the tree one file without extents, beside the ones that have them.
    index.embedded = true;
    return udfDir({}, {udfDir(QStringLiteral("BDMV"),
                              {index,
                               udfDir(QStringLiteral("PLAYLIST"), {udfFile(QStringLiteral("00000.mpls"), pattern(300, 1))}),
                               udfDir(QStringLiteral("CLIPINF"), {udfFile(QStringLiteral("00001.clpi"), pattern(200, 2))}),
                               udfDir(QStringLiteral("STREAM"), {stream})}),
                       udfDir(QStringLiteral("CERTIFICATE"), {udfFile(QStringLiteral("id.bdmv"), "x")})});
}

// Keeps the order of the list, so comparing the result checks the listing order as well as the
// names.
QStringList paths(const QList<bluray::UdfFile> &files)
{
    QStringList out;
    for (const auto &f : files)
        out.append(f.path);
    return out;
}

// The pointer goes into the caller's list and holds only while that list lives unchanged. Null
// when no path matches exactly, case included.
const bluray::UdfFile *find(const QList<bluray::UdfFile> &files, const QString &path)
{
    for (const auto &f : files) {
        if (f.path == path)
            return &f;
    }
    return nullptr;
}

// What FFmpeg reads through a byte-range input URL.
QByteArray readThroughFfmpeg(const QString &url)
{
    AVIOContext *io = nullptr;
    // A URL that FFmpeg refuses gives an empty array, which then fails the comparison with the
    // expected bytes.
    if (avio_open(&io, url.toUtf8().constData(), AVIO_FLAG_READ) < 0)
        return {};
    QByteArray out;
    char buf[4096];
    int n;
    // avio_read returns a negative code at the end or on an error and may return fewer bytes than
    // asked, so only the n bytes delivered are appended.
    while ((n = avio_read(io, reinterpret_cast<unsigned char *>(buf), sizeof buf)) > 0)
        out.append(buf, n);
    avio_closep(&io);
    return out;
}

// In tree order, not sorted: PLAYLIST stands before CLIPINF. CERTIFICATE/id.bdmv is in the tree
// but not here, because only what lies under BDMV is listed.
const QStringList kBlurayPaths{"/BDMV/index.bdmv", "/BDMV/PLAYLIST/00000.mpls", "/BDMV/CLIPINF/00001.clpi",
                               "/BDMV/STREAM/00001.m2ts"};

} // namespace

class TestUdf : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs the private slots as tests, and takes the rows of a test from the slot of the
    // same name ending in _data.
    void sameTreeEveryWay_data();
    void sameTreeEveryWay();
    void volumeFaults_data();
    void volumeFaults();
    void names();
    void depthAndFileLimits();
    void directoryLoopsAreBounded();
    void fileBytesAndUrls();
    void blurayImageSize();
};

void TestUdf::sameTreeEveryWay_data()
{
    QTest::addColumn<UdfImageOptions>("options");
    // Each row stores a copy of o as it stands, so settings carry over to the next row until o is
    // reset.
    UdfImageOptions o;
    QTest::newRow("plain, short allocation") << o;
    o.allocationKind = 1;
    o.extendedEntries = true;
    QTest::newRow("plain, long allocation, extended entries") << o;
    o = {};
    o.metadataPartition = true;
    QTest::newRow("metadata partition") << o;
    o.allocationKind = 1;
    o.extendedEntries = true;
    QTest::newRow("metadata partition, long allocation, extended entries") << o;
    // "*UDF Metadata Partiti" is 21 characters; only the last two of the usual 23 are changed, and
    // the partition must still be recognised.
    o.metadataMapId = "*UDF Metadata PartitiXX";
    QTest::newRow("metadata map identifier matching in its first 21 bytes") << o;
    o = {};
    o.earlierPartition = true;
    QTest::newRow("a later partition descriptor replaces an earlier one") << o;
}

void TestUdf::sameTreeEveryWay()
{
    QFETCH(UdfImageOptions, options);
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("disc.iso"));
    QVERIFY(writeUdfImage(image, blurayTree(), options));
    QString error;
    const auto files = bluray::readUdf(image, &error);
    QCOMPARE(error, QString());
    // A failed QCOMPARE leaves the function, so the lookups below dereference their pointers only
    // once the paths are known to be there.
    QCOMPARE(paths(files), kBlurayPaths);

    const auto *index = find(files, QStringLiteral("/BDMV/index.bdmv"));
    QCOMPARE(index->size, qint64(8));
    // Embedded data has a size but no byte range to list.
    QVERIFY(index->extents.isEmpty());
    const auto *mpls = find(files, QStringLiteral("/BDMV/PLAYLIST/00000.mpls"));
    QCOMPARE(bluray::readImageFile(image, *mpls), pattern(300, 1));
    const auto *clip = find(files, QStringLiteral("/BDMV/STREAM/00001.m2ts"));
    QCOMPARE(clip->size, qint64(10000));
    QCOMPARE(clip->extents.size(), 2);
    QCOMPARE(bluray::readImageFile(image, *clip), pattern(10000, 3));
    const QString url = bluray::ffmpegUrl(image, *clip);
    // Two extents need two subfile ranges, joined by concat; a single extent would give a plain
    // subfile URL.
    QVERIFY2(url.startsWith(QLatin1String("concat:subfile,,start,")), qPrintable(url));
    QCOMPARE(readThroughFfmpeg(url), pattern(10000, 3));
}

void TestUdf::volumeFaults_data()
{
    QTest::addColumn<UdfNode>("tree");
    QTest::addColumn<UdfImageOptions>("options");
    QTest::addColumn<QString>("error");
    UdfImageOptions o;
    o.anchorAtEnd = true;
    QTest::newRow("anchor only at the last block") << blurayTree() << o << "no UDF anchor, not a Blu-ray image";
    o = {};
    o.partitionLength = 0;
    QTest::newRow("partition of length 0") << blurayTree() << o << "the image has no UDF partition";
    o = {};
    o.metadataPartition = true;
    o.brokenMetadataEntry = true;
    QTest::newRow("metadata file missing") << blurayTree() << o << "the UDF metadata file could not be read";
    // The metadata entry is still broken from the row above. With a type 1 map the reader does not
    // look for that file, so the failure shows up later, at the file set.
    o.metadataMapType = 1;
    QTest::newRow("type 1 map never names a metadata file")
        << blurayTree() << o << "the UDF file set could not be found";
    o = {};
    o.brokenFileSet = true;
    QTest::newRow("file set tag wrong") << blurayTree() << o << "the UDF file set could not be found";
    QTest::newRow("empty volume") << udfDir({}, {}) << UdfImageOptions{} << "the image's UDF volume lists no files";
    // BDMV exists here, but as a plain file, and the only folder has another name; neither counts
    // as Blu-ray content.
    QTest::newRow("nothing under BDMV")
        << udfDir({}, {udfDir(QStringLiteral("AVCHD"), {udfFile(QStringLiteral("a"), "a")}), udfFile(QStringLiteral("BDMV"), "x")})
        << UdfImageOptions{} << "a UDF image with no BDMV in it";
}

void TestUdf::volumeFaults()
{
    QFETCH(UdfNode, tree);
    QFETCH(UdfImageOptions, options);
    QFETCH(QString, error);
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("disc.iso"));
    QVERIFY(writeUdfImage(image, tree, options));
    QString text;
    const auto files = bluray::readUdf(image, &text);
    QCOMPARE(text, error);
    // Every row expects an error, so this demands an empty list: a failure must not come with a
    // partial listing.
    QCOMPARE(files.isEmpty(), !error.isEmpty());
}

void TestUdf::names()
{
    // Ω is U+03A9 and does not fit in eight bits, while é in the other name is U+00E9 and does, so
    // both widths of stored name are read.
    UdfNode wide = udfFile(QStringLiteral("Ωmega"), "w");
    wide.utf16 = true;
    wide.oddByte = true;
    UdfNode latin = udfFile(QStringLiteral("caf\u00e9"), "l");
    // The lower-case folder must be accepted as BDMV, and its spelling kept in the listed paths.
    const UdfNode tree = udfDir({}, {udfDir(QStringLiteral("bdmv"), {wide, latin})});
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("disc.iso"));
    QVERIFY(writeUdfImage(image, tree));
    QCOMPARE(paths(bluray::readUdf(image)), (QStringList{QStringLiteral("/bdmv/Ωmega"), QStringLiteral("/bdmv/caf\u00e9")}));

    // An image cut short anywhere lists what it still holds, or says why not; never more.
    QFile file(image);
    const qint64 full = file.size();
    // The cuts run from an empty file, through one inside block 256 (256 * 2048 + 100), to the
    // loss of the last block and of a single byte.
    for (qint64 cut : {qint64(0), qint64(256 * 2048 + 100), qint64(258 * 2048), qint64(300 * 2048 + 5000),
                       full - 2048, full - 1}) {
        const QString cutImage = dir.filePath(QStringLiteral("cut.iso"));
        // QFile::copy does not overwrite, so the copy from the previous round has to go first.
        QFile::remove(cutImage);
        QVERIFY(QFile::copy(image, cutImage));
        QVERIFY(QFile(cutImage).resize(cut));
        QString error;
        const auto files = bluray::readUdf(cutImage, &error);
        QVERIFY2(files.size() <= 2, qPrintable(QString::number(cut)));
        // Either files or an error, never both and never neither.
        QCOMPARE(files.isEmpty(), !error.isEmpty());
    }
    QString error;
    QVERIFY(bluray::readUdf(dir.filePath(QStringLiteral("missing.iso")), &error).isEmpty());
    QCOMPARE(error, QStringLiteral("the image could not be opened"));
}

void TestUdf::depthAndFileLimits()
{
    // Nine levels of folders under the root, each with one file.
    UdfNode deepest = udfDir(QStringLiteral("d9"), {udfFile(QStringLiteral("f9"), "9")});
    // Built from the inside out. Each folder lists its file before its subfolder, so the deepest
    // file reached comes last.
    for (int level = 8; level >= 2; --level)
        deepest = udfDir(QStringLiteral("d%1").arg(level), {udfFile(QStringLiteral("f%1").arg(level), "x"), deepest});
    const UdfNode tree = udfDir({}, {udfDir(QStringLiteral("BDMV"), {udfFile(QStringLiteral("f1"), "1"), deepest})});
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("deep.iso"));
    QVERIFY(writeUdfImage(image, tree));
    const QStringList listed = paths(bluray::readUdf(image));
    // f1 to f8 are listed; f9 would be the tenth name in its path and is left out without failing
    // the rest.
    QCOMPARE(listed.size(), 8);
    QCOMPARE(listed.last(), QStringLiteral("/BDMV/d2/d3/d4/d5/d6/d7/d8/f8")); // nine names

    UdfNode many = udfFile(QStringLiteral("c"), "c");
    many.copies = 20005;
    const QString wide = dir.filePath(QStringLiteral("wide.iso"));
    QVERIFY(writeUdfImage(wide, udfDir({}, {udfDir(QStringLiteral("BDMV"), {many})})));
    const auto files = bluray::readUdf(wide);
    // The list stops at 20000 of the 20005 copies: the first ones are kept and the last five
    // dropped.
    QCOMPARE(files.size(), 20000);
    QCOMPARE(files.last().path, QStringLiteral("/BDMV/c.19999"));
}

void TestUdf::directoryLoopsAreBounded()
{
    // Folders that name themselves many times over, down to the depth limit: read naively that is
    // 30^8 folder readings; each folder is read once.
    UdfNode inner = udfDir(QStringLiteral("inner"), {udfFile(QStringLiteral("song"), "s")});
    inner.selfLinks = 30;
    UdfNode outer = udfDir(QStringLiteral("BDMV"), {udfFile(QStringLiteral("index.bdmv"), "i"), inner});
    outer.selfLinks = 30;
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("loop.iso"));
    QVERIFY(writeUdfImage(image, udfDir({}, {outer})));
    // Each file appears once, under its shortest path, though the self links offer many longer
    // ones.
    QCOMPARE(paths(bluray::readUdf(image)),
             (QStringList{QStringLiteral("/BDMV/index.bdmv"), QStringLiteral("/BDMV/inner/song")}));

    // The same without any file in the loop: nothing caps the readings but the folders read.
    UdfNode hollow = udfDir(QStringLiteral("hollow"), {});
    hollow.selfLinks = 30;
    const QString hollowImage = dir.filePath(QStringLiteral("hollow.iso"));
    QVERIFY(writeUdfImage(hollowImage,
                          udfDir({}, {udfDir(QStringLiteral("BDMV"), {udfFile(QStringLiteral("index.bdmv"), "i"), hollow})})));
    QCOMPARE(paths(bluray::readUdf(hollowImage)), QStringList{QStringLiteral("/BDMV/index.bdmv")});
}

void TestUdf::fileBytesAndUrls()
{
    // The third argument is the recorded size, set apart from the data length so that size and
    // extents disagree.
    UdfNode longLast = udfFile(QStringLiteral("longlast"), pattern(3000, 4), 2500);
    longLast.extents = {2048, 952};
    UdfNode shortExtents = udfFile(QStringLiteral("short"), pattern(2048, 5), 5000);
    shortExtents.extents = {2048};
    UdfNode empty = udfFile(QStringLiteral("empty"), {}, 0);
    empty.extents = {2048};
    UdfNode otherType = udfFile(QStringLiteral("othertype"), pattern(100, 6));
    otherType.extentType = 1;
    UdfNode big = udfFile(QStringLiteral("big"), pattern(64, 7), 16777216 + 4096);
    // Fills the data up to the recorded size, 4096 bytes over the 16777216 that readImageFile
    // returns at most.
    big.data += QByteArray(16777216 - 64 + 4096, 'z');
    UdfNode one = udfFile(QStringLiteral("one"), pattern(700, 8));
    const UdfNode tree = udfDir({}, {udfDir(QStringLiteral("BDMV"), {longLast, shortExtents, empty, otherType, big, one})});
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("files.iso"));
    QVERIFY(writeUdfImage(image, tree));
    const auto files = bluray::readUdf(image);
    QCOMPARE(files.size(), 6);

    const auto *f = find(files, QStringLiteral("/BDMV/longlast"));
    const QString url = bluray::ffmpegUrl(image, *f);
    // The recorded size of 2500 ends the file 2500 - 2048 = 452 bytes into the second extent, not
    // at its full 952. Offsets count bytes from the start of the image.
    QVERIFY(url.endsWith(QStringLiteral("end,%1,,:%2").arg(f->extents[1].offset + 452).arg(image)));
    QCOMPARE(readThroughFfmpeg(url), pattern(2500, 4));
    QCOMPARE(bluray::readImageFile(image, *f), pattern(2500, 4));

    f = find(files, QStringLiteral("/BDMV/short"));
    // The size claims 5000 bytes but the extents hold 2048, so the range ends with the extent
    // rather than running into whatever follows it.
    QCOMPARE(bluray::ffmpegUrl(image, *f),
             QStringLiteral("subfile,,start,%1,end,%2,,:%3").arg(f->extents[0].offset).arg(f->extents[0].offset + 2048).arg(image));
    QCOMPARE(bluray::readImageFile(image, *f), pattern(2048, 5));

    QCOMPARE(bluray::ffmpegUrl(image, *find(files, QStringLiteral("/BDMV/empty"))), QString());
    f = find(files, QStringLiteral("/BDMV/othertype"));
    // The file is still listed, but an extent of this type gives no bytes to read, hence no URL
    // and no data.
    QVERIFY(f->extents.isEmpty());
    QCOMPARE(bluray::ffmpegUrl(image, *f), QString());
    QCOMPARE(bluray::readImageFile(image, *f), QByteArray());

    f = find(files, QStringLiteral("/BDMV/big"));
    const QByteArray bigBytes = bluray::readImageFile(image, *f);
    QCOMPARE(bigBytes.size(), 16777216);
    QCOMPARE(bigBytes.left(64), pattern(64, 7));

    f = find(files, QStringLiteral("/BDMV/one"));
    QVERIFY(bluray::ffmpegUrl(image, *f).startsWith(QLatin1String("subfile,")));
    QCOMPARE(readThroughFfmpeg(bluray::ffmpegUrl(image, *f)), pattern(700, 8));
    QCOMPARE(bluray::ffmpegUrl(dir.filePath(QStringLiteral("a|b.iso")), *f), QString());

    // Ranges are offset and length, while subfile wants start and end: 100 and 600 become 100 to
    // 700.
    QCOMPARE(bluray::byteRangeUrl(QStringLiteral("/m/disc.iso"), {{100, 600}, {800, 50}}),
             QStringLiteral("concat:subfile,,start,100,end,700,,:/m/disc.iso|subfile,,start,800,end,850,,:/m/disc.iso"));
    QCOMPARE(bluray::byteRangeUrl(QStringLiteral("/m/a|b.iso"), {{100, 600}}),
             QStringLiteral("subfile,,start,100,end,700,,:/m/a|b.iso"));
    // The concat protocol separates its parts with '|', so a path containing one cannot be joined.
    // The single range above needs no concat and passes.
    QCOMPARE(bluray::byteRangeUrl(QStringLiteral("/m/a|b.iso"), {{100, 600}, {800, 50}}), QString());
}

void TestUdf::blurayImageSize()
{
    QTemporaryDir dir;
    const QString small = dir.filePath(QStringLiteral("small.iso"));
    UdfImageOptions o;
    // One byte under 64 MiB (67108864). The image still reads as UDF, so size alone is what
    // isBlurayImage turns down here.
    o.imageBytes = 67108863;
    QVERIFY(writeUdfImage(small, blurayTree(), o));
    QVERIFY(!bluray::readUdf(small).isEmpty());
    QVERIFY(!bluray::isBlurayImage(small));
    const QString large = dir.filePath(QStringLiteral("large.iso"));
    o.imageBytes = 67108864;
    QVERIFY(writeUdfImage(large, blurayTree(), o));
    QVERIFY(bluray::isBlurayImage(large));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("zeros.iso")), QByteArray()));
    // Large enough but without any UDF structure, so passing the size limit is not sufficient.
    QVERIFY(QFile(dir.filePath(QStringLiteral("zeros.iso"))).resize(67108864));
    QVERIFY(!bluray::isBlurayImage(dir.filePath(QStringLiteral("zeros.iso"))));
    QVERIFY(!bluray::isBlurayImage(dir.path()));
}

// The class has Q_OBJECT in a .cpp file, so the moc output must be included after its definition,
// or its meta-object would be missing at link time.
VELMORA_TEST_MAIN(TestUdf)
#include "tst_udf.moc"
