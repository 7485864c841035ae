/*
 * Checks how a disc number is found in a folder name, and how that number then groups and orders
 * the folders of one album. The name tests are driven by tables: a method ending in _data fills
 * rows, and QtTest runs the method without that ending once for each row. The sibling and
 * subfolder tests make real folders in a temporary directory and set their times, since those
 * lookups go to the disk. The ordering test works on made-up paths alone.
 */
#include "library/scan/discnumbers.h"
#include "testmain.h"

#include <QtCore/QDateTime>
#include <QtCore/QTemporaryDir>
#include <QtCore/QVariantMap>

#include <sys/time.h>

using namespace velmora::scan;

namespace {

// Folders cannot be opened through QFile, so their times are set the POSIX way.
bool setTime(const QString &path, qint64 msSinceEpoch)
{
    // utimes wants whole seconds and the rest in microseconds, so 1'600'000'000'250 ms becomes
    // 1'600'000'000 s and 250'000 µs. The two entries are the access and the modification time,
    // and both get the same moment.
    struct timeval times[2];
    times[0].tv_sec = times[1].tv_sec = time_t(msSinceEpoch / 1000);
    times[0].tv_usec = times[1].tv_usec = suseconds_t(msSinceEpoch % 1000 * 1000);
    return ::utimes(QFile::encodeName(path).constData(), times) == 0;
}

} // namespace

class TestDiscNumbers : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void atEnd_data();
    void atEnd();
    void atStart_data();
    void atStart();
    void sameAlbum_data();
    void sameAlbum();
    void siblings();
    void subfolders();
    void order();
};

void TestDiscNumbers::atEnd_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("album");
    // In the rows with a number, the album column holds the name without the disc part and without
    // the brackets, dash or underscore that led to it.
    QTest::newRow("CD1") << "Album CD1" << 1 << "Album";
    QTest::newRow("parenthesised") << "Album (Disc 2)" << 2 << "Album";
    QTest::newRow("dash and roman") << "Album - Disc II" << 2 << "Album";
    QTest::newRow("underscores") << "Album_cd_03" << 3 << "Album";
    QTest::newRow("en dash and xii") << "Album \u2013 CD xii" << 12 << "Album";
    QTest::newRow("capitals alike") << "Album DISC IV" << 4 << "Album";
    QTest::newRow("square brackets") << "The Wall [CD 2]" << 2 << "The Wall";
    // A number of 0 means no match, and atEnd() then ignores the album column. Here the label has
    // no album text before it, so it does not count at the end of a name, while atStart() does
    // accept a bare CD1.
    QTest::newRow("label alone") << "CD2" << 0 << "";
    // 0 and 100 are the values just outside the range 1 to 99, and both are refused.
    QTest::newRow("disc 0") << "Album Disc 0" << 0 << "";
    QTest::newRow("disc 100") << "Album Disc 100" << 0 << "";
    QTest::newRow("volume is no disc") << "Album Vol. 2" << 0 << "";
    // The Roman numeral xii is read as 12 further up, but the next one gives no number.
    QTest::newRow("xiii not in table") << "Album CD xiii" << 0 << "";
    QTest::newRow("no number") << "Album DVD" << 0 << "";
}

void TestDiscNumbers::atEnd()
{
    QFETCH(QString, name);
    QFETCH(int, number);
    QFETCH(QString, album);
    // The marker shows whether the function wrote to its out-parameter. On a name without a disc
    // number the caller's string must stay as it was.
    QString part = QStringLiteral("untouched");
    QCOMPARE(discNumberAtEnd(name, &part), number);
    QCOMPARE(part, number ? album : QStringLiteral("untouched"));
    // The out-parameter may be left out, and the number must not depend on it.
    QCOMPARE(discNumberAtEnd(name), number);
}

void TestDiscNumbers::atStart_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("title");
    // A match with nothing after the number writes an empty title. That differs from no match,
    // where the title keeps its old value.
    QTest::newRow("CD1") << "CD1" << 1 << "";
    QTest::newRow("with title") << "Disc 2 - Live" << 2 << "Live";
    QTest::newRow("roman and colon") << "cd iv: Bonus" << 4 << "Bonus";
    QTest::newRow("capitals alike") << "DISC IV" << 4 << "";
    QTest::newRow("tilde separator") << "Disk 03 ~ Rarities" << 3 << "Rarities";
    // The number has to end where a word ends, so the x right after the 1 spoils the match.
    QTest::newRow("no word boundary") << "CD1x" << 0 << "";
    QTest::newRow("disco") << "Disco" << 0 << "";
    QTest::newRow("dvd-audio") << "DVD-Audio" << 0 << "";
    QTest::newRow("zero") << "CD 0" << 0 << "";
}

void TestDiscNumbers::atStart()
{
    QFETCH(QString, name);
    QFETCH(int, number);
    QFETCH(QString, title);
    QString out = QStringLiteral("untouched");
    QCOMPARE(discNumberAtStart(name, &out), number);
    QCOMPARE(out, number ? title : QStringLiteral("untouched"));
}

void TestDiscNumbers::sameAlbum_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("same");
    QTest::newRow("fold drops accent and case") << "Café CD1" << "cafe CD2" << true;
    // Both names give album "Album" and disc 1. Equal numbers do not part them, for instance when
    // two copies of one disc lie side by side.
    QTest::newRow("equal numbers allowed") << "Album CD1" << "Album (Disc 1)" << true;
    QTest::newRow("labels alone") << "CD1" << "CD2" << false;
    QTest::newRow("other album") << "Album CD1" << "Other CD2" << false;
    // The album text is alike, but the second folder has no disc number, and both must have one.
    QTest::newRow("one without number") << "Album CD1" << "Album" << false;
}

void TestDiscNumbers::sameAlbum()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QTEST(sameAlbumDiscFolders(a, b), "same");
}

void TestDiscNumbers::siblings()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QDir root(dir.path());
    // The folders are made out of order, so a sorted result cannot come from the order of
    // creation. The hidden folder would pass as disc 4 by its name and must still be left out.
    for (const char *name : {"Album CD3", "Album CD1", "Album CD2", "Other CD1", ".Album CD4", "Album"})
        QVERIFY(root.mkdir(name));
    const QString p = dir.path();
    const QStringList all = {p + "/Album CD1", p + "/Album CD2", p + "/Album CD3"};
    QCOMPARE(discSiblingFolders(p + "/Album CD2"), all);
    // A disc folder without a partner gives an empty list, not a list holding just itself.
    QCOMPARE(discSiblingFolders(p + "/Other CD1"), QStringList());
    QCOMPARE(discSiblingFolders(p + "/Album"), QStringList());

    // The middle disc gets the newest time, so the answer for CD1 can come neither from the folder
    // asked about nor from the last one in the list.
    QVERIFY(setTime(p + "/Album CD1", 1'600'000'000'000));
    QVERIFY(setTime(p + "/Album CD2", 1'700'000'000'000));
    QVERIFY(setTime(p + "/Album CD3", 1'650'000'000'000));
    QCOMPARE(latestDiscSiblingTime(p + "/Album CD1"), qint64(1'700'000'000'000));
    // Without siblings the result is 0, even though the folder has a time of its own.
    QCOMPARE(latestDiscSiblingTime(p + "/Other CD1"), qint64(0));
}

void TestDiscNumbers::subfolders()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QDir root(dir.path());
    for (const char *name : {"Box/CD2", "Box/CD1", "Box/Scans", "Box/.CD3", "Single/CD1"})
        QVERIFY(root.mkpath(name));
    const QString p = dir.path();
    QCOMPARE(discSubfolders(p + "/Box"), QStringList({p + "/Box/CD1", p + "/Box/CD2"}));
    // One disc folder is enough to be listed here, unlike with siblings. It is not enough for
    // latestDiscSubfolderTime, which gives 0 for the same folder below.
    QCOMPARE(discSubfolders(p + "/Single"), QStringList({p + "/Single/CD1"}));
    QCOMPARE(latestDiscSubfolderTime(p + "/Single"), qint64(0));
    QCOMPARE(latestDiscSubfolderTime(p + "/Missing"), qint64(0));

    QVERIFY(setTime(p + "/Box/CD1", 1'600'000'000'000));
    QVERIFY(setTime(p + "/Box/CD2", 1'650'000'000'000));
    // The parent's own time counts beside those of its discs. At 1'620'000'000'000 it lies between
    // them and CD2 wins with 1'650'000'000'000; moved to 1'690'000'000'000 it wins itself.
    QVERIFY(setTime(p + "/Box", 1'620'000'000'000));
    QCOMPARE(latestDiscSubfolderTime(p + "/Box"), qint64(1'650'000'000'000));
    QVERIFY(setTime(p + "/Box", 1'690'000'000'000));
    QCOMPARE(latestDiscSubfolderTime(p + "/Box"), qint64(1'690'000'000'000));
}

void TestDiscNumbers::order()
{
    const QVariantList atEndEntries = {
        QVariantMap{{"path", "/m/Album CD3"}}, QVariantMap{{"path", "/m/Album CD1"}},
        QVariantMap{{"path", "/m/Bonus"}}, QVariantMap{{"path", "/m/Album (Disc 2)"}},
    };
    QList<int> indexes = {0, 1, 2, 3};
    // The last argument says where the number stands: true reads it from the end of the folder
    // name, false from the start. The entries have numbers 3, 1, none and 2; the one without a
    // number goes first, which gives 2, 1, 3, 0.
    orderByDiscNumber(indexes, atEndEntries, true);
    QCOMPARE(indexes, QList<int>({2, 1, 3, 0}));

    // As text, "Disc 10" would come before "Disc 9 - Live". Compared as numbers, 1, 9 and 10 give
    // the indexes 2, 1, 0.
    const QVariantList atStartEntries = {
        QVariantMap{{"path", "/m/Box/Disc 10"}}, QVariantMap{{"path", "/m/Box/Disc 9 - Live"}},
        QVariantMap{{"path", "/m/Box/CD1"}},
    };
    indexes = {0, 1, 2};
    orderByDiscNumber(indexes, atStartEntries, false);
    QCOMPARE(indexes, QList<int>({2, 1, 0}));

    // Two folders with one number come in path order, as the reuse of the joined album lists them,
    // whatever order the walk met them in.
    const QVariantList sameNumber = {
        QVariantMap{{"path", "/m/Album Disc 1"}}, QVariantMap{{"path", "/m/Album CD2"}},
        QVariantMap{{"path", "/m/Album CD1"}},
    };
    // Entries 0 and 2 are both disc 1, and "Album CD1" comes before "Album Disc 1" as a path. A
    // stable sort by number alone would turn {0, 1, 2} into {0, 2, 1}, so the path has to break
    // the tie.
    for (const QList<int> &given : {QList<int>{0, 1, 2}, QList<int>{2, 1, 0}, QList<int>{1, 0, 2}}) {
        indexes = given;
        orderByDiscNumber(indexes, sameNumber, true);
        QCOMPARE(indexes, QList<int>({2, 0, 1}));
    }
}

// The moc file is included below because the class with Q_OBJECT is declared in this source file
// and not in a header.
VELMORA_TEST_MAIN(TestDiscNumbers)
#include "tst_discnumbers.moc"
