// Drawn cassette sleeves of mixtapes: one file per text and drawing version, reused once drawn,
// the same picture to the pixel for the same text; the name on the label, continued in the strip
// and cut short with an ellipsis when it is too long. And through the program's wiring: a look over
// a mixtape folder gives the album its cassette.
#include "app/startup/scannerseams.h"
#include "art/cassettesleeve.h"
#include "art/coverstore.h"
#include "library/library.h"
#include "common/loc.h"
#include "common/settings.h"
#include "../support/audiofixtures.h"
#include "../support/libraryfixture.h"
#include "../support/testmain.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QFontMetricsF>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

#include <memory>

using namespace velmora;

namespace {

// The canvas is a square as wide as the 1252 by 810 shell picture, so top = (1252 - 810) / 2 = 221
// transparent rows lie above the cassette and as many below it.
const int side = 1252;
const int top = (1252 - 810) / 2;

// The label and strip boxes on the canvas.
QRect labelBox() { return QRectF(0.1 * side, top + 0.11 * 810, 0.795 * side, 0.225 * 810).toRect(); }
// Both boxes are fractions of the shell, shifted down by top. The strip starts at about 221 +
// 0.595 * 810 = 703 and is about 85 rows high.
QRect stripBox() { return QRectF(0.095 * side, top + 0.595 * 810, 0.805 * side, 0.105 * 810).toRect(); }

// Pixels of ink (dark, brownish) inside a box of the sleeve.
int inkIn(const QImage &image, const QRect &box)
{
    int n = 0;
    // QRect's bottom() and right() are the last pixels inside the box, hence <= in both loops.
    // Half-transparent pixels are not counted as ink.
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() == 255 && c.red() < 110 && c.green() < 100 && c.blue() < 90)
                ++n;
        }
    }
    return n;
}

// The first of "prefix 0", "prefix 1", ... whose look is wanted.
QString textOfLook(const QString &prefix, int wanted)
{
    // Looks depend on the hash of the text, so a text with a given look has to be searched for. If
    // a thousand tries find none, the result is empty, and the caller checks for that before
    // drawing.
    for (int i = 0; i < 1000; ++i) {
        const QString text = prefix + QStringLiteral(" %1").arg(i);
        if (cassetteLook(text) == wanted)
            return text;
    }
    return {};
}

} // namespace

// The drawing tests share one covers folder, and a sleeve once drawn stays there for later tests.
// A test that needs a fresh drawing must remove the file first or use a text of its own. The last
// test works on the program's own covers folder instead.
class TestCassetteSleeve : public QObject
{
    Q_OBJECT
    QTemporaryDir m_temp;

    QString covers() const { return m_temp.filePath(QStringLiteral("covers")); }

    // Reads the sleeve back from its file, so the checks see what was saved and not only what was
    // painted. An empty path gives a null image. The fixed pixel format lets pictures be compared
    // whole.
    QImage draw(const QString &text)
    {
        const QString path = renderCassetteSleeve(text, covers());
        return path.isEmpty() ? QImage() : QImage(path).convertToFormat(QImage::Format_ARGB32);
    }

private Q_SLOTS:
    void namesAndLooks_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("sameFile");
        QTest::newRow("equal texts share a file") << "Summer 1994" << "Summer 1994" << true;
        QTest::newRow("one character apart") << "Summer 1994" << "Summer 1995" << false;
        QTest::newRow("case counts") << "road mix" << "Road mix" << false;
    }
    void namesAndLooks()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, sameFile);
        const QString pa = cassetteSleevePath(a, covers());
        QCOMPARE(pa == cassetteSleevePath(b, covers()), sameFile);
        QVERIFY(isCacheFileName(0, QFileInfo(pa).fileName()));
        QVERIFY2(QFileInfo(pa).fileName().endsWith(QLatin1String("-v3.png")), qPrintable(pa));
        // Sleeves lie directly in the covers folder, not in a bucket folder.
        QCOMPARE(QFileInfo(pa).absolutePath(), QDir::cleanPath(covers()));
    }

    void looksSpreadOverTen()
    {
        // The empty text counts as hash 1: the beige cassette turned once.
        QCOMPARE(cassetteLook(QString()), 1);
        // "a" hashes to 97.
        QCOMPARE(cassetteLook(QStringLiteral("a")), 7);
        QSet<int> seen;
        for (int i = 0; i < 200; ++i)
            seen.insert(cassetteLook(QStringLiteral("Mix %1").arg(i)));
        // Exactly ten: fewer would mean a look that is never reached, more would mean a value
        // outside the range.
        QCOMPARE(seen.size(), 10);
    }

    void shellAndTint()
    {
        const QImage beige = QImage(QStringLiteral(":/VelmoraUi/assets/cassettes/cassette-beige.png")).convertToFormat(QImage::Format_ARGB32);
        const QImage black = QImage(QStringLiteral(":/VelmoraUi/assets/cassettes/cassette-black.png")).convertToFormat(QImage::Format_ARGB32);
        // The constants side and top, and with them both text boxes, hold only while the shells
        // have this size.
        QCOMPARE(beige.size(), QSize(1252, 810));
        QCOMPARE(black.size(), QSize(1252, 810));
        QVERIFY(beige.hasAlphaChannel());

        // Nothing written: square, transparent above and below the cassette, a turned beige body.
        const QImage empty = draw(QString());
        QCOMPARE(empty.size(), QSize(side, side));
        // Row 10 is above the cassette, which starts at row 221; row 1242 is below its last row,
        // 1030.
        QCOMPARE(qAlpha(empty.pixel(600, 10)), 0);
        QCOMPARE(qAlpha(empty.pixel(600, side - 10)), 0);
        // With no text there is no ink in either box, so for this look the shell itself does not
        // count as writing.
        QCOMPARE(inkIn(empty, labelBox()), 0);
        QCOMPARE(inkIn(empty, stripBox()), 0);
        const QColor body = beige.pixelColor(30, 400);
        // The same spot of the shell, moved down by top: row 400 becomes row 621.
        const QColor turned = empty.pixelColor(30, top + 400);
        // Qt gives a hue of -1 for a grey, which has no hue to turn.
        QVERIFY(body.hsvHue() >= 0);
        // Look 1 turns the hue by 72 degrees, wrapping at 360: a hue of 30 becomes 102. The small
        // tolerance allows for rounding to 8-bit colours.
        const int expected = (body.hsvHue() + 72) % 360;
        QVERIFY2(qAbs(turned.hsvHue() - expected) <= 2, qPrintable(QStringLiteral("%1 -> %2").arg(body.hsvHue()).arg(turned.hsvHue())));
        // The turn also lowers the saturation to three fifths, so 100 becomes 60.
        QVERIFY(qAbs(turned.hsvSaturation() - body.hsvSaturation() * 3 / 5) <= 3);

        // Look 5: the black cassette in its own colours.
        const QString blackText = textOfLook(QStringLiteral("Night"), 5);
        QVERIFY(!blackText.isEmpty());
        const QImage plain = draw(blackText);
        // Compared exactly, without a tolerance, because this look applies no tint.
        QCOMPARE(plain.pixelColor(30, top + 400), black.pixelColor(30, 400));
        QVERIFY(inkIn(plain, labelBox()) > 0);
    }

    void textOnLabelAndStrip_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("onLabel");
        QTest::addColumn<bool>("onStrip");
        QTest::newRow("short title on the label") << "Road mix" << true << false;
        QTest::newRow("long title continues in the strip")
            << "Songs for the long drive home through the hills after the summer of ninety four with friends and dogs "
               "and a broken radio and the sea"
            << true << true;
        // Sixty letters without a space offer no place to break the line, so the label stays empty
        // and the name goes to the strip alone.
        QTest::newRow("one word too wide for the label") << QString(60, QLatin1Char('W')) << false << true;
    }
    void textOnLabelAndStrip()
    {
        QFETCH(QString, text);
        QFETCH(bool, onLabel);
        QFETCH(bool, onStrip);
        const QImage image = draw(text);
        QVERIFY(!image.isNull());
        QCOMPARE(inkIn(image, labelBox()) > 0, onLabel);
        QCOMPARE(inkIn(image, stripBox()) > 0, onStrip);
    }

    void linesFitOrNot()
    {
        QFont font(QStringLiteral("serif"));
        font.setPixelSize(40);
        const QFontMetricsF m(font);
        // Filled beforehand, so that an empty list afterwards proves the call cleared it.
        QStringList lines{QStringLiteral("untouched")};
        // An empty text fits with no lines.
        QVERIFY(fitCassetteLines(QString(), font, lines, 100, 10));
        QVERIFY(lines.isEmpty());
        // Greedy filling, spaces collapsed.
        const qreal w = m.horizontalAdvance(QStringLiteral("aa bb")) + 1;
        QVERIFY(fitCassetteLines(QStringLiteral("aa  bb cc"), font, lines, w, 10 * m.height()));
        QCOMPARE(lines, QStringList({QStringLiteral("aa bb"), QStringLiteral("cc")}));
        // Too many lines for the height, or a word wider than the box: no lines handed out.
        lines = {QStringLiteral("kept")};
        // The text needs two lines at this width, and the height has room for one and a half.
        QVERIFY(!fitCassetteLines(QStringLiteral("aa bb cc"), font, lines, w, 1.5 * m.height()));
        // Here the height is ample, so only the width of the single word can cause the refusal.
        QVERIFY(!fitCassetteLines(QStringLiteral("aaaaaaaaaaaa"), font, lines, w, 10 * m.height()));
        QCOMPARE(lines, QStringList{QStringLiteral("kept")});
    }

    void sameTextSamePicture()
    {
        const QString text = QStringLiteral("Ünïcode & punctuation — mix ’94");
        const QString path = cassetteSleevePath(text, covers());
        // A file already at the path would be handed back undrawn. Removing it before each draw
        // makes both pictures real drawings.
        QFile::remove(path);
        const QImage first = draw(text);
        QVERIFY(QFile::remove(path));
        const QImage second = draw(text);
        QVERIFY(!first.isNull());
        QCOMPARE(first, second);
    }

    void drawnSleeveIsReused()
    {
        const QString path = cassetteSleevePath(QStringLiteral("Kept"), covers());
        // The covers folder may not exist yet when this test runs on its own.
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // These bytes are no picture, so getting them back unchanged shows that an existing file
        // is neither redrawn nor replaced.
        file.write("an older drawing");
        file.close();
        QCOMPARE(renderCassetteSleeve(QStringLiteral("Kept"), covers()), path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("an older drawing"));
    }

    void unwritableFolderGivesNothing()
    {
        // A plain file stands where a parent folder would be needed, so creating the folder fails
        // even for root, which missing write permission would not ensure.
        const QString blocker = m_temp.filePath(QStringLiteral("a-file"));
        QFile f(blocker);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        QCOMPARE(renderCassetteSleeve(QStringLiteral("Nowhere"), blocker + QStringLiteral("/covers")), QString());
        QVERIFY(!QFileInfo::exists(blocker + QStringLiteral("/covers")));
    }

    // Through the program's wiring: the look's commit asks the drawer that start-up installs.
    void lookGivesMixtapeItsCassette()
    {
        QTemporaryDir home;
        test::lib::useRootOnlyMounts(home);
        test::lib::removeLibraryFiles();
        Settings().clear();
        loc::setAnchors({});
        // The drawer has to be in place before the library below looks at the folder, or the
        // mixtape would get no cassette.
        installScannerSeams();
        const QString root = home.filePath(QStringLiteral("Music"));
        // Twelve songs in one folder, each with its own album tag, Record A to Record L, and five
        // bands in turn. The look marks this folder as a mixtape.
        for (int i = 0; i < 12; ++i) {
            QVERIFY(test::makeTaggedFlac(root + QStringLiteral("/Road mix/%1 song.flac").arg(i + 1, 2, 10, QLatin1Char('0')),
                                         QStringLiteral("Record %1").arg(QChar('A' + i)), QStringLiteral("Band %1").arg(i % 5),
                                         QStringLiteral("Song")));
        }
        // The counterpart: an ordinary album without a picture, whose cover must stay empty.
        QVERIFY(test::makeTaggedFlac(root + QStringLiteral("/Album/01.flac"), "Album", "Band", "Song"));

        auto library = std::make_unique<Library>();
        library->waitForTidy();
        library->scanOnceAfterFirstFrame();
        QVERIFY(QTest::qWaitFor([&] { return !library->scanning(); }, 120000));
        // Created only after the opening look is over, so it counts the look that addFolder
        // starts.
        QSignalSpy settled(library.get(), &Library::scanSettled);
        library->addFolder(root);
        QVERIFY2(QTest::qWaitFor([&] { return settled.count() >= 1 && !library->scanning(); }, 120000),
                 "the look did not settle");

        // Album rows store the folder in the form loc::keyOrEmpty gives, so the queries must use
        // that form too.
        const QString mixDir = loc::keyOrEmpty(root + QStringLiteral("/Road mix"));
        QCOMPARE(test::lib::value("SELECT mixtape FROM albums WHERE dir=?", {mixDir}).toInt(), 1);
        const QString cover = test::lib::value("SELECT cover FROM albums WHERE dir=?", {mixDir}).toString();
        // The text on the sleeve is the folder's name, not one of the album tags.
        const QString drawn = cassetteSleevePath(QStringLiteral("Road mix"), coversFolder());
        QCOMPARE(cover, QStringLiteral("cache:") + QFileInfo(drawn).fileName());
        QCOMPARE(coverRefToLocalPath(cover), drawn);
        QCOMPARE(QImage(drawn).size(), QSize(side, side));
        QCOMPARE(test::lib::value("SELECT cover FROM albums WHERE dir=?", {loc::keyOrEmpty(root + QStringLiteral("/Album"))})
                     .toString(),
                 QString());

        // A full look again draws nothing new: the same file stays.
        const QDateTime written = QFileInfo(drawn).lastModified();
        QSignalSpy again(library.get(), &Library::scanSettled);
        library->rescan();
        QVERIFY2(QTest::qWaitFor([&] { return again.count() >= 1 && !library->scanning(); }, 120000),
                 "the second look did not settle");
        QCOMPARE(test::lib::value("SELECT cover FROM albums WHERE dir=?", {mixDir}).toString(), cover);
        // An unchanged time shows that the second look did not write the file again; an equal path
        // alone would not.
        QCOMPARE(QFileInfo(drawn).lastModified(), written);
        library.reset();
    }
};

// Fonts and text drawing need a QGuiApplication, so a plain core application would not do here.
VELMORA_TEST_MAIN_IMPL(QGuiApplication, TestCassetteSleeve)
#include "tst_cassettesleeve.moc"
