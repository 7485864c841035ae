// Sleeves for phones from the image worker over a small library of real picture files: the size a
// picture is sent at, which of an album's pictures an index names, the right-hand square of a wide
// tile, a box set's family cover, the answers when there is no picture or it cannot be read, a
// guest's share, the album's picture list, the warming of missing release art, and the picture
// stack's order, patience and making way for newer pictures.
#include "libraryfixture.h"
#include "logcollector.h"
#include "picturefixtures.h"
#include "picturerig.h"
#include "queryrig.h"
#include "testfiles.h"
#include "testmain.h"

#include "art/coverstore.h"
#include "common/loc.h"
#include "library/library.h"
#include "remote/queries/coverfiles.h"
#include "remote/queries/remoteworker.h"
#include "remote/queries/sharehooks.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QTemporaryDir>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtTest/QtTest>

#include <memory>

using namespace velmora;
using namespace velmora::test;

namespace {

// Both ids become cover store keys with an "mb-" prefix in preparingArt. The first release gets a
// list of pictures but no stored file, the second a list whose one picture is stored.
const QString kRelease = QStringLiteral("5e1f0c3a-7d2b-4c9e-8a10-2b3c4d5e6f70");
const QString kReleaseDone = QStringLiteral("6a2b1d4e-8f3c-4d0a-9b21-3c4d5e6f7081");

// Encodes a picture in memory, so that a test album is written from plain bytes and no sample file
// has to lie on disk.
QByteArray jpeg(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // JPEG loses detail, so the tests compare sizes exactly but colours only by the nearest known
    // one. Quality 95 keeps a flat colour close to the one painted.
    image.save(&buffer, "JPG", 95);
    return bytes;
}

QByteArray plain(int w, int h, const QColor &colour)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return jpeg(image);
}

// Left half one colour, right half another.
QByteArray halves(int w, int h, const QColor &left, const QColor &right)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(left);
    QPainter p(&image);
    // The right part takes w - w / 2 columns, so an odd width leaves no column unpainted: 5 gives
    // 2 left and 3 right.
    p.fillRect(w / 2, 0, w - w / 2, h, right);
    // The painter has to let go of the image before it is encoded, or the drawing may not be
    // complete.
    p.end();
    return jpeg(image);
}

// The name of the known colour nearest to the picture's centre.
QString colourAt(const QImage &image, int x, int y)
{
    // The sample is the pixel at x, y as the caller gives it. The names are those the data rows
    // expect, each a pure colour far from the others, so small JPEG errors can't turn one into
    // another.
    static const QList<QPair<QString, QColor>> known = {
        {"red", Qt::red}, {"green", Qt::green}, {"blue", Qt::blue}, {"yellow", Qt::yellow},
        {"magenta", Qt::magenta}, {"cyan", Qt::cyan}, {"white", Qt::white}, {"black", Qt::black}};
    const QColor c = image.pixelColor(x, y);
    QString best;
    int bestDistance = INT_MAX;
    for (const auto &k : known) {
        // The distance is the sum of the three channel differences. A decoded pixel of 254, 1, 0
        // is 2 away from red but 255 away from black or yellow, so it is named red.
        const int d = qAbs(c.red() - k.second.red()) + qAbs(c.green() - k.second.green()) + qAbs(c.blue() - k.second.blue());
        // The comparison is strict, so on a tie the colour listed first wins.
        if (d < bestDistance) {
            bestDistance = d;
            best = k.first;
        }
    }
    return best;
}

QString centreColour(const QImage &image)
{
    // A picture that could not be decoded gives an empty name, which fails the comparison instead
    // of reading a pixel that does not exist.
    return image.isNull() ? QString() : colourAt(image, image.width() / 2, image.height() / 2);
}

} // namespace

// The slots run in the order they are declared and share one library, one rig and the rig's list
// of answers. A test that counts answers therefore clears the list first, and one that changes an
// album's folder puts it back.
class TestArtAnswers : public QObject
{
    Q_OBJECT
    QTemporaryDir m_temp;
    std::unique_ptr<Library> m_library;
    // The rig is given a bare pointer to the library, so it has to go before m_library does. The
    // declaration order ensures that even when cleanupTestCase does not run.
    std::unique_ptr<PictureRig> m_rig;
    std::unique_ptr<LogCollector> m_log;

    // The full path below the temporary folder, which is also the text stored in albums.dir.
    // Requests and SQL must build it here, so that they name the same album.
    QString dir(const QString &name) const { return m_temp.filePath(QStringLiteral("Music/") + name); }

    // An album of the library whose folder holds the files; cover names the file of its sleeve.
    void album(const QString &name, const QMap<QString, QByteArray> &files, const QString &cover = QString())
    {
        const QString folder = dir(name);
        QVERIFY(QDir().mkpath(folder));
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            QVERIFY(writeFileMakingFolders(folder + QLatin1Char('/') + it.key(), it.value()));
        // The row is written directly, without a scan, so an album can name a sleeve that is
        // unreadable or have no files at all. The cover is stored as a full path, and an album
        // without one gets a null string.
        lib::run("INSERT INTO albums(dir, mtime, title, artist, cover) VALUES(?,1,?,'Someone',?)",
                 {folder, name, cover.isEmpty() ? QString() : folder + QLatin1Char('/') + cover});
    }
    QJsonObject art(const QString &name, const QJsonObject &fields = {}) const
    {
        // The request of the host's own phone: _guest is false and the id is 5, which pictures()
        // expects back. An empty name stays an empty dir and does not turn into the Music folder
        // itself.
        QJsonObject m{{"t", "art"}, {"id", 5}, {"dir", name.isEmpty() ? QString() : dir(name)}, {"_guest", false}};
        // Inserting replaces a key that is already there, so a row can override the id or _guest
        // as well as add size, face, tile or box.
        for (auto it = fields.begin(); it != fields.end(); ++it)
            m.insert(it.key(), it.value());
        return m;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_log = std::make_unique<LogCollector>();
        lib::startBelow(m_temp);
        loc::setAnchors({});
        m_library = lib::openTidied();

        // Cover, two booklet pages and a disc: four pictures in that order.
        album("Full", {{"cover.jpg", plain(400, 400, Qt::red)}, {"booklet 01.jpg", plain(120, 160, Qt::green)},
                       {"booklet 02.jpg", plain(120, 160, Qt::blue)}, {"cd.jpg", plain(150, 150, Qt::yellow)}},
              "cover.jpg");
        // No cover is named in the row, so the back has to be found by looking in the folder.
        album("BackOnly", {{"back.jpg", plain(200, 100, Qt::magenta)}});
        // Twice as wide as high, with the colours meeting at x = 1500. The right-hand square is
        // then exactly the blue half, and a cut taken anywhere else would bring in red.
        album("Wide", {{"cover.jpg", halves(3000, 1500, Qt::red, Qt::blue)}}, "cover.jpg");
        album("Small", {{"cover.jpg", plain(200, 200, Qt::cyan)}}, "cover.jpg");
        // Larger than the 2400 limit on both sides, so a request for 5000 is held back by the
        // limit and not by the picture's own size.
        album("Large", {{"cover.jpg", plain(2600, 2600, Qt::green)}}, "cover.jpg");
        album("NotAPicture", {{"cover.jpg", "this is a text, not a sleeve"}}, "cover.jpg");
        // Half the bytes of a real JPEG: it begins like a picture and ends too early, which is a
        // different failure from the text file above.
        const QByteArray whole = plain(300, 300, Qt::red);
        album("CutShort", {{"cover.jpg", whole.left(whole.size() / 2)}}, "cover.jpg");
        album("Nothing", {});
        album("Declined", {});
        // Declined and Waiting differ only in art_status: NONE leads to "no-art", OK to "not-yet".
        // The album Nothing has no row in enrich_album and covers the third case.
        lib::run("INSERT INTO enrich_album(dir, art_status) VALUES(?, 'NONE')", {dir("Declined")});
        album("Waiting", {});
        lib::run("INSERT INTO enrich_album(dir, art_status) VALUES(?, 'OK')", {dir("Waiting")});
        // The album's own cover is red and the family cover white, so the colour of the answer
        // tells which of the two was sent.
        album("BoxMember", {{"cover.jpg", plain(300, 300, Qt::red)}, {"family.jpg", plain(300, 300, Qt::white)}},
              "cover.jpg");
        album("BoxGone", {{"cover.jpg", plain(300, 300, Qt::red)}}, "cover.jpg");
        lib::run("UPDATE albums SET face=1, family_box='box1', family_cover_of='box1', family_cover=? WHERE dir=?",
                 {dir("BoxMember") + "/family.jpg", dir("BoxMember")});
        // The family cover names a file that is never written, so a box tile has to fall back to
        // the red cover.
        lib::run("UPDATE albums SET face=1, family_box='box2', family_cover_of='box2', family_cover=? WHERE dir=?",
                 {dir("BoxGone") + "/gone.jpg", dir("BoxGone")});
        // Pictures in a folder that is no album of the library.
        QVERIFY(writeFileMakingFolders(m_temp.filePath("Elsewhere/cover.jpg"), plain(100, 100, Qt::red)));

        installShareStandIns();
        lib::run("CREATE TABLE IF NOT EXISTS share_album(share_id TEXT, album_id INTEGER)");
        // The share "some" holds the album Full and nothing else. The ids are looked up by folder,
        // so this must follow the inserts of the albums.
        lib::run("INSERT INTO share_album SELECT 'some', id FROM albums WHERE dir=?", {dir("Full")});
        m_rig = std::make_unique<PictureRig>(m_library.get(), lib::gui().databaseName());
    }
    void cleanupTestCase()
    {
        // The rig goes first because it works on the library. The share hooks are taken out once
        // no worker can ask them any more, and the library is closed last.
        m_rig.reset();
        setShareStoreHooks({});
        m_library.reset();
    }

    // A row with an invalid QSize expects "no-art" and no picture. A row with an empty colour
    // skips the check of the centre.
    void pictures_data()
    {
        QTest::addColumn<QJsonObject>("request");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("colour");
        // Requested sizes are held between 64 and 2400, and a missing size counts as 300. These
        // apply to the host, while a guest has a lower ceiling, tested in guestSizes.
        QTest::newRow("10 is sent at 64") << art("Large", {{"size", 10}}) << QSize(64, 64) << "green";
        QTest::newRow("5000 is sent at 2400") << art("Large", {{"size", 5000}}) << QSize(2400, 2400) << "green";
        QTest::newRow("no size is 300") << art("Large") << QSize(300, 300) << "green";
        // The value is not rounded to 99 or 100: a fraction is treated as if no size had been
        // given.
        QTest::newRow("a size that is no whole number is 300") << art("Large", {{"size", 99.5}}) << QSize(300, 300) << "green";
        QTest::newRow("a small picture is never enlarged") << art("Small", {{"size", 300}}) << QSize(200, 200) << "cyan";
        // The index counts the cover first, then the booklet pages by name, then the disc. Each
        // picture has its own colour, and the cover of 400 is reduced to 300 while the smaller
        // ones keep their size.
        QTest::newRow("face 0 is the cover") << art("Full", {{"face", 0}}) << QSize(300, 300) << "red";
        QTest::newRow("face 1 the first booklet page") << art("Full", {{"face", 1}}) << QSize(120, 160) << "green";
        QTest::newRow("face 2 the second") << art("Full", {{"face", 2}}) << QSize(120, 160) << "blue";
        QTest::newRow("face 3 the disc") << art("Full", {{"face", 3}}) << QSize(150, 150) << "yellow";
        QTest::newRow("face -3 acts as 0") << art("Full", {{"face", -3}}) << QSize(300, 300) << "red";
        QTest::newRow("without a cover the back comes first") << art("BackOnly") << QSize(200, 100) << "magenta";
        // From 3000 by 1500 the columns 1500 to 2999 are kept, which makes a square of 1500, and
        // that is reduced to 300.
        QTest::newRow("a wide tile is its right-hand square")
            << art("Wide", {{"tile", true}}) << QSize(300, 300) << "blue";
        // The longer side is fitted to 300, so 3000 by 1500 becomes 300 by 150. Its centre lies on
        // the seam between the colours, so no centre colour is given and pictures() samples both
        // halves instead.
        QTest::newRow("the same cover not as a tile is whole") << art("Wide") << QSize(300, 150) << "";
        QTest::newRow("a tile with an index is no tile") << art("Wide", {{"tile", true}, {"face", 1}}) << QSize() << "";
        QTest::newRow("a box tile shows the family cover") << art("BoxMember", {{"box", true}}) << QSize(300, 300) << "white";
        QTest::newRow("a missing family cover leaves the album's own")
            << art("BoxGone", {{"box", true}}) << QSize(300, 300) << "red";
        QTest::newRow("not a box tile: the album's own cover") << art("BoxMember") << QSize(300, 300) << "red";
    }
    void pictures()
    {
        QFETCH(QJsonObject, request);
        QFETCH(QSize, size);
        QFETCH(QString, colour);
        const PictureAnswer a = m_rig->art(request);
        // QSize() is -1 by -1 and so invalid, which marks the rows that expect a refusal.
        if (!size.isValid()) {
            // An index past a tile's one picture.
            QCOMPARE(a.code(), QStringLiteral("no-art"));
            return;
        }
        // On a failure the whole answer is printed, so the log shows which error code came instead
        // of a picture.
        QVERIFY2(a.isPicture(), qPrintable(QJsonDocument(a.message).toJson()));
        QCOMPARE(a.message.value("id").toInt(), 5);
        QCOMPARE(a.message.value("mime").toString(), QStringLiteral("image/jpeg"));
        // The message announces the length of the picture that comes with it, and the two must
        // agree for the receiver to know where the picture ends.
        QCOMPARE(a.message.value("bytes").toInt(), int(a.bytes.size()));
        const QImage image = a.image();
        QCOMPARE(image.size(), size);
        if (!colour.isEmpty())
            QCOMPARE(centreColour(image), colour);
        // The seam is at x = 150, so columns 10 and 290 lie well inside their halves, and 75 is
        // the middle row.
        if (QTest::currentDataTag() == QByteArray("the same cover not as a tile is whole")) {
            QCOMPARE(colourAt(image, 10, 75), QStringLiteral("red"));
            QCOMPARE(colourAt(image, 290, 75), QStringLiteral("blue"));
        }
    }

    // A guest's ceiling is 1200, half of the host's 2400. Sizes below it are left as asked.
    void guestSizes_data()
    {
        QTest::addColumn<int>("asked");
        QTest::addColumn<int>("sent");
        QTest::newRow("1500 is 1200 for a guest") << 1500 << 1200;
        QTest::newRow("800 stays 800") << 800 << 800;
    }
    void guestSizes()
    {
        QFETCH(int, asked);
        QFETCH(int, sent);
        // A guest names an album by a token made for its share, not by its folder. The request has
        // no id, so the answer must not invent one.
        const PictureAnswer a = m_rig->art(QJsonObject{{"t", "art"}, {"dir", standInToken("whole", dir("Large"))},
                                                       {"size", asked}, {"_guest", true}, {"_share", "whole"}});
        QVERIFY(a.isPicture());
        QCOMPARE(a.image().size(), QSize(sent, sent));
        QVERIFY(!a.message.contains("id"));
    }

    void errors_data()
    {
        QTest::addColumn<QJsonObject>("request");
        QTest::addColumn<QString>("code");
        // Full has four pictures with the indexes 0 to 3, so 4 is the first one that does not
        // exist.
        QTest::newRow("past the last picture") << art("Full", {{"face", 4}}) << "no-art";
        // Without the mark the request is not taken for the host's: although the album has a
        // cover, the answer is the plain refusal.
        QTest::newRow("no guest mark from the intake") << [this] {
            QJsonObject m = art("Full");
            m.remove("_guest");
            return m;
        }() << "no-art";
        QTest::newRow("an empty folder") << art(QString()) << "not-found";
        QTest::newRow("a file that is no picture") << art("NotAPicture") << "no-art";
        QTest::newRow("a picture cut short") << art("CutShort") << "no-art";
        QTest::newRow("no picture, art declined") << art("Declined") << "no-art";
        // "not-yet" tells the host's phone that a picture may still come, "no-art" that asking
        // again is no use. An album without any art state counts as still open.
        QTest::newRow("no picture, art on its way") << art("Waiting") << "not-yet";
        QTest::newRow("no picture, no art state") << art("Nothing") << "not-yet";
        // The folder does hold a cover.jpg, but it is not sent. The answer is the same as for an
        // album still waiting for art, and only the log tells the two apart.
        QTest::newRow("a folder outside the library")
            << QJsonObject{{"t", "art"}, {"id", 5}, {"dir", m_temp.filePath("Elsewhere")}, {"_guest", false}} << "not-yet";
        QTest::newRow("a guest without a share") << art("Full", {{"_guest", true}}) << "no-art";
        // The host gets "not-yet" for this same album. A guest gets "no-art" here and in the rows
        // below whatever the reason, so the answer does not reveal the state of the library.
        QTest::newRow("a guest, no picture, art on its way")
            << QJsonObject{{"t", "art"}, {"dir", standInToken("whole", dir("Waiting"))}, {"_guest", true}, {"_share", "whole"}}
            << "no-art";
        QTest::newRow("a guest, no picture, art declined")
            << QJsonObject{{"t", "art"}, {"dir", standInToken("whole", dir("Declined"))}, {"_guest", true}, {"_share", "whole"}}
            << "no-art";
        QTest::newRow("a guest whose share was revoked")
            << QJsonObject{{"t", "art"}, {"dir", standInToken("gone", dir("Full"))}, {"_guest", true}, {"_share", "gone"}}
            << "no-art";
        // The token is made for the share "some", but Small is not among its albums, so a token
        // alone does not open a folder.
        QTest::newRow("a token of no album of the share")
            << QJsonObject{{"t", "art"}, {"dir", standInToken("some", dir("Small"))}, {"_guest", true}, {"_share", "some"}}
            << "no-art";
        // Full does belong to this share, so what is refused here is the form of the request: a
        // path is not accepted in place of a token.
        QTest::newRow("a folder for a token")
            << QJsonObject{{"t", "art"}, {"dir", dir("Full")}, {"_guest", true}, {"_share", "some"}} << "no-art";
    }
    void errors()
    {
        QFETCH(QJsonObject, request);
        QFETCH(QString, code);
        const PictureAnswer a = m_rig->art(request);
        QCOMPARE(a.message.value("t").toString(), QStringLiteral("err"));
        QCOMPARE(a.code(), code);
        QVERIFY(!a.message.contains("msg"));
        // The id comes back only if the request had one, so the rows with and without an id are
        // both covered by one line.
        QCOMPARE(a.message.contains("id"), request.contains("id"));
        QVERIFY(a.bytes.isEmpty());
    }

    void aFolderOutsideTheLibraryIsLogged()
    {
        // The row for the same folder in errors() has already logged this refusal, so the log must
        // be emptied for the count of one to hold.
        LogCollector::clear();
        QCOMPARE(m_rig->art(QJsonObject{{"t", "art"}, {"dir", m_temp.filePath("Elsewhere")}, {"_guest", false}}).code(),
                 QStringLiteral("not-yet"));
        QCOMPARE(LogCollector::count(QStringLiteral("remote art: refusing a folder that is not an album in the library: \"%1\"")
                                             .arg(m_temp.filePath("Elsewhere"))),
                 1);
    }

    void pictureLists_data()
    {
        QTest::addColumn<QString>("album");
        QTest::addColumn<QStringList>("kinds");
        QTest::newRow("cover, two booklet pages, disc") << "Full" << QStringList{"front", "booklet", "booklet", "disc"};
        QTest::newRow("only a back") << "BackOnly" << QStringList{"back"};
        QTest::newRow("nothing") << "Nothing" << QStringList{};
        // dir() makes this Music/../Elsewhere, and cleanPath below turns it into the real folder
        // beside Music. That folder holds a picture, yet the list must be empty.
        QTest::newRow("no album of the library") << "../Elsewhere" << QStringList{};
    }
    void pictureLists()
    {
        QFETCH(QString, album);
        QFETCH(QStringList, kinds);
        m_rig->answers().clear();
        const QJsonObject m{{"t", "q"}, {"q", "faces"}, {"id", "f"}, {"dir", QDir::cleanPath(dir(album))}};
        // The list is asked for on the worker through run(), and the request is captured by value,
        // so the call does not depend on a local variable here.
        m_rig->run([m](RemoteWorker &w) { w.facesList(3, m); });
        QCOMPARE(m_rig->answers().size(), 1);
        const QJsonObject r = m_rig->answers().first().message;
        QCOMPARE(r.value("t").toString(), QStringLiteral("r"));
        QCOMPARE(r.value("id").toString(), QStringLiteral("f"));
        QCOMPARE(r.value("total").toInt(), int(kinds.size()));
        QStringList got;
        for (const QJsonValue &row : r.value("rows").toArray())
            got << row.toObject().value("kind").toString();
        QCOMPARE(got, kinds);
    }

    void tileListsOnlyTheCover()
    {
        // With the last argument true, or without a library, only the first picture is named.
        // Otherwise all four are, and the short lists must start with the same file as the full
        // one.
        const CoverFiles all = coverFileFor(lib::gui(), m_library.get(), dir("Full"), false);
        const CoverFiles tile = coverFileFor(lib::gui(), m_library.get(), dir("Full"), true);
        const CoverFiles noLibrary = coverFileFor(lib::gui(), nullptr, dir("Full"), false);
        QCOMPARE(all.size(), 4);
        QCOMPARE(tile, CoverFiles{all.first()});
        QCOMPARE(noLibrary, CoverFiles{all.first()});
        QCOMPARE(all.first().second, dir("Full") + "/cover.jpg");
    }

    void preparingArt()
    {
        lib::run("INSERT INTO enrich_album(dir, mbid, mb_status) VALUES(?,?,'MB_OK')", {dir("Small"), kRelease});
        lib::run("INSERT INTO enrich_album(dir, mbid, mb_status) VALUES(?,?,'MB_OK')", {dir("BackOnly"), kReleaseDone});
        // The release offers a back and a page; for the second release both are stored.
        QVERIFY(writeFileMakingFolders(coverFilePath("mb-" + kRelease, ".expect"), "back\np01\n"));
        // This list has a single entry, back, and the next line stores that very picture, so
        // nothing of this release is left to fetch.
        QVERIFY(writeFileMakingFolders(coverFilePath("mb-" + kReleaseDone, ".expect"), "back\n"));
        QVERIFY(writeFileMakingFolders(coverFilePath("mb-" + kReleaseDone + "-back", ".jpg"), plain(50, 50, Qt::red)));

        LogCollector::clear();
        m_rig->answers().clear();
        // The count is compared with its value before the calls, so requests left over from other
        // tests do not matter.
        const int before = m_rig->artToFetchCount();
        m_rig->run([this](RemoteWorker &w) { w.prepareArt(dir("Small")); });
        QCOMPARE(m_rig->artToFetchCount(), before + 1);
        // Once a folder every 30 s.
        m_rig->run([this](RemoteWorker &w) { w.prepareArt(dir("Small")); });
        QCOMPARE(m_rig->artToFetchCount(), before + 1);
        // Everything stored: nothing to fetch.
        m_rig->run([this](RemoteWorker &w) { w.prepareArt(dir("BackOnly")); });
        QCOMPARE(m_rig->artToFetchCount(), before + 1);
        // Not identified: nothing either; no album of the library: refused and logged.
        m_rig->run([this](RemoteWorker &w) { w.prepareArt(dir("Full")); });
        m_rig->run([this](RemoteWorker &w) { w.prepareArt(m_temp.filePath("Elsewhere")); });
        QCOMPARE(m_rig->artToFetchCount(), before + 1);
        // The text must match the logged line letter for letter, including the folder, because the
        // count goes by the whole message.
        QCOMPARE(LogCollector::count(QStringLiteral("prepare-art: αρνούμαι φάκελο που δεν είναι δίσκος της βιβλιοθήκης: %1")
                                             .arg(m_temp.filePath("Elsewhere"))),
                 1);
        // Preparing art is a request without a reply: what was fetched, skipped or refused shows
        // only in the fetch count and the log.
        QVERIFY(m_rig->answers().isEmpty());
    }

    void folderArtIsRememberedUntilForgotten()
    {
        QVariantMap first;
        m_rig->run([this, &first](RemoteWorker &w) { first = w.folderArtCached(dir("Full")); });
        // The map groups the folder's pictures by kind, so the two booklet pages are one list
        // under "booklet".
        QCOMPARE(first.value("booklet").toList().size(), 2);
        // A third page arrives: the remembered map stands until the folder is forgotten.
        QVERIFY(writeFile(dir("Full") + "/booklet 03.jpg", plain(120, 160, Qt::white)));
        QVariantMap again;
        m_rig->run([this, &again](RemoteWorker &w) { again = w.folderArtCached(dir("Full")); });
        QCOMPARE(again.value("booklet").toList().size(), 2);
        // Forgetting is done by folder: dropping another one must leave the remembered map of Full
        // with its two pages.
        m_rig->run([this, &again](RemoteWorker &w) {
            w.forgetFolderArt(dir("Other"));
            again = w.folderArtCached(dir("Full"));
        });
        QCOMPARE(again.value("booklet").toList().size(), 2);
        m_rig->run([this, &again](RemoteWorker &w) {
            w.forgetFolderArt(dir("Full"));
            again = w.folderArtCached(dir("Full"));
        });
        QCOMPARE(again.value("booklet").toList().size(), 3);
        // The page is removed and the folder forgotten once more. Otherwise the map would go on
        // naming a file that is gone, and Full would have five pictures for later tests.
        QVERIFY(QFile::remove(dir("Full") + "/booklet 03.jpg"));
        m_rig->run([this](RemoteWorker &w) { w.forgetFolderArt(dir("Full")); });
    }

    void theStackServesNewestFirst()
    {
        m_rig->answers().clear();
        // While the worker is held, all three requests pile up. Without that the first could be
        // served before the others arrive, and the order would prove nothing.
        QVERIFY(m_rig->hold());
        for (int i = 1; i <= 3; ++i)
            m_rig->worker().enqueuePicture(quint64(i), art("Small", {{"id", i}}), false);
        m_rig->release();
        QVERIFY(m_rig->waitFor(3));
        QList<int> order;
        for (const PictureAnswer &a : m_rig->answers()) {
            QVERIFY(a.isPicture());
            // Each request was queued under a phone number equal to its id, so this shows that the
            // answer went to the phone that asked.
            QCOMPARE(a.sid, quint64(a.message.value("id").toInt()));
            order << a.message.value("id").toInt();
        }
        QCOMPARE(order, (QList<int>{3, 2, 1}));
    }

    void droppedPicturesAreNotServed()
    {
        m_rig->answers().clear();
        // Phone 1 has one entry below and one above that of phone 2, so dropping has to find both
        // and leave the one between them.
        QVERIFY(m_rig->hold());
        m_rig->worker().enqueuePicture(1, art("Small", {{"id", 1}}), false);
        m_rig->worker().enqueuePicture(2, art("Small", {{"id", 2}}), false);
        m_rig->worker().enqueuePicture(1, art("Small", {{"id", 3}}), false);
        m_rig->worker().dropPictures(1);
        m_rig->release();
        QVERIFY(m_rig->waitFor(1));
        // The dropped entries' serving calls find the other phone's picture or nothing.
        m_rig->run([](RemoteWorker &) {});
        // Counted only after an empty call has gone through the worker, so that a picture served
        // by mistake would already be in the list.
        QCOMPARE(m_rig->answers().size(), 1);
        QCOMPARE(m_rig->answers().first().message.value("id").toInt(), 2);
    }

    void theOldestGivesWayOnlyAfter1500ms()
    {
        m_rig->answers().clear();
        QVERIFY(m_rig->hold());
        m_rig->worker().enqueuePicture(4, art("Small", {{"id", "old"}}), false);
        QJsonValue id;
        // The entry has only just been queued, so it may not be pushed out yet, and the call
        // reports false.
        QVERIFY(!m_rig->worker().supersedeOldest(4, &id));
        QTest::qWait(1600);
        m_rig->worker().enqueuePicture(4, art("Small", {{"id", "new"}}), false);
        // Phone 5 has nothing waiting. The old entry of phone 4 must not be taken on its behalf.
        QVERIFY(!m_rig->worker().supersedeOldest(5, &id));
        // On success the entry leaves the stack and its id is handed back, so the caller can tell
        // the phone which request was given up.
        QVERIFY(m_rig->worker().supersedeOldest(4, &id));
        QCOMPARE(id.toString(), QStringLiteral("old"));
        // The newer one has waited less than 1500 ms.
        QVERIFY(!m_rig->worker().supersedeOldest(4, &id));
        m_rig->release();
        QVERIFY(m_rig->waitFor(1));
        // An empty call lets the serving call of the removed entry run first. If "old" were still
        // served, there would be two answers below.
        m_rig->run([](RemoteWorker &) {});
        QCOMPARE(m_rig->answers().size(), 1);
        QCOMPARE(m_rig->answers().first().message.value("id").toString(), QStringLiteral("new"));
    }

    void aPictureThatWaited12sIsBusy()
    {
        m_rig->answers().clear();
        QVERIFY(m_rig->hold());
        m_rig->worker().enqueuePicture(6, art("Small", {{"id", 9}}), false);
        // The second request has no id, so that its "busy" answer can be checked for not carrying
        // one.
        QJsonObject noId = art("Small");
        noId.remove("id");
        m_rig->worker().enqueuePicture(6, noId, false);
        // A little over the 12 s limit, so both entries are too old when the worker gets to them.
        QTest::qWait(12100);
        m_rig->release();
        QVERIFY(m_rig->waitFor(2));
        for (const PictureAnswer &a : m_rig->answers()) {
            QCOMPARE(a.code(), QStringLiteral("busy"));
            QVERIFY(!a.message.contains("msg"));
            QVERIFY(a.bytes.isEmpty());
        }
        // The newest is answered first even when it is refused, so the request without an id comes
        // before number 9.
        QVERIFY(!m_rig->answers().at(0).message.contains("id"));
        QCOMPARE(m_rig->answers().at(1).message.value("id").toInt(), 9);
    }
};

VELMORA_TEST_MAIN_IMPL(QGuiApplication, TestArtAnswers)
#include "tst_artanswers.moc"
