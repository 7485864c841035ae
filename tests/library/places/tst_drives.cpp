/*
 * Checks how anchors are matched with mounted drives and how they follow a drive that turns up
 * elsewhere. The mount lists are made up and handed in, so no real drive is needed; ordinary
 * folders in temporary directories play the albums found on it. loc::locateAnchors() is tested as
 * a plain comparison of two lists, while libint::followDrivesWith() is judged by the anchor rows
 * it leaves, the notes it returns and the warnings it logs. init() builds the database anew for
 * each test and data row, and cleanup() drops it.
 */
#include "library/places/anchorstore.h"
#include "library/schema/dbutil.h"
#include "library/places/drives.h"
#include "testmain.h"

#include <QtCore/QTemporaryDir>
#include <QtSql/QSqlQuery>

using namespace velmora;
using loc::AnchorPlace;
using platform::Mount;

// Lets a list of mounts travel through addColumn() and QFETCH. The macro has to stand outside any
// namespace, hence the full type name.
Q_DECLARE_METATYPE(QList<velmora::platform::Mount>)

class TestDrives : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void locate_data();
    void locate();
    void driveFollowedToItsNewPlace();
    void copyWithoutTheRecordsStays();
    void anchorLearnsItsDrive_data();
    void anchorLearnsItsDrive();
    void notOntoAnotherAnchor();

private:
    void albums(qint64 anchor, int n);
    QString at(qint64 id);
    QTemporaryDir m_dir;
    QSqlDatabase m_db;
};

void TestDrives::init()
{
    m_db = QSqlDatabase::addDatabase("QSQLITE", "drives");
    m_db.setDatabaseName(":memory:");
    QVERIFY(m_db.open());
    QSqlQuery q(m_db);
    QVERIFY(q.exec("CREATE TABLE anchor(id INTEGER PRIMARY KEY, uuid TEXT, inner TEXT NOT NULL DEFAULT '', at TEXT NOT NULL, label TEXT)"));
    QVERIFY(q.exec("CREATE TABLE albums(id INTEGER PRIMARY KEY AUTOINCREMENT, dir TEXT NOT NULL UNIQUE)"));
}

void TestDrives::cleanup()
{
    m_db.close();
    // The member's handle must be given up before the connection is removed, or Qt reports it as
    // still in use.
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase("drives");
}

// Adds rows only: albums(1, 2) stores @1/album0 and @1/album1. Whether such a folder exists is up
// to the test, which creates albumN below the place it wants recognised.
void TestDrives::albums(qint64 anchor, int n)
{
    for (int i = 0; i < n; ++i) {
        QSqlQuery q(m_db);
        q.prepare("INSERT INTO albums(dir) VALUES(?)");
        q.addBindValue(QStringLiteral("@%1/album%2").arg(anchor).arg(i));
        QVERIFY(q.exec());
    }
}

QString TestDrives::at(qint64 id)
{
    QSqlQuery q(m_db);
    q.exec(QStringLiteral("SELECT at FROM anchor WHERE id=%1").arg(id));
    // A missing anchor gives a null string, which cannot be mistaken for a stored path.
    return q.next() ? q.value(0).toString() : QString();
}

void TestDrives::locate_data()
{
    QTest::addColumn<QList<Mount>>("mounts");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("where");
    QTest::addColumn<bool>("foreign");
    const Mount a{"/media/u/A", "U1", ""};
    const Mount b{"/media/u/B", "U1", ""};
    const Mount c{"/media/u/C", "U1", ""};
    QTest::newRow("where it was") << QList<Mount>{a} << int(AnchorPlace::Here) << "" << false;
    // The other place is listed first on purpose: being mounted where the anchor expects it wins,
    // whatever the order.
    QTest::newRow("at both its place and another") << QList<Mount>{b, a} << int(AnchorPlace::Here) << "" << false;
    QTest::newRow("somewhere else") << QList<Mount>{b} << int(AnchorPlace::Moved) << "/media/u/B" << false;
    // With two candidates and neither at the old place there is nothing to choose by, so no new
    // place is given.
    QTest::newRow("at two other places") << QList<Mount>{b, c} << int(AnchorPlace::Twice) << "" << false;
    // foreignDrive is set only when a different UUID sits at the anchor's own path; a drive that
    // is simply gone leaves it false.
    QTest::newRow("gone, another drive in its place") << QList<Mount>{{"/media/u/A", "OTHER", ""}} << int(AnchorPlace::Absent) << ""
                                                      << true;
    QTest::newRow("gone") << QList<Mount>{{QString(), "ROOT", ""}} << int(AnchorPlace::Absent) << "" << false;
    // The UUID fits, but only /music of the drive is mounted. The anchor stands for the drive's
    // top, which cannot be reached from there.
    QTest::newRow("a subfolder of the drive mounted") << QList<Mount>{{"/mnt/x", "U1", "/music"}} << int(AnchorPlace::Absent)
                                                      << "" << false;
}

void TestDrives::locate()
{
    QFETCH(QList<Mount>, mounts);
    QFETCH(int, state);
    QFETCH(QString, where);
    QFETCH(bool, foreign);
    const QList<loc::Anchor> anchors{{7, "U1", "", "/media/u/A"}, {8, "", "", "/srv/music"}};
    const QList<AnchorPlace> places = loc::locateAnchors(anchors, mounts);
    QCOMPARE(places.size(), 1); // anchors without a UUID are not located
    QCOMPARE(int(places.first().state), state);
    QCOMPARE(places.first().where, where);
    QCOMPARE(places.first().foreignDrive, foreign);
    // Everything but Here counts as displaced, so Absent and Twice are included along with Moved.
    QCOMPARE(loc::displacedAnchors(anchors, mounts).contains(7), state != int(AnchorPlace::Here));
}

void TestDrives::driveFollowedToItsNewPlace()
{
    const QString b = m_dir.path() + "/B";
    for (int i = 0; i < 6; ++i)
        QVERIFY(QDir().mkpath(QStringLiteral("%1/album%2").arg(b).arg(i)));
    QVERIFY(QSqlQuery(m_db).exec("INSERT INTO anchor(id, uuid, inner, at) VALUES(1, 'U1', '', '/media/u/A')"));
    albums(1, 6);
    const QStringList notes = libint::followDrivesWith(m_db, {{b, "U1", ""}});
    QCOMPARE(at(1), b);
    // The note names both places by the last part of their paths, A and B.
    QCOMPARE(notes, QStringList{QStringLiteral("Your music on A is now on B. Everything moved with it.")});
}

void TestDrives::copyWithoutTheRecordsStays()
{
    const QString b = m_dir.path() + "/Copy";
    for (int i : {0, 1})
        QVERIFY(QDir().mkpath(QStringLiteral("%1/album%2").arg(b).arg(i)));
    QVERIFY(QSqlQuery(m_db).exec("INSERT INTO anchor(id, uuid, inner, at) VALUES(1, 'U1', '', '/media/u/A')"));
    albums(1, 5);
    // Has to be set before the call. It also makes the test fail if the warning never comes.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[loc\\] a drive like @1 \\(/media/u/A\\) is at .* but only 2 of 5"));
    const QStringList notes = libint::followDrivesWith(m_db, {{b, "U1", ""}});
    // Two of five albums are not enough to accept the copy, so the anchor keeps its old path
    // although the UUID matches.
    QCOMPARE(at(1), QStringLiteral("/media/u/A"));
    QCOMPARE(notes, QStringList{QStringLiteral("A drive like A is at Copy, but your music is not on it. Nothing was moved.")});
}

void TestDrives::anchorLearnsItsDrive_data()
{
    QTest::addColumn<int>("present");
    QTest::addColumn<QString>("uuid");
    QTest::newRow("3 of 5 records there") << 3 << "U9";
    QTest::newRow("2 of 5 records there") << 2 << "";
}

void TestDrives::anchorLearnsItsDrive()
{
    QFETCH(int, present);
    QFETCH(QString, uuid);
    // A directory of its own for each data row: in a shared one, the three albums of the first row
    // would still be there when the second expects two.
    QTemporaryDir dir;
    const QString mount = dir.path() + "/drive";
    const QString place = mount + "/Music";
    for (int i : {0, 1, 2, 3, 4}) {
        if (i < present)
            QVERIFY(QDir().mkpath(QStringLiteral("%1/album%2").arg(place).arg(i)));
    }
    QDir().mkpath(place);
    QSqlQuery q(m_db);
    // With no uuid the anchor cannot be found by its drive, only by the path it has.
    q.prepare("INSERT INTO anchor(id, uuid, inner, at) VALUES(1, NULL, '', ?)");
    q.addBindValue(place);
    QVERIFY(q.exec());
    albums(1, 5);
    // The place lies under the root file system as well as under the drive's mount; the deeper
    // mount must win, giving U9 and not ROOT.
    libint::followDrivesWith(m_db, {{QString(), "ROOT", ""}, {mount, "U9", "/vol"}});
    const QList<loc::Anchor> after = libint::loadAnchors(m_db);
    QCOMPARE(after.first().uuid, uuid);
    // The inner path joins what the mount shows of the drive to the rest of the place: /vol and
    // /Music give /vol/Music. If too few albums are there, both fields stay empty.
    QCOMPARE(after.first().inner, uuid.isEmpty() ? QString() : QStringLiteral("/vol/Music"));
    // Learning the drive never moves the anchor.
    QCOMPARE(after.first().at, place);
}

void TestDrives::notOntoAnotherAnchor()
{
    // Both anchors name the same folder of the same drive, so following the mount would put anchor
    // 1 exactly where anchor 2 already is.
    QVERIFY(QSqlQuery(m_db).exec("INSERT INTO anchor(id, uuid, inner, at) VALUES(1, 'U1', '/x', '/media/u/A'), (2, 'U1', '/x', '/media/u/B')"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[loc\\] @1 would land where another anchor of the same drive already is"));
    const QStringList notes = libint::followDrivesWith(m_db, {{"/media/u/B", "U1", "/x"}});
    QCOMPARE(at(1), QStringLiteral("/media/u/A"));
    // Such a clash goes to the log alone; the user gets no note.
    QVERIFY(notes.isEmpty());
}

VELMORA_TEST_MAIN(TestDrives)
#include "tst_drives.moc"
