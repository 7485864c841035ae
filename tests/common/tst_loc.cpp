/*
 * Checks the translation between full paths and stored keys such as "@7/Music", where the number
 * names an anchor, a folder whose place may change. Keys are made from the anchors set at the time
 * and read back through them, loosely or strictly; strict reading refuses a place that another
 * drive has taken over. The track functions build on this by storing paths relative to their
 * album. Most cases set the global anchors first, and the cleanup empties them after each one.
 */
#include "common/loc.h"
#include "testmain.h"

#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>

using namespace velmora;
using loc::Anchor;

Q_DECLARE_METATYPE(QList<velmora::loc::Anchor>)

namespace {
// Anchor 7 lies inside anchor 3, which tests nesting, and 30 begins with the digit of 3, which
// tests that ids are read whole.
QList<Anchor> usbAnchors()
{
    return {{7, QStringLiteral("u7"), QString(), QStringLiteral("/media/usb")},
            {3, QStringLiteral("u3"), QString(), QStringLiteral("/media")},
            {30, QString(), QString(), QStringLiteral("/srv/music")}};
}
} // namespace

class TestLoc : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Anchors and displaced ids are shared by the whole process; without this a case would see
    // those of the one before.
    void cleanup()
    {
        loc::setAnchors({});
        loc::setDisplacedAnchors({});
    }
    void keyAndBack_data();
    void keyAndBack();
    void tiesAndDisplaced_data();
    void tiesAndDisplaced();
    void badKeys();
    void strictRefusesAnotherDrive();
    void trackPaths_data();
    void trackPaths();
    void tracklistKeepsOtherFields();
    void within_data();
    void within();
    void keyRangeSeparatesAnchors();
    void anchorFromMounts_data();
    void anchorFromMounts();
};

void TestLoc::keyAndBack_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("key");
    QTest::newRow("under the anchor") << "/media/usb/Music/A" << "@7/Music/A";
    QTest::newRow("the anchor folder itself") << "/media/usb" << "@7";
    QTest::newRow("trailing slash kept") << "/media/usb/" << "@7/";
    // The text "/media/usb2" begins with "/media/usb", but an anchor matches whole folder names
    // only, so the path falls to anchor 3 at "/media".
    QTest::newRow("usb2 is not under usb") << "/media/usb2/x" << "@3/usb2/x";
    QTest::newRow("nested anchor: the deeper wins") << "/media/usb/x" << "@7/x";
    QTest::newRow("the outer anchor elsewhere") << "/media/other/x" << "@3/other/x";
    QTest::newRow("under no anchor: unchanged") << "/home/me/x" << "/home/me/x";
    QTest::newRow("empty") << "" << "";
    // Making a key twice is harmless, so callers need not know which form they hold.
    QTest::newRow("a key stays a key") << "@7/a" << "@7/a";
}

void TestLoc::keyAndBack()
{
    QFETCH(QString, path);
    QFETCH(QString, key);
    loc::setAnchors(usbAnchors());
    QCOMPARE(loc::key(path), key);
    // The way back is skipped for input that is already a key, since full("@7/a") gives
    // "/media/usb/a" and not the input.
    if (!path.isEmpty() && !loc::isKey(path)) {
        QCOMPARE(loc::full(key), path);
        QCOMPARE(loc::fullStrict(key), path);
    }
}

void TestLoc::tiesAndDisplaced_data()
{
    QTest::addColumn<QList<qint64>>("displaced");
    QTest::addColumn<QString>("key");
    QTest::newRow("none displaced: smaller id") << QList<qint64>{} << "@4/x";
    QTest::newRow("smaller displaced: the other") << QList<qint64>{4} << "@9/x";
    QTest::newRow("both displaced: smaller id") << QList<qint64>{4, 9} << "@4/x";
}

void TestLoc::tiesAndDisplaced()
{
    QFETCH(QList<qint64>, displaced);
    QFETCH(QString, key);
    // The larger id comes first, so a choice by list position instead of by id would fail. The
    // list and the set are passed in, which leaves the global anchors out of it.
    const QList<Anchor> list{{9, {}, {}, QStringLiteral("/m")}, {4, {}, {}, QStringLiteral("/m")}};
    const QSet<qint64> set(displaced.begin(), displaced.end());
    QCOMPARE(loc::keyWith(list, QStringLiteral("/m/x"), set), key);
}

void TestLoc::badKeys()
{
    loc::setAnchors(usbAnchors());
    // An unknown anchor gives an empty path, not the key itself, which could otherwise be opened
    // as a relative file name.
    QCOMPARE(loc::full(QStringLiteral("@99/x")), QString());
    QCOMPARE(loc::fullStrict(QStringLiteral("@99/x")), QString());
    QCOMPARE(loc::full(QStringLiteral("@/x")), QString());
    // Zero means that there is no anchor, so no real anchor may have that id.
    QCOMPARE(loc::anchorIdOf(QStringLiteral("@/x")), 0);
    QCOMPARE(loc::anchorIdOf(QString()), 0);
    QCOMPARE(loc::anchorIdOf(QStringLiteral("@30/a")), 30);
    QVERIFY(loc::isRelative(QString()));
    // For a path under no anchor key() returns the path unchanged, whereas keyOrEmpty() returns
    // nothing.
    QCOMPARE(loc::keyOrEmpty(QStringLiteral("/home/me")), QString());
}

void TestLoc::strictRefusesAnotherDrive()
{
    // @5's drive is away and @6, present, now sits at the same place.
    loc::setAnchors({{5, QStringLiteral("old"), {}, QStringLiteral("/media/d")}, {6, QStringLiteral("new"), {}, QStringLiteral("/media/d")}});
    loc::setDisplacedAnchors({5});
    // The loose form ignores displacement and just puts the path together, so its result may lie
    // on the wrong drive.
    QCOMPARE(loc::full(QStringLiteral("@5/a")), QStringLiteral("/media/d/a"));
    QCOMPARE(loc::fullStrict(QStringLiteral("@5/a")), QString());
    QCOMPARE(loc::fullStrict(QStringLiteral("@6/a")), QStringLiteral("/media/d/a"));
    // Alone, a displaced anchor still opens.
    loc::setAnchors({{5, QStringLiteral("old"), {}, QStringLiteral("/media/d")}});
    QCOMPARE(loc::fullStrict(QStringLiteral("@5/a")), QStringLiteral("/media/d/a"));
}

void TestLoc::trackPaths_data()
{
    QTest::addColumn<QString>("full");
    QTest::addColumn<QString>("stored");
    QTest::newRow("inside the album") << "/media/usb/A/01.flac" << "01.flac";
    QTest::newRow("the album folder itself") << "/media/usb/A" << "";
    // A bare "@home.flac" would look like a key; the "./" in front marks it as a file name and is
    // dropped again on reading.
    QTest::newRow("a name beginning with @") << "/media/usb/A/@home.flac" << "./@home.flac";
    QTest::newRow("another anchor") << "/srv/music/B/1.flac" << "@30/B/1.flac";
    QTest::newRow("under no anchor") << "/opt/x.flac" << "/opt/x.flac";
}

void TestLoc::trackPaths()
{
    QFETCH(QString, full);
    QFETCH(QString, stored);
    loc::setAnchors(usbAnchors());
    // The album is given as a key while the track is a full path, so trackKey has to bring both to
    // one form before it compares them.
    const QString album = QStringLiteral("@7/A");
    QCOMPARE(loc::trackKey(album, full), stored);
    QCOMPARE(loc::trackFull(album, stored), full);
    // Stored once, stored again: unchanged.
    QCOMPARE(loc::trackKey(album, stored), stored);
}

void TestLoc::tracklistKeepsOtherFields()
{
    loc::setAnchors(usbAnchors());
    const QVariantList tracks{QVariantMap{{"path", "/media/usb/A/1.flac"}, {"title", "One"}, {"time", "3:00"}},
                              QVariantMap{{"title", "No path"}}};
    const QVariantList stored = loc::tracklistToStored(QStringLiteral("@7/A"), tracks);
    QCOMPARE(stored.at(0).toMap().value("path").toString(), QStringLiteral("1.flac"));
    QCOMPARE(stored.at(0).toMap().value("title").toString(), QStringLiteral("One"));
    // A track without a path comes back exactly as it was, with no empty path added.
    QCOMPARE(stored.at(1), tracks.at(1));
    QCOMPARE(loc::tracklistToFull(QStringLiteral("@7/A"), stored), tracks);
    // The album's drive is claimed by another anchor: nothing to open.
    loc::setAnchors({{7, {}, {}, QStringLiteral("/media/usb")}, {2, {}, {}, QStringLiteral("/media/usb")}});
    loc::setDisplacedAnchors({7});
    // trackFull follows the strict rule: anchor 7 is displaced and anchor 2 holds the same place,
    // so the result is empty.
    QCOMPARE(loc::trackFull(QStringLiteral("@7/A"), QStringLiteral("1.flac")), QString());
}

void TestLoc::within_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("within");
    QTest::newRow("trailing slash on the folder") << "/m/a/" << "/m/a/b" << true;
    QTest::newRow("same folder") << "/m/a" << "/m/a/" << true;
    // A shared beginning is not enough; the match must end at a slash.
    QTest::newRow("sibling with a longer name") << "/m/a" << "/m/ab" << false;
    // The root already ends in a slash, so simply adding one would look for "//" and find nothing.
    QTest::newRow("root holds everything") << "/" << "/x/y" << true;
    QTest::newRow("dot-dot resolved") << "/m/a" << "/m/a/b/../c" << true;
}

void TestLoc::within()
{
    QFETCH(QString, folder);
    QFETCH(QString, path);
    QFETCH(bool, within);
    QCOMPARE(loc::isWithin(folder, path), within);
}

// Runs the range in real SQLite, because it relies on how the database orders text: "0" is the
// character right after "/", so everything below "@3/" sorts before "@30".
void TestLoc::keyRangeSeparatesAnchors()
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("range"));
    db.setDatabaseName(QStringLiteral(":memory:"));
    QVERIFY(db.open());
    QSqlQuery q(db);
    QVERIFY(q.exec("CREATE TABLE albums(dir TEXT)"));
    // Three of the six belong to anchor 3: "@3" through the exact match, "@3/a" and "@3/a/b"
    // through the range. "@30" falls right on the upper bound, which is why that bound is
    // exclusive.
    for (const char *d : {"@3", "@3/a", "@3/a/b", "@30/a", "@3a", "@30"})
        QVERIFY(q.exec(QStringLiteral("INSERT INTO albums VALUES('%1')").arg(QLatin1String(d))));
    const loc::KeyRange r = loc::keyRange(QStringLiteral("@3/"));
    q.prepare("SELECT COUNT(*) FROM albums WHERE dir=? OR (dir>=? AND dir<?)");
    q.addBindValue(r.exact);
    q.addBindValue(r.low);
    q.addBindValue(r.high);
    QVERIFY(q.exec() && q.next());
    QCOMPARE(q.value(0).toInt(), 3);
    const loc::KeyRange root = loc::keyRange(QStringLiteral("/"));
    QCOMPARE(root.low, QStringLiteral("/"));
    QCOMPARE(root.high, QStringLiteral("0"));
}

void TestLoc::anchorFromMounts_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QString>("at");
    QTest::addColumn<QString>("uuid");
    QTest::addColumn<QString>("inner");
    QTest::newRow("on a drive of its own") << "/media/d/Music" << true << "/media/d" << "D" << "/sub";
    // On the root file system the folder itself becomes the anchor's place, not "/", and its path
    // is also kept as the inner part.
    QTest::newRow("on the root file system") << "/srv/music" << true << "/srv/music" << "R" << "/srv/music";
    // A missing folder keeps its place but is tied to no file system: uuid and inner stay empty.
    QTest::newRow("on the root file system, missing") << "/srv/gone" << false << "/srv/gone" << "" << "";
}

void TestLoc::anchorFromMounts()
{
    QFETCH(QString, folder);
    QFETCH(bool, exists);
    QFETCH(QString, at);
    QFETCH(QString, uuid);
    QFETCH(QString, inner);
    // The root file system is the entry with an empty place, not "/".
    const QList<platform::Mount> mounts{{QString(), QStringLiteral("R"), QString()},
                                        {QStringLiteral("/media/d"), QStringLiteral("D"), QStringLiteral("/sub")}};
    // Existence is answered by the row, so the result does not depend on the folders of the
    // machine running the test.
    const Anchor a = loc::anchorFromMounts(mounts, folder, [exists](const QString &) { return exists; });
    QCOMPARE(a.at, at);
    QCOMPARE(a.uuid, uuid);
    QCOMPARE(a.inner, inner);
    QCOMPARE(a.id, 0);
}

VELMORA_TEST_MAIN(TestLoc)
#include "tst_loc.moc"
