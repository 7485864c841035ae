// The program's own photo book: with no reader installed by a test, artist photographs, the
// leading artist of a set of releases and the people on a release come from the album database
// through the matcher.
#include "albumdbfixture.h"
#include "art/faces.h"
#include "art/photobook.h"
#include "records/albumdbformat.h"
#include "testmain.h"

#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>

using namespace velmora;
using namespace velmora::art;

namespace {
// The number goes in twice as hex, zero-padded to 7 and 12 digits, and kind fills the three digits
// after the 8. So (7001, 1) gives 70001b59-0000-4000-8001-000000001b59, and the same number with
// another kind is a different id.
QString peopleMbid(int number, int kind = 0)
{
    return QStringLiteral("7%1-0000-4000-8%2-%3")
        .arg(number, 7, 16, QLatin1Char('0'))
        .arg(kind, 3, 16, QLatin1Char('0'))
        .arg(number, 12, 16, QLatin1Char('0'));
}
} // namespace

// The database is made once and shared; each test opens its own book on a file and drops it on
// return.
class TestPhotoBook : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("records.db"));
        QVERIFY(test::makeAlbumDb(m_path));
        // An empty opener has to be set before the first openPhotoBook call, or the tests could be
        // answered by something other than the file at m_path.
        setPhotoBookOpener({});
    }

    void answersFromTheAlbumDatabase()
    {
        const std::unique_ptr<PhotoBook> book = openPhotoBook(m_path);
        QVERIFY(book);
        QVERIFY(book->isOpen());
        QVERIFY(book->hasPhotos());
        // The capitals are deliberate: the name must be found whatever its case.
        QCOMPARE(book->artistPhotosByName(QStringLiteral("RHEA SOLANO")).file, QStringLiteral("Rhea_Solano.jpg"));
        QCOMPARE(book->photoCredit(QStringLiteral("Bo_Reed.jpg")).author, QStringLiteral("Author of Bo_Reed.jpg"));
        // The leader comes back as the binary form of an artist id, not as text, and can be passed
        // straight to artistPhotoById.
        const QByteArray leader = book->artistPhotoOfRelease(
            {peopleMbid(7101), peopleMbid(7102), peopleMbid(7103), peopleMbid(7104), peopleMbid(7105)});
        QCOMPARE(leader, mb::mbidBlob(peopleMbid(7001, 1)));
        QCOMPARE(book->artistPhotoById(leader).file, QStringLiteral("Rhea_Solano.jpg"));

        // The library's album artists come first.
        QStringList names;
        for (const mb::Credit &c : book->credits(peopleMbid(7130), {QStringLiteral("ana quill")}))
            names << c.name;
        QCOMPARE(names, (QStringList{"Ana Quill", "Bo Reed", "Di Voss", "Cy Tamm"}));
    }

    void facesResolveThroughIt()
    {
        // This block must end before removeDatabase: Qt warns that a connection is still in use
        // while a QSqlDatabase or QSqlQuery on it is alive.
        const std::unique_ptr<PhotoBook> book = openPhotoBook(m_path);
        {
            QSqlDatabase library = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("photobook-library"));
            library.setDatabaseName(QStringLiteral(":memory:"));
            QVERIFY(library.open());
            QSqlQuery q(library);
            // Both tables stay empty, so the library offers nothing to tell artists of the same
            // name apart.
            QVERIFY(q.exec(QStringLiteral("create table albums(dir text, artist_search text)")));
            QVERIFY(q.exec(QStringLiteral("create table enrich_album(dir text, mbid text, mb_status text)")));
            const PhotoLookup found = artistPhotoState(book.get(), library, QStringLiteral("Rhea Solano"));
            QCOMPARE(found.state, 0);
            QCOMPARE(found.photo.licence, QStringLiteral("CC BY-SA 4.0"));
            // Two artists of the name with photographs, and nothing identified in the library.
            const PhotoLookup ambiguous = artistPhotoState(book.get(), library, QStringLiteral("Double Face"));
            // State 2 comes with no photograph, where state 0 above came with one.
            QCOMPARE(ambiguous.state, 2);
            QVERIFY(ambiguous.photo.file.isEmpty());
            library.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("photobook-library"));
    }

    void refusedFileOpensNoBook()
    {
        const QString old = m_dir.filePath(QStringLiteral("old.db"));
        QVERIFY(test::makeAlbumDb(old, 0, {QStringLiteral("--schema"), QStringLiteral("10")}));
        const std::unique_ptr<PhotoBook> book = openPhotoBook(old);
        // A refused file still yields an object, so callers must ask isOpen() rather than test the
        // pointer; lookups on it return empty results.
        QVERIFY(book);
        QVERIFY(!book->isOpen());
        QVERIFY(book->artistPhotosByName(QStringLiteral("Rhea Solano")).file.isEmpty());
    }

private:
    // Removes the databases made in it when the test object is destroyed.
    QTemporaryDir m_dir;
    QString m_path;
};

VELMORA_TEST_MAIN(TestPhotoBook)
#include "tst_photobook.moc"
