// A release's listing in the cover-art archive: the names given to its extra pictures, the file
// that keeps them, and which front is fetched at which size; asked of stand-ins on loopback.
#include "art/coverlisting.h"
#include "art/coverstore.h"
#include "common/settings.h"
#include "../support/picturefixtures.h"
#include "../support/picturestandins.h"
#include "../support/testmain.h"

#include <QtCore/QBuffer>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtNetwork/QNetworkAccessManager>
#include <QtTest/QtTest>

#include <memory>
#include <thread>

using namespace velmora;
using namespace velmora::art;
using test::PictureStandIns;

namespace {


// An image of a listing: "F" a front, "B" back, "M" medium, "BM" both, "P" a booklet page.
QJsonObject image(const QString &kind, const QJsonObject &thumbs = {})
{
    // The checks are separate, so "BM" puts both "Back" and "Medium" into the types, in that
    // order. An "F" matches none of them and keeps an empty array: a front is marked by its
    // "front" flag alone.
    QJsonArray types;
    if (kind.contains(QLatin1Char('B')))
        types << "Back";
    if (kind.contains(QLatin1Char('M')))
        types << "Medium";
    if (kind == "P")
        types << "Booklet";
    return QJsonObject{{"front", kind == "F"}, {"types", types}, {"thumbnails", thumbs}};
}

QByteArray listing(const QJsonArray &images)
{
    return QJsonDocument(QJsonObject{{"images", images}}).toJson();
}

// Both flags start false, so a row that expects true proves that the call set it.
struct Answer
{
    QByteArray front;
    bool none = false;
    bool unusable = false;
};

Answer ask(const QString &release, bool large)
{
    Answer a;
    std::thread worker([&] {
        QNetworkAccessManager manager;
        a.front = parseCoverArtListing(manager, release, large, nullptr, &a.none, &a.unusable);
    });
    worker.join();
    return a;
}

QByteArray expectFile(const QString &release)
{
    QFile f(coverFilePath("mb-" + release, ".expect"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
}

} // namespace

class TestCoverListing : public QObject
{
    Q_OBJECT
    QTemporaryDir m_temp;
    std::unique_ptr<PictureStandIns> m_services;

    QString storage(const QString &path) const { return m_services->base(PictureStandIns::Storage) + path; }

private Q_SLOTS:
    void initTestCase()
    {
        // Set before any request, so that the .expect files land in the temporary folder and not
        // in the real cache.
        Settings().setValue("storage/coversDir", m_temp.filePath("covers"));
        m_services = std::make_unique<PictureStandIns>();
        QVERIFY2(m_services->isValid(), qPrintable(m_services->error()));
        // The four pictures have the same size and differ only in colour. That makes their bytes
        // differ, and fronts() tells by the bytes which one was fetched.
        QVERIFY(m_services->serve(PictureStandIns::Storage, "big.jpg", test::pictureBytes(40, 40, "JPG", Qt::red)));
        QVERIFY(m_services->serve(PictureStandIns::Storage, "large.jpg", test::pictureBytes(40, 40, "JPG", Qt::green)));
        QVERIFY(m_services->serve(PictureStandIns::Storage, "500.jpg", test::pictureBytes(40, 40, "JPG", Qt::blue)));
        QVERIFY(m_services->serve(PictureStandIns::Storage, "small.jpg", test::pictureBytes(40, 40, "JPG", Qt::yellow)));
    }

    void names_data()
    {
        QTest::addColumn<QStringList>("kinds");
        QTest::addColumn<QStringList>("names");
        // The front gives no name, the two backs together give one "back" and the medium gives
        // "disc". With the first 40 of the 45 pages that makes 42 names.
        QStringList many{"F", "B", "B", "M"};
        QStringList expected{"back", "disc"};
        for (int i = 0; i < 45; ++i)
            many << "P";
        // Page numbers are padded to two digits: 1 becomes "p01" and 40 becomes "p40".
        for (int i = 1; i <= 40; ++i)
            expected << QStringLiteral("p%1").arg(i, 2, 10, QLatin1Char('0'));
        QTest::newRow("45 pages: 40 named") << many << expected;
        QTest::newRow("back and medium is a back") << QStringList{"BM", "F"} << QStringList{"back"};
        // The page counter moves only on pages, so the page after the back is "p02" and not "p03".
        // The names keep the order of the images.
        QTest::newRow("a back does not use up a page number") << QStringList{"P", "B", "P"} << QStringList{"p01", "back", "p02"};
        QTest::newRow("fronts only") << QStringList{"F", "F"} << QStringList{};
    }
    void names()
    {
        QFETCH(QStringList, kinds);
        QFETCH(QStringList, names);
        QJsonArray images;
        for (const QString &k : kinds)
            images << image(k);
        QCOMPARE(extraPictureNames(listing(images)), names);
        // Text that does not parse gives an empty list, the same result as a listing with fronts
        // only.
        QCOMPARE(extraPictureNames("not json"), QStringList());
    }

    // Which thumbnail of which front is fetched, and what is reported when none can be.
    void fronts_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("large");
        QTest::addColumn<QString>("fetched"); // file name served, or empty
        QTest::addColumn<bool>("none");
        QTest::addColumn<bool>("unusable");
        QTest::addColumn<QByteArray>("expect");
        const QJsonObject all{{"1200", storage("/big.jpg")}, {"large", storage("/large.jpg")},
                              {"500", storage("/500.jpg")}, {"small", storage("/small.jpg")}};
        const QJsonObject noBig{{"large", storage("/large.jpg")}, {"small", storage("/small.jpg")}};
        // The expected file holds the extra names, one to a line. The back stands before the front
        // here and still the front is found; a listing without extras leaves just "\n".
        QTest::newRow("large: 1200") << listing({image("B"), image("F", all)}) << true << "big.jpg" << false << false << QByteArray("back\n");
        QTest::newRow("large without 1200") << listing({image("F", noBig)}) << true << "large.jpg" << false << false << QByteArray("\n");
        QTest::newRow("small: 500") << listing({image("F", all)}) << false << "500.jpg" << false << false << QByteArray("\n");
        QTest::newRow("small without 500") << listing({image("F", noBig)}) << false << "small.jpg" << false << false << QByteArray("\n");
        // The first front points to a foreign host and the second has an empty address. Neither
        // ends the search: the third supplies big.jpg, and unusable stays false because a front
        // was found.
        QTest::newRow("unusable front skipped for the next")
            << listing({image("F", {{"1200", "https://example.com/x.jpg"}}), image("F", {{"1200", ""}}), image("F", all)}) << true
            << "big.jpg" << false << false << QByteArray("\n");
        QTest::newRow("no usable front") << listing({image("F", {{"1200", "http://" + storage("/big.jpg").mid(8)}}), image("P")}) << true
                                         << "" << false << true << QByteArray("p01\n");
        // Without a front it is none that is true, yet the names of the other pictures are kept.
        QTest::newRow("no front at all") << listing({image("M"), image("P")}) << true << "" << true << false << QByteArray("disc\np01\n");
        QTest::newRow("not a listing") << QByteArray("<html>") << true << "" << true << false << QByteArray("\n");
    }
    void fronts()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, large);
        QFETCH(QString, fetched);
        QFETCH(bool, none);
        QFETCH(bool, unusable);
        QFETCH(QByteArray, expect);
        // The row's name becomes the release: "large: 1200" turns into "large--1200", as the space
        // and the colon each become a hyphen. Row names therefore have to stay unique after this
        // replacement.
        const QString release = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')).replace(':', '-');
        QVERIFY(m_services->serve(PictureStandIns::Lookup, "v1/release/" + release.toLower(), body));
        const Answer a = ask(release, large);
        QFile served(m_services->root(PictureStandIns::Storage) + "/" + fetched);
        // An expected picture that cannot be read becomes "?", so a missing fixture fails the
        // comparison instead of passing as an empty front.
        QCOMPARE(a.front, fetched.isEmpty() ? QByteArray() : (served.open(QIODevice::ReadOnly) ? served.readAll() : QByteArray("?")));
        QCOMPARE(a.none, none);
        QCOMPARE(a.unusable, unusable);
        QCOMPARE(expectFile(release), expect);
        // No partial file may be left beside the finished one.
        QCOMPARE(QFileInfo::exists(coverFilePath("mb-" + release, ".expect.part")), false);
    }

    // The lookup service's own "not there" is the archive's answer: no direct request, no file.
    void notInTheArchive()
    {
        m_services->clearRequests();
        const Answer a = ask("absent-release", true);
        QCOMPARE(a.front, QByteArray());
        QVERIFY(a.none);
        QVERIFY(!a.unusable);
        // Here no file is written at all, unlike a listing that was received but has no extras,
        // which leaves a file with one newline.
        QCOMPARE(expectFile("absent-release"), QByteArray("<none>"));
        QCOMPARE(m_services->requestsOf(PictureStandIns::Archive), QStringList());
        QCOMPARE(m_services->requestsOf(PictureStandIns::Lookup).size(), 1);
    }
};

VELMORA_TEST_MAIN_IMPL(QGuiApplication, TestCoverListing)
#include "tst_coverlisting.moc"
