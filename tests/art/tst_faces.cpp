// Artist photographs against stand-ins of the lookup service and the media repository, with an
// album database reader made by the test: the answers come at once and leave what is missing in
// bounded sets; one job resolves names and downloads, records the names in "resolved.json" and
// says so; credits name the photograph actually shown; nothing half-written stays behind.
#include "art/coverstore.h"
#include "art/downloadclient.h"
#include "art/faces.h"
#include "common/settings.h"
#include "library/library.h"
#include "records/currentdatabase.h"
#include "../support/audiofixtures.h"
#include "../support/libraryfixture.h"
#include "../support/logcollector.h"
#include "../support/picturefixtures.h"
#include "../support/picturestandins.h"
#include "../support/testmain.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDirIterator>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

#include <memory>

using namespace velmora;
using namespace velmora::art;
using test::PictureStandIns;

namespace {

// What the test's album database knows.
struct BookData
{
    QHash<QString, mb::Photo> byName;        // lower-case name
    QHash<QString, QByteArray> leadOf;       // sorted release ids joined by "," -> artist id
    QHash<QByteArray, mb::Photo> byId;
    QHash<QString, mb::Photo> credit;        // file
    QHash<QString, QList<mb::Credit>> people; // release id
    bool hasPhotos = true;
    int opened = 0;
};

class TestBook : public PhotoBook
{
public:
    explicit TestBook(std::shared_ptr<BookData> data) : m_data(std::move(data)) {}
    bool isOpen() const override { return true; }
    bool hasPhotos() const override { return m_data->hasPhotos; }
    mb::Photo artistPhotosByName(const QString &name) const override { return m_data->byName.value(name.toLower()); }
    QByteArray artistPhotoOfRelease(const QSet<QString> &ids) const override
    {
        QStringList sorted(ids.cbegin(), ids.cend());
        sorted.sort();
        return m_data->leadOf.value(sorted.join(','));
    }
    mb::Photo artistPhotoById(const QByteArray &id) const override { return m_data->byId.value(id); }
    mb::Photo photoCredit(const QString &file) const override { return m_data->credit.value(file); }
    QList<mb::Credit> credits(const QString &mbid, const QSet<QString> &) const override { return m_data->people.value(mbid); }

private:
    std::shared_ptr<BookData> m_data;
};

mb::Photo photo(const QString &file, const QString &author = "Someone", const QString &licence = "CC BY-SA 4.0")
{
    return {file, author, licence};
}

mb::Credit person(const QString &name, const QString &file)
{
    mb::Credit c;
    c.name = name;
    c.photo.file = file;
    return c;
}

QString lookupPath(const QString &file)
{
    return photoLookupUrl(file, 200).path().mid(1);
}

} // namespace

class TestFaces : public QObject
{
    Q_OBJECT
    QTemporaryDir m_temp;
    std::unique_ptr<PictureStandIns> m_services;
    std::unique_ptr<Library> m_library;
    std::unique_ptr<test::LogCollector> m_log;
    std::shared_ptr<BookData> m_book = std::make_shared<BookData>();
    QByteArray m_picture;

    void servePhoto(const QString &file, const QByteArray &bytes)
    {
        QVERIFY(m_services->serve(PictureStandIns::Lookup, lookupPath(file), bytes));
    }
    void album(const QString &dir, const QString &artist, const QString &mbid)
    {
        test::lib::run("INSERT INTO albums(dir, mtime, title, artist, artist_search) VALUES(?,1,?,?,?)",
                       {dir, dir, artist, Library::fold(artist)});
        test::lib::run("INSERT INTO enrich_album(dir, mbid, mb_status) VALUES(?,?,'MB_OK')", {dir, mbid});
    }
    QStringList leftovers() const
    {
        QStringList out;
        QDirIterator it(facesFolder(), QDir::Files);
        while (it.hasNext()) {
            const QString f = it.next();
            if (f.contains(".part") || f.contains("resolved.json.") )
                out << f;
        }
        return out;
    }
    static QJsonObject resolvedFile()
    {
        QFile f(facesFolder() + "/resolved.json");
        return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object() : QJsonObject();
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_log = std::make_unique<test::LogCollector>();
        test::lib::useRootOnlyMounts(m_temp);
        test::lib::removeLibraryFiles();
        Settings().clear();
        m_services = std::make_unique<PictureStandIns>();
        QVERIFY2(m_services->isValid(), qPrintable(m_services->error()));
        m_library = std::make_unique<Library>();
        m_library->waitForTidy();
        QVERIFY(test::writeFile(m_temp.filePath("records.db"), "an album database"));
        mb::noteCurrentDatabasePath(m_temp.filePath("records.db"));
        m_picture = test::pictureBytes(200, 250, "JPG", Qt::darkGreen, true);
        setPhotoBookOpener([data = m_book](const QString &) {
            ++data->opened;
            return std::make_unique<TestBook>(data);
        });
    }
    void cleanupTestCase()
    {
        setPhotoBookOpener({});
        m_library.reset();
        m_log.reset();
    }

    // The two addresses of a photograph: the width steps, the lookup service's identifier (the
    // MD5 of the file name in UUID grouping) and the file name percent-encoded.
    void addresses()
    {
        const QUrl lookup = photoLookupUrl("a b.jpg", 200);
        QVERIFY2(lookup.toString(QUrl::FullyEncoded).endsWith("/200/a%20b.jpg"), qPrintable(lookup.toString()));
        const QString md5 = QCryptographicHash::hash("a b.jpg", QCryptographicHash::Md5).toHex();
        const QStringList parts = lookup.path().split('/');
        QCOMPARE(parts.size(), 6);
        QCOMPARE(parts.at(3).size(), 36);
        QCOMPARE(parts.at(3).split('-').size(), 5);
        QCOMPARE(QString(parts.at(3)).remove('-'), md5);
        QCOMPARE(lookup.scheme(), QStringLiteral("https"));
        QVERIFY(lookup.toString().startsWith(pictureSources().lookupBase + "/v1/photo/"));

        const QUrl media = photoFileUrl("Café (1).jpg", 300);
        QCOMPARE(media.toString(QUrl::FullyEncoded),
                 pictureSources().mediaBase + "/wiki/Special:FilePath/Caf%C3%A9%20%281%29.jpg?width=500");
        QVERIFY(photoFileUrl("x.jpg", 2000).toString().endsWith("?width=1280"));
        QVERIFY(photoFileUrl("x.jpg", 640).toString().endsWith("?width=640"));
        QVERIFY(isPictureSource(media));
        QVERIFY(isPictureSource(lookup));
    }

    // The answer for one name, first match wins.
    void photoStates()
    {
        QSqlDatabase db = test::lib::gui();
        m_book->byName.insert("by name", photo("byname.jpg"));
        album("/m/rec1", "Through Records", "rel-1");
        album("/m/rec2", "Through Records", "rel-2");
        album("/m/rec3", "Unknown Lead", "rel-3");
        m_book->leadOf.insert("rel-1,rel-2", "ID-1");
        m_book->byId.insert("ID-1", photo("records.jpg"));
        TestBook book(m_book);
        QCOMPARE(artistPhotoState(nullptr, db, "Various Artists").state, 1);
        QCOMPARE(artistPhotoState(nullptr, db, "By Name").state, 2);
        const PhotoLookup byName = artistPhotoState(&book, db, "BY NAME");
        QCOMPARE(byName.state, 0);
        QCOMPARE(byName.photo.file, QStringLiteral("byname.jpg"));
        const PhotoLookup records = artistPhotoState(&book, db, "Through Records");
        QCOMPARE(records.state, 0);
        QCOMPARE(records.photo.file, QStringLiteral("records.jpg"));
        QCOMPARE(artistPhotoState(&book, db, "Unknown Lead").state, 1);
        QCOMPARE(artistPhotoState(&book, db, "Never Identified").state, 2);
        m_book->hasPhotos = false;
        QCOMPARE(artistPhotoState(&book, db, "Unknown Lead").state, 2);
        m_book->hasPhotos = true;
    }

    // The wall's road: answers at once, the missing queued once and within bounds, one job
    // resolves and downloads, then the answers turn into file URLs; credits of what is shown.
    void wallAnswersAndTheJob()
    {
        Faces faces(m_library.get());
        m_book->byName.insert("known", photo("known.jpg", "Ann Author", "CC BY 4.0"));
        m_book->byName.insert("anonymous", photo("anon.jpg", "", "Public domain"));
        m_book->byName.insert("broken", photo("broken.jpg"));
        m_book->credit.insert("records.jpg", photo("records.jpg", "Rec Author", "CC0"));
        servePhoto("known.jpg", m_picture);
        servePhoto("anon.jpg", m_picture);
        servePhoto("records.jpg", test::pictureBytes(120, 120, "PNG", Qt::blue));
        servePhoto("broken.jpg", m_picture.left(m_picture.size() / 2));

        QCOMPARE(faces.artistFace("Various Artists"), QString());
        QCOMPARE(faces.artistFace(""), QString());
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(faces.artistFace("Known"), QString());
            QCOMPARE(faces.artistFace("Anonymous"), QString());
            QCOMPARE(faces.artistFace("Broken"), QString());
            QCOMPARE(faces.artistFace("Through Records"), QString());
            QCOMPARE(faces.artistFace("Never Identified"), QString());
        }
        QCOMPARE(faces.filesWaiting(), 3);
        QCOMPARE(faces.namesWaiting(), 2);
        QCOMPARE(faces.artistFaceCredit("Known"), QVariantMap());

        QSignalSpy ready(&faces, &Faces::facesReady);
        m_services->clearRequests();
        faces.fetchArtistFaces();
        QVERIFY(faces.jobRunning());
        QCOMPARE(faces.filesWaiting(), 0);
        QCOMPARE(faces.namesWaiting(), 0);
        faces.fetchArtistFaces(); // one artists' job at a time
        QVERIFY(ready.wait(60000));
        QCOMPARE(ready.size(), 1);
        QCOMPARE(ready.first().first().toString(), QStringLiteral(":artists"));
        QVERIFY(!faces.jobRunning());
        // Every download came at width 200 from the lookup service; one each.
        QStringList asked;
        for (const QString &line : m_services->requestsOf(PictureStandIns::Lookup))
            asked << line.section(' ', 3, 3).section('/', 5);
        asked.sort();
        QCOMPARE(asked, (QStringList{"anon.jpg", "broken.jpg", "known.jpg", "records.jpg"}));

        const QString known = faces.artistFace("Known");
        QCOMPARE(known, QUrl::fromLocalFile(facePhotoPath("known.jpg")).toString());
        QCOMPARE(faces.artistFace("Known"), known);
        QFile copy(facePhotoPath("known.jpg"));
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), m_picture);
        QVERIFY(!faces.artistFace("Through Records").isEmpty());
        QCOMPARE(faces.artistFace("Never Identified"), QString());
        // The cut picture left nothing and is not asked for again in this run.
        QCOMPARE(faces.artistFace("Broken"), QString());
        QVERIFY(!QFileInfo::exists(facePhotoPath("broken.jpg")));
        QCOMPARE(faces.filesWaiting(), 0);
        QCOMPARE(faces.namesWaiting(), 0);
        QCOMPARE(leftovers(), QStringList());

        // Credits: by name, through the records, and with an empty author.
        QCOMPARE(faces.artistFaceCredit("Known"), (QVariantMap{{"author", "Ann Author"}, {"licence", "CC BY 4.0"}}));
        QCOMPARE(faces.artistFaceCredit("Through Records"), (QVariantMap{{"author", "Rec Author"}, {"licence", "CC0"}}));
        QCOMPARE(faces.artistFaceCredit("Anonymous"), (QVariantMap{{"author", ""}, {"licence", "Public domain"}}));
        QCOMPARE(faces.artistFaceCredit("Broken"), QVariantMap());

        // The job's resolutions are kept for later runs, under this album database.
        const QJsonObject resolved = resolvedFile();
        QCOMPARE(resolved.value("db").toString(), mb::currentDatabasePath() + "|faces=3");
        QCOMPARE(resolved.value("names").toObject(),
                 (QJsonObject{{"Through Records", "records.jpg"}, {"Never Identified", ""}}));

        // A later run answers from the file without asking the album database for those names.
        {
            Faces later(m_library.get());
            m_book->byName.clear();
            QVERIFY(!later.artistFace("Through Records").isEmpty());
            QCOMPARE(later.artistFace("Never Identified"), QString());
            QCOMPARE(later.namesWaiting(), 0);
            // A file written under another album database is not believed.
            QFile f(facesFolder() + "/resolved.json");
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(R"({"db":"/elsewhere.db|faces=3","names":{"Stale":"stale.jpg"}})");
            f.close();
            Faces another(m_library.get());
            QCOMPARE(another.artistFace("Stale"), QString());
            QCOMPARE(another.namesWaiting(), 1);
        }
    }

    // At most 64 names and 64 files wait; one artists' job takes 24 names.
    void pendingBounds()
    {
        Faces faces(m_library.get());
        for (int i = 0; i < 70; ++i)
            faces.artistFace(QStringLiteral("Nobody %1").arg(i));
        QCOMPARE(faces.namesWaiting(), Faces::kPendingLimit);
        QSignalSpy ready(&faces, &Faces::facesReady);
        faces.fetchArtistFaces();
        QCOMPARE(faces.namesWaiting(), Faces::kPendingLimit - 24);
        QVERIFY(ready.wait(30000));
        // Resolved without a photograph: the names stay answered empty for the run.
        faces.fetchArtistFaces();
        QCOMPARE(faces.namesWaiting(), Faces::kPendingLimit - 48);
        QVERIFY(ready.wait(30000));
    }

    // A record's credits: photographs not on disk, each once, up to the limit (below 1 takes one);
    // no second job for the same record while one waits or runs; nothing for a record that is not
    // identified.
    void recordCredits()
    {
        Faces faces(m_library.get());
        album("/m/rec9", "Band", "rel-9");
        test::lib::run("INSERT INTO albums(dir, mtime, title, artist) VALUES('/m/plain',1,'x','y')");
        QVERIFY(writeWholeFile(facePhotoPath("ondisk.jpg")));
        m_book->people.insert("rel-9", {person("A", "pa.jpg"), person("B", "pa.jpg"), person("C", ""),
                                        person("D", "ondisk.jpg"), person("E", "pe.jpg"), person("F", "pf.jpg")});
        servePhoto("pa.jpg", m_picture);
        servePhoto("pe.jpg", test::pictureBytes(210, 210, "JPG", Qt::red, true));
        servePhoto("pf.jpg", "<html>no</html>");

        QSignalSpy ready(&faces, &Faces::facesReady);
        faces.fetchFaces("/m/plain");
        QVERIFY(!faces.jobRunning());
        m_services->clearRequests();
        faces.fetchFaces("/m/rec9", 0);
        QVERIFY(faces.jobRunning());
        faces.fetchFaces("/m/rec9");
        faces.artistFace("Somebody Else");
        faces.fetchArtistFaces(); // waits while a record's job runs
        QVERIFY(ready.wait(30000));
        QCOMPARE(ready.size(), 1);
        QCOMPARE(ready.first().first().toString(), QStringLiteral("/m/rec9"));
        QVERIFY(QFileInfo::exists(facePhotoPath("pa.jpg")));
        QCOMPARE(m_services->requestsOf(PictureStandIns::Lookup).size(), 1);

        // Then the rest, with the default limit: pa is on disk, pf is no picture.
        ready.clear();
        m_services->clearRequests();
        faces.fetchFaces("/m/rec9");
        QVERIFY(ready.wait(30000));
        QCOMPARE(m_services->requestsOf(PictureStandIns::Lookup).size(), 2);
        QVERIFY(QFileInfo::exists(facePhotoPath("pe.jpg")));
        QVERIFY(!QFileInfo::exists(facePhotoPath("pf.jpg")));
        QCOMPARE(leftovers(), QStringList());
        // A record's job whose downloads all fail says nothing.
        ready.clear();
        faces.fetchFaces("/m/rec9");
        QTRY_VERIFY_WITH_TIMEOUT(!faces.jobRunning(), 30000);
        QTest::qWait(200);
        QCOMPARE(ready.size(), 0);
        // Now the artists' job may run.
        faces.fetchArtistFaces();
        QVERIFY(faces.jobRunning());
        QVERIFY(ready.wait(30000));
    }

    // With the faces volume short of room, names are resolved and recorded but nothing is fetched;
    // when the lookup service does not answer, the media repository serves the photograph.
    void roomAndTheRepository()
    {
        m_book->byName.insert("roomless", photo("roomless.jpg"));
        album("/m/roomy", "Roomy", "rel-room");
        m_book->leadOf.insert("rel-room", "ID-ROOM");
        m_book->byId.insert("ID-ROOM", photo("roomy.jpg"));
        servePhoto("roomless.jpg", m_picture);
        {
            Faces faces(m_library.get());
            setFreeSpaceProbe([](const QString &) -> qint64 { return 10 << 20; });
            forgetFreeSpaceMemo();
            setMeasuredCacheBytes(1 << 30);
            faces.artistFace("Roomless");
            faces.artistFace("Roomy");
            QSignalSpy ready(&faces, &Faces::facesReady);
            m_services->clearRequests();
            faces.fetchArtistFaces();
            QVERIFY(ready.wait(30000));
            QCOMPARE(m_services->requests(), QStringList());
            QCOMPARE(resolvedFile().value("names").toObject().value("Roomy").toString(), QStringLiteral("roomy.jpg"));
            setFreeSpaceProbe(nullptr);
            forgetFreeSpaceMemo();
        }

        // The lookup service answers 503 without its header: the repository is asked instead.
        QVERIFY(m_services->serve(PictureStandIns::Media, "wiki/Special:FilePath/roomy.jpg", m_picture));
        Settings().setValue("art/lookupBase", m_services->base(PictureStandIns::Lookup) + "/status/503");
        reloadPictureSources();
        Faces faces(m_library.get());
        faces.artistFace("Roomy");
        QSignalSpy ready(&faces, &Faces::facesReady);
        m_services->clearRequests();
        faces.fetchArtistFaces();
        QVERIFY(ready.wait(30000));
        m_services->apply();
        endLookupSilence();
        QVERIFY(!faces.artistFace("Roomy").isEmpty());
        const QStringList media = m_services->requestsOf(PictureStandIns::Media);
        QCOMPARE(media.size(), 1);
        QCOMPARE(media.first().section(' ', 3, 3), QStringLiteral("/wiki/Special:FilePath/roomy.jpg?width=200"));
    }

private:
    static bool writeWholeFile(const QString &path)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        return test::writeFile(path, test::pictureBytes(100, 100, "JPG"));
    }
};

VELMORA_TEST_MAIN(TestFaces)
#include "tst_faces.moc"
