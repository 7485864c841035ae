// Sorting a flat covers folder into bucket folders at the library's opening: release and embedded
// pictures move, album rows follow in both stored forms, everything else stays; a refused rewrite
// puts the picture back and leaves the marker unwritten; after the marker nothing moves.
#include "common/settings.h"
#include "app/startup/scannerseams.h"
#include "art/cacheshard.h"
#include "art/coverstore.h"
#include "library/library.h"
#include "common/loc.h"
#include "../support/audiofixtures.h"
#include "../support/libraryfixture.h"
#include "../support/logcollector.h"
#include "../support/testmain.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QUrl>
#include <QtGui/QGuiApplication>
#include <QtTest/QtTest>

#include <memory>

using namespace velmora;

namespace {

const QString release = QStringLiteral("mb-0f3c9a52-1d2e-4b7a-9c01-5e6f7a8b9c0d.jpg");
const QString upper = QStringLiteral("mb-AB3c9a52-1d2e-4b7a-9c01-5e6f7a8b9c0d-back.jpg");
const QString embedded = QStringLiteral("em-c1d2e3f4a5b6c7d8e9f0a1b2c3d4e5f6a7b8c9d0.png");
const QString cassette = QStringLiteral("cassette-0123456789abcdef-v3.png");
const QString notOurs = QStringLiteral("Mb-0f3c9a52-1d2e-4b7a-9c01-5e6f7a8b9c0d.jpg");

QString root(const QString &name) { return coversFolder() + QLatin1Char('/') + name; }
QString url(const QString &path) { return QUrl::fromLocalFile(path).toString(); }

QString coverOf(const QString &dir)
{
    return test::lib::value(QStringLiteral("SELECT cover FROM albums WHERE dir=?"), {dir}).toString();
}

} // namespace

class TestCacheShard : public QObject
{
    Q_OBJECT
    std::unique_ptr<test::LogCollector> m_log;

    void addAlbum(const QString &dir, const QString &cover)
    {
        test::lib::run(QStringLiteral("INSERT INTO albums(dir, mtime, title, artist, cover) VALUES(?, 0, 'T', 'A', ?)"), {dir, cover});
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_log = std::make_unique<test::LogCollector>();
        test::lib::removeLibraryFiles();
        Settings().clear();
        loc::setAnchors({});
        QVERIFY(!QFileInfo::exists(coversFolder()));
    }

    // The program's own opening does the work, once the scanner's seams are installed.
    void openingSortsTheRoot()
    {
        {
            Library first;
            first.waitForTidy();
            // No covers folder yet: nothing to sort and no marker.
            QSqlDatabase db = test::lib::gui();
            shardCoverCache(db);
            QVERIFY(!QFileInfo::exists(coversFolder()));

            QVERIFY(QDir().mkpath(coversFolder()));
            for (const QString &name : {release, upper, embedded, cassette, notOurs})
                QVERIFY(test::writeFile(root(name), name.toUtf8()));
            addAlbum("/m/a", "cache:" + release);
            addAlbum("/m/b", url(root(embedded)));
            addAlbum("/m/c", "cache:" + cassette);
            addAlbum("/m/d", "cache:" + upper);
        }
        installScannerSeams();
        Library library;
        library.waitForTidy();

        QCOMPARE(coverOf("/m/a"), "cache:0f/" + release);
        QCOMPARE(coverOf("/m/b"), url(coversFolder() + "/c1/" + embedded));
        QCOMPARE(coverOf("/m/c"), "cache:" + cassette);
        QCOMPARE(coverOf("/m/d"), "cache:ab/" + upper);
        QVERIFY(QFileInfo::exists(coversFolder() + "/0f/" + release));
        QVERIFY(QFileInfo::exists(coversFolder() + "/ab/" + upper));
        QVERIFY(QFileInfo::exists(coversFolder() + "/c1/" + embedded));
        QVERIFY(QFileInfo::exists(root(cassette)));
        QVERIFY(QFileInfo::exists(root(notOurs)));
        QVERIFY(!QFileInfo::exists(root(release)));
        QVERIFY(QFileInfo::exists(root(".sharded")));
        QCOMPARE(test::LogCollector::count("[cache] moved 3 cached pictures into buckets"), 1);

        // After the marker a flat picture placed by hand stays where it is.
        const QString late = QStringLiteral("em-ffd2e3f4a5b6c7d8e9f0a1b2c3d4e5f6a7b8c9d0.jpg");
        QVERIFY(test::writeFile(root(late), "x"));
        QSqlDatabase db = test::lib::gui();
        shardCoverCache(db);
        QVERIFY(QFileInfo::exists(root(late)));
        QVERIFY(QFile::remove(root(late)));
    }

    // The database refuses a picture's new address: it goes back, every row names it where it
    // lies, and no marker is written, so the next opening resumes.
    void refusedRewritePutsThePictureBack()
    {
        Library library;
        library.waitForTidy();
        // As if the last pass had stopped early.
        QVERIFY(QFile::remove(root(".sharded")));
        const QString flat = QStringLiteral("em-77d2e3f4a5b6c7d8e9f0a1b2c3d4e5f6a7b8c9d0.jpg");
        QVERIFY(test::writeFile(root(flat), "x"));
        addAlbum("/m/e", "cache:" + flat);
        addAlbum("/m/f", url(root(flat)));
        test::lib::run("CREATE TRIGGER refuse_urls BEFORE UPDATE OF cover ON albums WHEN NEW.cover LIKE 'file:%' "
                       "BEGIN SELECT RAISE(ABORT, 'refused'); END");
        QSqlDatabase db = test::lib::gui();
        shardCoverCache(db);
        QVERIFY(QFileInfo::exists(root(flat)));
        QVERIFY(!QFileInfo::exists(coversFolder() + "/77/" + flat));
        QCOMPARE(coverOf("/m/e"), "cache:" + flat);
        QCOMPARE(coverOf("/m/f"), url(root(flat)));
        QVERIFY(!QFileInfo::exists(root(".sharded")));
        QCOMPARE(test::LogCollector::count("[cache] stopping: the database refused the new address of " + flat), 1);

        test::lib::run("DROP TRIGGER refuse_urls");
        shardCoverCache(db);
        QCOMPARE(coverOf("/m/e"), "cache:77/" + flat);
        QCOMPARE(coverOf("/m/f"), url(coversFolder() + "/77/" + flat));
        QVERIFY(QFileInfo::exists(root(".sharded")));
    }

    void cleanupTestCase() { m_log.reset(); }
};

VELMORA_TEST_MAIN_IMPL(QGuiApplication, TestCacheShard)
#include "tst_cacheshard.moc"
