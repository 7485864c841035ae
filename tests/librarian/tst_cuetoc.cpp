// The disc id of a CD kept as an image and a cue sheet: the text that is hashed, checked against a
// second implementation, and the table read from real files measured to the sample.
#include "audiofixtures.h"
#include "librarian/cuetoc.h"
#include "testmain.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

using namespace velmora;

namespace {

// The same disc id computed by Python's hashlib from the written-out rule, as a check that the
// hashed text and the alphabet are right.
QString referenceId(int first, int last, const QList<qint64> &offsets, qint64 leadOut)
{
    // The offsets are joined into the body of a Python list: 33 and 9000 arrive as [33,9000].
    QStringList numbers;
    for (qint64 o : offsets)
        numbers << QString::number(o);
    // The hashed text is first and last track as two hex digits each, then the lead-out and 99
    // track slots as eight digits each, 804 characters in all. Sectors are raised by 150, and
    // slots without a track are 0. For tracks 3 to 4 with lead-out 12000 it starts "0304" and
    // "00002F76" (12150), slots 1 and 2 are zero, and offset 33 goes to slot 3 as 183.
    const QString script = QStringLiteral(
        "import base64,hashlib,sys\n"
        "first,last,lead=%1,%2,%3\n"
        "offs=[%4]\n"
        "t='{:02X}{:02X}'.format(first,last)+'{:08X}'.format(lead+150)\n"
        "for n in range(1,100):\n"
        "    i=n-first\n"
        "    t+='{:08X}'.format(offs[i]+150 if 0<=i<len(offs) else 0)\n"
        "d=base64.b64encode(hashlib.sha1(t.encode()).digest()).decode()\n"
        "print(d.replace('+','.').replace('/','_').replace('=','-'))\n")
                               .arg(first)
                               .arg(last)
                               .arg(leadOut)
                               .arg(numbers.join(QLatin1Char(',')));
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script});
    // A failed run returns a message that can equal no disc id, so the comparison fails and prints
    // Python's own error.
    if (!python.waitForFinished(30000) || python.exitCode() != 0)
        return QStringLiteral("python failed: ") + QString::fromUtf8(python.readAllStandardError());
    return QString::fromUtf8(python.readAllStandardOutput()).trimmed();
}

bool writeText(const QString &path, const QByteArray &text)
{
    QFile f(path);
    // A short write counts as a failure too; the file is closed when f goes out of scope.
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

} // namespace

class TestCueToc : public QObject
{
    Q_OBJECT

private slots:
    void idOfATable_data();
    void idOfATable();
    void fromTheCueSheet_data();
    void fromTheCueSheet();
};

void TestCueToc::idOfATable_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<QList<qint64>>("offsets");
    QTest::addColumn<qint64>("leadOut");
    QTest::addColumn<bool>("valid");
    QTest::newRow("three tracks") << 1 << 3 << QList<qint64>{0, 14000, 27500} << qint64(41000) << true;
    QTest::newRow("one track") << 1 << 1 << QList<qint64>{0} << qint64(300) << true;
    QTest::newRow("first track 3") << 3 << 4 << QList<qint64>{33, 9000} << qint64(12000) << true;
    // Fills all 99 slots of the table, with offsets from 0 to 98000.
    QTest::newRow("99 tracks") << 1 << 99 << [] {
        QList<qint64> o;
        for (int i = 0; i < 99; ++i)
            o << i * 1000;
        return o;
    }() << qint64(99000) << true;
    // Three offsets fit tracks 0 to 2, so the count is right and the track number 0 is what must
    // be refused.
    QTest::newRow("no first track") << 0 << 2 << QList<qint64>{0, 10, 20} << qint64(300) << false;
    // The count of offsets matches here too, but the table ends at track 99.
    QTest::newRow("track 100") << 1 << 100 << QList<qint64>(100, 0) << qint64(300) << false;
    QTest::newRow("an offset missing") << 1 << 3 << QList<qint64>{0, 100} << qint64(300) << false;
    // The last track must start before the lead-out; an equal value would leave it no length.
    QTest::newRow("last offset at the lead-out") << 1 << 2 << QList<qint64>{0, 300} << qint64(300) << false;
}

void TestCueToc::idOfATable()
{
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(QList<qint64>, offsets);
    QFETCH(qint64, leadOut);
    QFETCH(bool, valid);
    const QString id = librarian::discIdOfToc(first, last, offsets, leadOut);
    // A table that breaks a rule gives an empty id, not an id of some corrected table.
    if (!valid) {
        QCOMPARE(id, QString());
        return;
    }
    // A SHA-1 digest has 20 bytes, which base64 writes as 28 characters, the closing one being
    // padding.
    QCOMPARE(id.size(), 28);
    QCOMPARE(id, referenceId(first, last, offsets, leadOut));
}

void TestCueToc::fromTheCueSheet_data()
{
    QTest::addColumn<QStringList>("files");   // "name:seconds" of the audio files
    QTest::addColumn<QByteArray>("sheet");
    QTest::addColumn<QList<qint64>>("offsets"); // expected, in sectors; empty: no id
    // Index times are minutes, seconds and sectors, 75 sectors to the second: 00:02:10 is 2 * 75 +
    // 10 = 160 and 00:05:74 is 5 * 75 + 74 = 449. The image of 8.5 seconds is 637.5 sectors long
    // and puts the lead-out at 637.
    QTest::newRow("one image, three tracks")
        << QStringList{"image.flac:8.5"}
        << QByteArray("FILE \"image.flac\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                      "  TRACK 02 AUDIO\n    INDEX 01 00:02:10\n  TRACK 03 AUDIO\n    INDEX 01 00:05:74\n")
        << QList<qint64>{0, 160, 449};
    // Times in the second file count from its own start. The first is 3.2 * 44100 / 588 = 240
    // sectors long, so track 2 starts at 240 and track 3 at 240 + 75 = 315; the lead-out is 240 +
    // 300 = 540.
    QTest::newRow("two files follow one another")
        << QStringList{"a.flac:3.2", "b.flac:4"}
        << QByteArray("FILE \"a.flac\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                      "FILE \"b.flac\" WAVE\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n  TRACK 03 AUDIO\n    INDEX 01 00:01:00\n")
        << QList<qint64>{0, 240, 315};
    QTest::newRow("a sheet naming no file here") << QStringList{"image.flac:3"}
                                                 << QByteArray("FILE \"gone.flac\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n")
                                                 << QList<qint64>{};
    QTest::newRow("no sheet") << QStringList{"image.flac:3"} << QByteArray() << QList<qint64>{};
}

void TestCueToc::fromTheCueSheet()
{
    QFETCH(QStringList, files);
    QFETCH(QByteArray, sheet);
    QFETCH(QList<qint64>, offsets);
    QTemporaryDir dir;
    qint64 leadOut = 0;
    // Makes the audio files and adds up their lengths, so that leadOut ends as the length of the
    // whole disc.
    for (const QString &file : files) {
        const double seconds = file.section(':', 1).toDouble();
        QVERIFY(test::makeFlac(dir.filePath(file.section(':', 0, 0)), seconds, 2));
        // The image's own length, cut to whole sectors: 588 samples each at 44.1 kHz.
        leadOut += qint64(seconds * 44100) / 588;
    }
    // The empty sheet stands for a folder without one, so no file is written.
    if (!sheet.isEmpty())
        QVERIFY(writeText(dir.filePath("disc.cue"), sheet));
    const QString id = librarian::cueTableOfContents(dir.path());
    if (offsets.isEmpty()) {
        QCOMPARE(id, QString());
        return;
    }
    // The expected id comes from discIdOfToc(), which idOfATable() checks against Python, so a
    // failure here alone points to the reading of the sheet or the file lengths.
    QCOMPARE(id, librarian::discIdOfToc(1, int(offsets.size()), offsets, leadOut));
}

VELMORA_TEST_MAIN(TestCueToc)
#include "tst_cuetoc.moc"
