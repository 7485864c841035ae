// The built program gives albums their sleeves: a look made by "--scan" stores the picture beside
// the music and the one inside the files, and "--covertest" reports what the files would give.
#include "library/schema/dbutil.h"
#include "library/library.h"
#include "common/loc.h"
#include "common/settings.h"
#include "../../support/audiofixtures.h"
#include "../../support/childprogram.h"
#include "../../support/libraryfixture.h"
#include "../../support/picturefixtures.h"
#include "../../support/testmain.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtSql/QSqlQuery>
#include <QtTest/QSignalSpy>


using namespace velmora;


// A single slot follows three albums through two runs of the built program, with the library on
// disk as the link between them. The test's own Library objects live in inner blocks, so each is
// gone before a child opens the same files.
class TestSelfTestCovers : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void programGivesSleeves()
    {
        test::lib::removeLibraryFiles();
        Settings().clear();
        QTemporaryDir temp;
        const QString music = temp.path() + "/Music";
        QVERIFY(QDir().mkpath(music));
        {
            Library library;
            library.waitForTidy();
            // The spy is connected before the scan is asked for, so a quick finish cannot slip
            // past it.
            QSignalSpy settled(&library, &Library::scanSettled);
            library.scanOnceAfterFirstFrame();
            if (library.scanning())
                QVERIFY(settled.wait(120000));
            // The folder is added while still empty. The albums are written only after this
            // Library is gone, so it is the child's scan that has to find them.
            library.addFolder(music);
            QTRY_VERIFY_WITH_TIMEOUT(!library.scanning(), 120000);
        }
        QVERIFY(test::makeTaggedFlac(music + "/Sleeved/01.flac", "Sleeved", "Band", "One"));
        QVERIFY(test::writeFile(music + "/Sleeved/front.jpg", test::pictureBytes(20, 20, "JPG")));
        QVERIFY(test::makeTaggedFlac(music + "/Inside/01.flac", "Inside", "Band", "One"));
        QVERIFY(test::embedFlacFront(music + "/Inside/01.flac", test::pictureBytes(150, 150, "JPG")));
        QVERIFY(test::makeTaggedFlac(music + "/Bare/01.flac", "Bare", "Band", "One"));

        test::ChildProgram child;
        child.start({"--scan"});
        QVERIFY(child.finish(300000));
        QCOMPARE(child.exitCode(), 0);
        // Two albums are probed, not three: Sleeved already has the picture beside its music. Of
        // Inside and Bare only the first holds one, hence filled=1.
        QVERIFY2(child.standardError().contains("[covers] out of the files themselves: probed=2 filled=1"),
                 qPrintable(child.standardError().right(2000)));

        {
            Library library;
            library.waitForTidy();
            QMap<QString, QString> covers;
            QSqlQuery q(test::lib::gui());
            QVERIFY(q.exec("SELECT title, cover FROM albums"));
            while (q.next())
                covers.insert(q.value(0).toString(), q.value(1).toString());
            QCOMPARE(covers.size(), 3);
            // The cover is stored as a key, which has to be resolved before it can be compared
            // with a path.
            QCOMPARE(loc::resolveKey(covers.value("Sleeved")), music + "/Sleeved/front.jpg");
            QVERIFY2(covers.value("Inside").startsWith("cache:"), qPrintable(covers.value("Inside")));
            QCOMPARE(covers.value("Bare"), QString());
            // Blanking this cover gives the next run something to find: Sleeved keeps its cover,
            // Inside and Bare have none, so it reports 1 with and 2 blank.
            test::lib::run("UPDATE albums SET cover='' WHERE title='Inside'");
        }

        test::ChildProgram probe;
        probe.start({"--covertest", "10"});
        QVERIFY(probe.finish(120000));
        QCOMPARE(probe.exitCode(), 0);
        const QString out = probe.standardError();
        QVERIFY2(out.contains("albums=3  with cover=1  blank=2"), qPrintable(out.right(2000)));
        // Bare has no picture anywhere, so 1 of the 2 blank albums carries one, which is 50.0%.
        QVERIFY2(out.contains("probed 2 blank albums → 1 carry the sleeve inside the music file (50.0%)"), qPrintable(out.right(2000)));
        QVERIFY(out.contains("1 samples written to /tmp/velmora-covertest"));
    }
};

VELMORA_TEST_MAIN_IMPL(QGuiApplication, TestSelfTestCovers)
#include "tst_selftestcovers.moc"
