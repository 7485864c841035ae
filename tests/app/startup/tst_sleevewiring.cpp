// The sleeves as the program builds them: the window's "sleeves" object, asked for the missing
// covers, gives a release the archive has no front for the front of the nearest edition of its
// album, which it learns from the album database in use; the record's note says where the front
// came from. A release whose album has no other edition with a front keeps the archive's "none".
#include "app/startup/objectgraph.h"
#include "art/coverstore.h"
#include "audio/audioengine.h"
#include "common/settings.h"
#include "library/library.h"
#include "library/pictures/coverurl.h"
#include "records/currentdatabase.h"
#include "../../support/albumdbfixture.h"
#include "../../support/libraryfixture.h"
#include "../../support/logcollector.h"
#include "../../support/picturefixtures.h"
#include "../../support/picturestandins.h"
#include "../../support/testmain.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>
#include <QtGui/QGuiApplication>
#include <QtQml/QQmlContext>
#include <QtQml/QQmlEngine>
#include <QtSql/QSqlQuery>
#include <QtTest/QtTest>

#include <memory>

using namespace velmora;
using test::PictureStandIns;

class TestSleeveWiring : public QObject
{
    Q_OBJECT
    QTemporaryDir m_temp;

    // "status|art release" of an album.
    static QString verdict(const QString &dir)
    {
        QSqlQuery q(test::lib::gui());
        q.prepare("SELECT art_status, art_mbid FROM enrich_album WHERE dir=?");
        q.addBindValue(dir);
        if (!q.exec() || !q.next())
            return "<no row>";
        return q.value(0).toString() + "|" + q.value(1).toString();
    }

private Q_SLOTS:
    void anotherEditionsFront()
    {
        test::LogCollector log;
        test::lib::useRootOnlyMounts(m_temp);
        test::lib::removeLibraryFiles();
        Settings().clear();
        PictureStandIns services;
        QVERIFY2(services.isValid(), qPrintable(services.error()));
        // The curated album database: album 1 has release 2 without a front and release 3 with
        // one; album 2 has release 4 without a front and release 5, which the archive lacks too.
        const QString albumDb = m_temp.filePath("records.db");
        QVERIFY(test::makeAlbumDb(albumDb));
        mb::noteCurrentDatabasePath(albumDb);
        const QByteArray front = test::pictureBytes(300, 300, "JPG", Qt::blue, true);
        QVERIFY(services.serve(PictureStandIns::Storage, "front.jpg", front));
        const QJsonObject image{{"front", true}, {"types", QJsonArray{"Front"}},
                                {"thumbnails", QJsonObject{{"1200", services.base(PictureStandIns::Storage) + "/front.jpg"}}}};
        QVERIFY(services.serve(PictureStandIns::Lookup, "v1/release/" + test::fixtureMbid(3),
                               QJsonDocument(QJsonObject{{"images", QJsonArray{image}}}).toJson()));

        Library library;
        library.waitForTidy();
        // Both records were identified before this run, so the graph's fetch finds them waiting.
        const QList<QPair<QString, int>> records{{"/music/remaster", 2}, {"/music/harbour", 4}};
        for (const auto &[dir, release] : records) {
            test::lib::run("INSERT INTO albums(dir, mtime, title, artist, cover, track_count) VALUES(?,1,?,'Band','',10)", {dir, dir});
            test::lib::run("INSERT INTO enrich_album(dir, mbid, mb_status) VALUES(?,?,'MB_OK')", {dir, test::fixtureMbid(release)});
        }
        AudioEngine engine;
        ObjectGraph graph(library, engine, {QStringLiteral("velmora")});
        QQmlEngine qml;
        graph.publish(*qml.rootContext());
        QObject *sleeves = qml.rootContext()->contextProperty("sleeves").value<QObject *>();
        QVERIFY(sleeves);
        QVERIFY(QMetaObject::invokeMethod(sleeves, "findMissingCovers"));

        QTRY_COMPARE_WITH_TIMEOUT(verdict("/music/remaster"), "OK|" + test::fixtureMbid(3), 120000);
        QTRY_COMPARE_WITH_TIMEOUT(verdict("/music/harbour"), QStringLiteral("NONE|"), 120000);
        QFile sleeve(coverRefToLocalPath(test::lib::value("SELECT cover FROM albums WHERE dir='/music/remaster'").toString()));
        QVERIFY(sleeve.open(QIODevice::ReadOnly));
        QCOMPARE(sleeve.readAll(), front);
        QCOMPARE(library.coverNote("/music/remaster"), QStringLiteral("another edition"));
        QCOMPARE(test::lib::value("SELECT cover FROM albums WHERE dir='/music/harbour'").toString(), QString());
        QTRY_VERIFY_WITH_TIMEOUT(!graph.sleeves.coversFetching(), 120000);
    }
};

VELMORA_TEST_MAIN_IMPL(QGuiApplication, TestSleeveWiring)
#include "tst_sleevewiring.moc"
