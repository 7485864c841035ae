// "--reidtest" asks the album database again on a private copy of the library database: it prints
// the counts and the questions it would ask, and the live library stays as it was.
#include "app/startup/selftest.h"
#include "library/library.h"

#include "../../support/albumdbfixture.h"
#include "../../support/audiofixtures.h"
#include "../../support/librarianfixture.h"
#include "../../support/libraryfixture.h"
#include "../../support/testmain.h"
#include "logcollector.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtTest/QtTest>

using namespace velmora;
using velmora::test::FixtureTrack;
using velmora::test::LibrarianRig;

namespace {

// Titles count from 1, so untimed(10) runs from "Track 1" to "Track 10", each with an empty second
// field. A count of zero gives an empty list.
QList<FixtureTrack> untimed(int count)
{
    QList<FixtureTrack> list;
    for (int i = 0; i < count; ++i)
        list.append({QStringLiteral("Track %1").arg(i + 1), QString()});
    return list;
}

} // namespace

// One rig serves both data rows: its album database is made once, while the library is opened
// before each row and closed after it.
class TestSelfTestReIdTest : public QObject
{
    Q_OBJECT
    LibrarianRig m_rig;

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void reportsOnACopy_data();
    void reportsOnACopy();
};

void TestSelfTestReIdTest::initTestCase()
{
    QVERIFY(m_rig.makeAlbumDatabase());
}

void TestSelfTestReIdTest::init()
{
    QVERIFY(m_rig.openLibrary());
}

// Qt Test calls this after a failed row too, so the next row does not start with the library still
// open.
void TestSelfTestReIdTest::cleanup()
{
    m_rig.closeLibrary();
}

// Each string in "expected" is one whole log entry, line breaks included, and the entries must
// follow one another in the log. The counts come first, then the heading, then one entry for each
// question.
void TestSelfTestReIdTest::reportsOnACopy_data()
{
    QTest::addColumn<bool>("identified"); // the library has a record to ask about
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("nothing identified: no changes, the questions' heading alone")
        << false << QStringList{"\n  0 answers changed\n  0 applied outright (no sleeve to lose)\n  0 held as questions",
                                "\n  a few of the questions:"};
    QTest::newRow("a sleeve to lose: one question")
        << true
        << QStringList{"\n  1 answers changed\n  0 applied outright (no sleeve to lose)\n  1 held as questions",
                       "\n  a few of the questions:",
                       "     — Unknown\n      would become  Mira Okafor — Night Lanterns (2001)"};
}

// Fills the library if the row asks for it, takes a snapshot, runs the mode, then checks the
// printed entries and compares the live tables with the snapshot.
void TestSelfTestReIdTest::reportsOnACopy()
{
    QFETCH(bool, identified);
    QFETCH(QStringList, expected);
    if (identified) {
        const QString folder = m_rig.fullPath(QStringLiteral("Record"));
        QDir(folder).removeRecursively();
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(test::writeFile(folder + "/info.txt", "EAN: 724301234567\n"));
        QVERIFY(m_rig.addRecord(LibrarianRig::dir("Record"), "Unknown", QString(), untimed(10), test::fixtureMbid(3)) > 0);
        // Gives the record a sleeve. With one to lose, the changed answer is held as a question
        // instead of being applied outright, which is why the row expects 0 applied and 1 held.
        test::lib::run(QStringLiteral("UPDATE albums SET cover='cache:ab/mb-old.jpg'"));
    }
    // Taken after the record and its sleeve are written, so that the test's own changes do not
    // show up as a difference at the end.
    const QStringList before = test::lib::dumpTables(test::lib::gui());
    test::LogCollector log;
    int status = -1;
    QVERIFY(selftest::runGroup(selftest::firstGroup(), {"velmora", "--reidtest"}, &m_rig.library(), nullptr, &status));
    QCOMPARE(status, selftest::passed);
    const QStringList lines = test::LogCollector::lines(QString());
    // Looks for an entry equal to the whole block of counts; a single differing count gives -1,
    // which the next check reports with the full log.
    const int at = int(lines.indexOf(expected.constFirst()));
    QVERIFY2(at >= 0, qPrintable(lines.join('\n')));
    // mid() returns a shorter list when the log ends early, and that compares unequal instead of
    // reading past the end.
    QVERIFY2(lines.mid(at, expected.size()) == expected, qPrintable(lines.mid(at).join('\n')));
    // The first two expected entries are the counts and the heading, so the rest are questions: 2
    // - 2 = 0 for the empty library, 3 - 2 = 1 for the record. A question printed elsewhere in the
    // log would break the count.
    QCOMPARE(lines.filter(QStringLiteral("would become")).size(), expected.size() - 2);
    QVERIFY(lines.contains(QStringLiteral("working on a copy: %1/velmora-reidtest.db").arg(QDir::tempPath())));
    // The copy took the question; the live library did not.
    QCOMPARE(test::lib::dumpTables(test::lib::gui()), before);
    QVERIFY(QFile::exists(QDir::tempPath() + "/velmora-reidtest.db"));
}

VELMORA_TEST_MAIN(TestSelfTestReIdTest)
#include "tst_selftestreidtest.moc"
