// The scanner's questions to other parts of the program are answered once start-up has installed
// them: disc folders of one album join by their shared names, various-artists words are known, and
// the folders a saved look found are identified.
#include "app/startup/scannerseams.h"
#include "library/library.h"
#include "library/scan/joindiscs.h"
#include "library/scan/lookneighbours.h"
#include "records/namefolding.h"
#include "records/namesimilarity.h"
#include "../../support/albumdbfixture.h"
#include "../../support/librarianfixture.h"
#include "../../support/testmain.h"

#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtTest/QtTest>

#include <thread>

using namespace velmora;

class TestScannerSeams : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void joinHelpersAnswerOnceInstalled()
    {
        scan::setDiscJoinHelpers({});
        QVERIFY(!scan::discJoinHelpers().isVariousArtists);
        installScannerSeams();
        const scan::DiscJoinHelpers &helpers = scan::discJoinHelpers();
        QVERIFY(helpers.isVariousArtists && helpers.isVariousArtists("Various Artists"));
        QVERIFY(!helpers.isVariousArtists("Nightfall"));
        QVERIFY(helpers.significantWords && helpers.significantWords("The Lanterns Live").contains("lanterns"));
        QVERIFY(helpers.nameSimilarity && helpers.nameSimilarity("The Lanterns", "Lanterns") >= 0.5);
        QVERIFY(helpers.nameSimilarity("The Lanterns", "Blue Hours") < 0.5);
        QVERIFY(helpers.romanise);
        QCOMPARE(helpers.romanise("Москва"), mb::romanise("Москва"));
        QVERIFY(helpers.romanise("Москва") != "Москва");
        // The sleeve beside the music: the scanner stores it as the album's cover.
        QVERIFY(helpers.folderPicture);
        QTemporaryDir album;
        QImage sleeve(4, 4, QImage::Format_RGB32);
        sleeve.fill(Qt::red);
        QVERIFY(sleeve.save(album.filePath("cover.jpg")));
        QCOMPARE(helpers.folderPicture(album.path()), album.filePath("cover.jpg"));
        QCOMPARE(helpers.folderPicture(album.filePath("nowhere")), QString());
    }

    void foundFoldersAreIdentified()
    {
        test::LibrarianRig rig;
        QVERIFY(rig.makeAlbumDatabase());
        QVERIFY(rig.openLibrary());
        const QString dir = test::LibrarianRig::dir("Found");
        QVERIFY(rig.addRecord(dir, "Six Rooms", "Ines Calder", {{"a", "3:21"}, {"b", "4:05"}, {"c", "3:07"},
                                                                {"d", "5:12"}, {"e", "4:23"}, {"f", "3:49"}},
                              QString()) > 0);
        installScannerSeams();
        // Called as the scan thread calls it after a saved look.
        std::thread scanThread([&rig, dir]() { scan::lookNeighbours().organiseFound(&rig.library(), {dir}); });
        scanThread.join();
        QCOMPARE(test::LibrarianRig::rows("SELECT mb_status, mbid FROM enrich_album WHERE dir=?", {dir}),
                 QStringList{"MB_OK|" + test::fixtureMbid(19)});
    }
};

VELMORA_TEST_MAIN(TestScannerSeams)
#include "tst_scannerseams.moc"
