// "--palettetest": the colour extraction's checks on painted sleeves all pass, their time is
// reported, and the live palette shows each real sleeve as swatches, telling a sleeve's own
// colours from the fallback ones, for a sleeve named on the command line or the library's own.
#include "common/runlog.h"
#include "common/settings.h"
#include "app/startup/selftest.h"
#include "library/schema/dbutil.h"
#include "library/library.h"
#include "../../support/audiofixtures.h"
#include "../../support/childprogram.h"
#include "../../support/libraryfixture.h"
#include "../../support/picturefixtures.h"
#include "../../support/testmain.h"

#include "logcollector.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtTest/QtTest>

using namespace velmora;

namespace {

const QStringList checkNames = {
    "two strong hues -> a usable palette",
    "...and they are the two that were painted",
    "the ground stays dark enough to sit behind them",
    "two hues too close together collapse into one",
    "a one-hue sleeve is still usable",
    "...and all three shades keep that single hue",
    "...and the three are told apart by depth or paleness",
    "a greyscale sleeve yields nothing to use",
    "an all-black sleeve yields nothing to use",
    "an all-white sleeve yields nothing to use",
    "an empty image is handled, not crashed on",
    "a dim sleeve is lifted rather than discarded",
};

// The live lines the run log kept since it was size long, without their time stamps.
QStringList liveLines(qsizetype size)
{
    QStringList out;
    const QStringList lines = sessionLogText().mid(size).split('\n', Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        const qsizetype at = line.indexOf(QLatin1String(" info   "));
        if (at >= 0)
            out << line.mid(at + 6);
    }
    return out;
}

} // namespace

class TestSelfTestPalette : public QObject
{
    Q_OBJECT
    QTemporaryDir m_temp;
    QString m_colourful, m_grey, m_broken;

private Q_SLOTS:
    void initTestCase()
    {
        test::lib::removeLibraryFiles();
        Settings().clear();
        QImage two(120, 120, QImage::Format_RGB32);
        two.fill(QColor(0xdc, 0x1e, 0x1e));
        for (int y = 0; y < 120; ++y)
            for (int x = 60; x < 120; ++x)
                two.setPixel(x, y, qRgb(0x1e, 0x28, 0xdc));
        m_colourful = m_temp.filePath("two hues.png");
        QVERIFY(two.save(m_colourful));
        m_grey = m_temp.filePath("grey.png");
        QVERIFY(test::writeFile(m_grey, test::pictureBytes(120, 120, "PNG", Qt::gray)));
        m_broken = m_temp.filePath("broken.jpg");
        QVERIFY(test::writeFile(m_broken, test::pictureBytes(120, 120, "JPG", Qt::red).left(100)));
    }

    // Each case: what follows the switch, and the live lines' sleeve marks and labels.
    void reportsChecksAndLivePalettes_data()
    {
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<bool>("fromLibrary");
        QTest::addColumn<QStringList>("marks");
        QTest::addColumn<QStringList>("labels");
        const QString colourfulUrl = QUrl::fromLocalFile(m_colourful).toString();
        QTest::newRow("a file URL: labelled by its file name")
            << QStringList{colourfulUrl} << false << QStringList{"sleeve"} << QStringList{"two hues.png"};
        QTest::newRow("a plain path: no label")
            << QStringList{m_colourful} << false << QStringList{"sleeve"} << QStringList{""};
        QTest::newRow("a grey sleeve: the fallback colours")
            << QStringList{QUrl::fromLocalFile(m_grey).toString()} << false << QStringList{"HASH  "} << QStringList{"grey.png"};
        QTest::newRow("a sleeve that does not decode: the fallback colours")
            << QStringList{QUrl::fromLocalFile(m_broken).toString()} << false << QStringList{"HASH  "} << QStringList{"broken.jpg"};
        QTest::newRow("another switch next: the library's sleeves, labelled by album")
            << QStringList{"--other", colourfulUrl} << true << QStringList{"sleeve", "HASH  "}
            << QStringList{"Bright", "Grey"};
        QTest::newRow("nothing next: the library's sleeves") << QStringList{} << true << QStringList{"sleeve", "HASH  "}
                                                             << QStringList{"Bright", "Grey"};
    }
    void reportsChecksAndLivePalettes()
    {
        QFETCH(QStringList, after);
        QFETCH(bool, fromLibrary);
        QFETCH(QStringList, marks);
        QFETCH(QStringList, labels);

        test::lib::removeLibraryFiles();
        Library library;
        library.waitForTidy();
        if (fromLibrary) {
            test::lib::run("INSERT INTO albums(dir, mtime, title, artist, cover) VALUES('/m/a',1,'Bright','X',?)", {m_colourful});
            test::lib::run("INSERT INTO albums(dir, mtime, title, artist, cover) VALUES('/m/b',1,'Grey','X',?)", {m_grey});
            test::lib::run("INSERT INTO albums(dir, mtime, title, artist, cover) VALUES('/m/c',1,'Bare','X','')");
        }
        const qsizetype logSize = sessionLogText().size();
        int status = -1;
        bool ran = false;
        QStringList lines;
        {
            // The run log behind the collector must see the lines too: the live part is read from it.
            test::LogCollector log(test::LogCollector::PassOn::Everything);
            ran = selftest::runGroup(selftest::thirdGroup(), QStringList{"velmora", "--palettetest"} + after, &library,
                                     nullptr, &status);
            lines = test::LogCollector::lines(QString());
        }
        QVERIFY(ran);
        QCOMPARE(status, selftest::passed);

        for (const QString &name : checkNames)
            QVERIFY2(lines.contains(QStringLiteral("  %1 ok").arg(name, -52)), qPrintable(name + "\n" + lines.join('\n')));
        QVERIFY(lines.filter(" FAIL").isEmpty());
        QVERIFY2(!lines.filter(QRegularExpression("^  extraction from a 64px sleeve: \\d+\\.\\d{3} ms$")).isEmpty(),
                 qPrintable(lines.join('\n')));

        QVERIFY(lines.contains(QStringLiteral("palettetest: ALL PASSED")));
        const QStringList live = liveLines(logSize);
        QCOMPARE(live.size(), marks.size());
        // Four swatches (base and three accents; the run log's copy has the escape character
        // replaced), the mark, the label.
        const QRegularExpression line("^  ((?:\uFFFD\\[48;2;\\d+;\\d+;\\d+m    \uFFFD\\[0m){4}) (sleeve|HASH  )  (.*)$");
        for (int i = 0; i < live.size(); ++i) {
            const QRegularExpressionMatch m = line.match(live.at(i));
            QVERIFY2(m.hasMatch(), qPrintable(live.at(i)));
            QCOMPARE(m.captured(2), marks.at(i));
            QCOMPARE(m.captured(3), labels.at(i));
        }
        if (marks.constFirst() == QLatin1String("HASH  ")) {
            // The fallback ground is the one asked for.
            QVERIFY2(live.constFirst().startsWith(QStringLiteral("  \uFFFD[48;2;38;32;25m")), qPrintable(live.constFirst()));
        }
    }

    // The built program answers the switch instead of opening its window and ends with the checks' status.
    void programRunsIt()
    {
        test::ChildProgram child;
        child.start({"--palettetest", QUrl::fromLocalFile(m_colourful).toString()});
        QVERIFY(child.finish(60000));
        QCOMPARE(child.exitCode(), 0);
        const QString err = child.standardError();
        QVERIFY2(err.contains("palettetest: ALL PASSED"), qPrintable(err.right(3000)));
        QVERIFY2(err.contains(" sleeve  two hues.png"), qPrintable(err.right(3000)));
        // The swatches reach the terminal as colour sequences.
        QVERIFY2(err.contains(QRegularExpression("\x1b\\[48;2;\\d+;\\d+;\\d+m    \x1b\\[0m")), qPrintable(err.right(3000)));
    }
};

VELMORA_TEST_MAIN_IMPL(QGuiApplication, TestSelfTestPalette)
#include "tst_selftestpalette.moc"
