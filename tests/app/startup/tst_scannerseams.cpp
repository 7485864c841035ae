// The scanner's questions to other parts of the program are answered once start-up has installed
// them: disc folders of one album join by their shared names, various-artists words are known.
#include "app/startup/scannerseams.h"
#include "library/scan/joindiscs.h"
#include "records/namefolding.h"
#include "records/namesimilarity.h"
#include "../../support/testmain.h"

#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtTest/QtTest>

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
};

VELMORA_TEST_MAIN(TestScannerSeams)
#include "tst_scannerseams.moc"
