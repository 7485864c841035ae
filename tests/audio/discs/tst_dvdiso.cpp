/*
 * Builds small ISO 9660 images in memory and checks how dvdaudio lists the files of a folder in
 * the root directory. An image is put together from a volume descriptor, root records and folder
 * records, and the rows damage one of these or cut the image short. listIsoFolder() is expected to
 * give sorted files without sub-folders, and an empty list where the folder cannot be read;
 * readIsoDirectory(), the step below it, gives the records as they stand on the disc.
 */
#include "audio/discs/dvdaudio.h"
#include "discfixture.h"
#include "testmain.h"

#include <QtCore/QBuffer>

using namespace velmora::test;

namespace {

// An image of sectorCount sectors: the volume descriptor, a root directory at sector 18 and a
// folder's directory at sector 20.
QByteArray dvdImage(const QList<IsoRecord> &root, const QByteArray &folderData, int sectorCount = 24)
{
    QByteArray image(sectorCount * 2048, '\0');
    const QByteArray rootData = isoDirectory(root);
    image.replace(16 * 2048, 2048, isoVolumeDescriptor(18, rootData.size()));
    // The length replaced equals the length put in, so that later sectors keep their places.
    image.replace(18 * 2048, rootData.size(), rootData);
    image.replace(20 * 2048, folderData.size(), folderData);
    return image;
}

// The folder has to stay the last record, since a row below changes its sector through last(). The
// size is only what the record claims and may differ from the data written at sector 20.
QList<IsoRecord> rootWith(const QByteArray &folderName, quint32 size)
{
    return {{QByteArray(1, '\0'), 18, 2048, true},
            {QByteArray(1, '\1'), 18, 2048, true},
            {"JUNK.TXT;1", 30, 10, false},
            {folderName, 20, size, true}};
}

// Deliberately out of order, with names differing only in case and a file recorded twice, the
// later extent first. Other checks rely on the positions: SUB is record 5, and "b" comes right
// after two records of 34 bytes.
QByteArray typicalFolder()
{
    return isoDirectory({{QByteArray(1, '\0'), 20, 2048, true},
                         {QByteArray(1, '\1'), 18, 2048, true},
                         {"b", 40, 1, false},
                         {"ATS_01_0.IFO;1", 30, 4096, false},
                         {"X.AOB;1", 500, 1000, false},
                         {"SUB", 22, 2048, true},
                         {"A", 41, 1, false},
                         {"X.AOB;1", 400, 2000, false},
                         {"a", 42, 1, false}});
}

QStringList names(const QList<dvdaudio::IsoEntry> &entries)
{
    QStringList out;
    for (const auto &e : entries)
        out.append(e.name);
    return out;
}

} // namespace

class TestDvdIso : public QObject
{
    Q_OBJECT

private slots:
    void listFolder_data();
    void listFolder();
    void entriesAsRecorded();
};

void TestDvdIso::listFolder_data()
{
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QStringList>("names");
    // Upper case sorts before lower case, the ";1" version is dropped, and SUB and the two records
    // for the folder itself and its parent are gone.
    const QStringList typical{"A", "ATS_01_0.IFO", "X.AOB", "X.AOB", "a", "b"};
    const QByteArray good = dvdImage(rootWith("audio_ts", 2048), typicalFolder());
    QTest::newRow("lower-case folder found, sorted, sub-folders left out") << good << "AUDIO_TS" << typical;
    QTest::newRow("no such folder") << good << "VIDEO_TS" << QStringList{};
    QTest::newRow("a plain file is no folder") << good << "JUNK.TXT" << QStringList{};

    // A zero length byte ends the records of a sector. LOST stands behind it in the same sector
    // and is not listed; "b" opens the next sector and is.
    QByteArray zeroInMiddle = isoRecord({"a", 42, 1, false}) + QByteArray(1, '\0')
                              + isoRecord({"LOST", 43, 1, false});
    zeroInMiddle.resize(2048, '\0');
    zeroInMiddle += isoDirectory({{"b", 44, 1, false}});
    QTest::newRow("zero-length record continues at the next sector")
        << dvdImage(rootWith("AUDIO_TS", 4096), zeroInMiddle) << "AUDIO_TS" << QStringList{"a", "b"};

    QTest::newRow("folder of size 0") << dvdImage(rootWith("AUDIO_TS", 0), typicalFolder()) << "AUDIO_TS"
                                      << QStringList{};
    // 64 * 2048 = 131072. The image has 90 sectors, enough for 20 + 64, so in the next row the
    // extra byte alone makes the difference, not missing data.
    QTest::newRow("folder of 64 sectors is read") << dvdImage(rootWith("AUDIO_TS", 131072), typicalFolder(), 90)
                                                  << "AUDIO_TS" << typical;
    QTest::newRow("folder of more than 64 sectors")
        << dvdImage(rootWith("AUDIO_TS", 131073), typicalFolder(), 90) << "AUDIO_TS" << QStringList{};
    QTest::newRow("folder of absurd size") << dvdImage(rootWith("AUDIO_TS", 0xFFFFFFFF), typicalFolder())
                                           << "AUDIO_TS" << QStringList{};

    QList<IsoRecord> farRoot = rootWith("AUDIO_TS", 2048);
    farRoot.last().sector = 0xFFFFFFF0;
    QTest::newRow("folder beyond the image") << dvdImage(farRoot, typicalFolder()) << "AUDIO_TS" << QStringList{};
    // 20 bytes of the folder remain, less than its first record of 34.
    QTest::newRow("image cut inside the folder") << good.left(20 * 2048 + 20) << "AUDIO_TS" << QStringList{};
    // The descriptor begins at 32768 and its root record fills bytes 156 to 189, so 189 bytes are
    // one too few.
    QTest::newRow("image shorter than the descriptor") << good.left(32768 + 189) << "AUDIO_TS" << QStringList{};
    QByteArray udfOnly = good;
    udfOnly.replace(16 * 2048 + 1, 5, "BEA01");
    QTest::newRow("sector 16 is a UDF descriptor") << udfOnly << "AUDIO_TS" << QStringList{};
    QByteArray noRoot = good;
    // The root record starts at byte 156 of the descriptor, and its sector number 2 bytes into it.
    noRoot.replace(16 * 2048 + 158, 4, le32(0));
    QTest::newRow("root sector 0") << noRoot << "AUDIO_TS" << QStringList{};
    QByteArray lyingRecord = dvdImage(rootWith("AUDIO_TS", 2048), typicalFolder());
    lyingRecord[20 * 2048 + 34 * 2] = char(250); // the record of "b" runs past the data read
    // The record starts at 68 and claims 250 bytes where 100 are left. The two records before it
    // are directories, so nothing remains to list.
    QTest::newRow("record longer than the data left") << lyingRecord.left(20 * 2048 + 168) << "AUDIO_TS"
                                                      << QStringList{};
}

void TestDvdIso::listFolder()
{
    QFETCH(QByteArray, image);
    QFETCH(QString, folder);
    QFETCH(QStringList, names);
    QBuffer device(&image);
    QVERIFY(device.open(QIODevice::ReadOnly));
    // The fetched variable hides the function of the same name, hence the leading colons.
    QCOMPARE(::names(dvdaudio::listIsoFolder(device, folder)), names);
}

void TestDvdIso::entriesAsRecorded()
{
    QByteArray image = dvdImage(rootWith("AUDIO_TS", 2048), typicalFolder());
    QBuffer device(&image);
    QVERIFY(device.open(QIODevice::ReadOnly));
    const auto files = dvdaudio::listIsoFolder(device, QStringLiteral("audio_ts"));
    // Nine records less the folder itself, its parent and SUB. The folder is asked for in lower
    // case here, though recorded in upper case.
    QCOMPARE(files.size(), 6);
    QCOMPARE(files[1].sector, qint64(30));
    QCOMPARE(files[1].size, qint64(4096));
    QCOMPARE(files[2].sector, qint64(400)); // one file in two extents: both, in sector order
    QCOMPARE(files[3].sector, qint64(500));

    // Read straight from its sector and size: directories are kept, the order is the recorded one,
    // and the first two names are the single characters 0 and 1.
    const auto all = dvdaudio::readIsoDirectory(device, 20, 2048);
    QCOMPARE(all.size(), 9);
    QCOMPARE(all[0].name, QString(QChar(0)));
    QCOMPARE(all[1].name, QString(QChar(1)));
    QVERIFY(all[0].isDir && all[1].isDir);
    QCOMPARE(all[5].name, QStringLiteral("SUB"));
    QVERIFY(all[5].isDir);
    QVERIFY(dvdaudio::readIsoDirectory(device, -1, 2048).isEmpty());
}

VELMORA_TEST_MAIN(TestDvdIso)
#include "tst_dvdiso.moc"
