// The colours of the sleeve that plays: accents from strong hues (near ones merged, missing ones
// made as shades), the caller's fallbacks for a picture without colour, answers from the cache of
// 256 sleeves, and only the latest request shown.
#include "art/coverpalette.h"
#include "../support/testmain.h"

#include <QtCore/QTemporaryDir>
#include <QtCore/QThreadPool>
#include <QtCore/QUrl>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

using namespace velmora;

namespace {

// A picture painted in vertical bands of the given colours.
QImage bands(const QList<QColor> &colours, int size = 120)
{
    QImage image(size, size, QImage::Format_RGB32);
    QPainter p(&image);
    const int w = size / int(colours.size());
    for (int i = 0; i < colours.size(); ++i)
        p.fillRect(QRect(i * w, 0, i + 1 == colours.size() ? size - i * w : w, size), colours[i]);
    return image;
}

QList<QColor> shown(const CoverPalette &palette)
{
    QList<QColor> out;
    for (const QVariant &v : palette.colours())
        out.append(v.value<QColor>());
    return out;
}

} // namespace

class TestCoverPalette : public QObject
{
    Q_OBJECT
    QTemporaryDir m_temp;

    QString picture(const QString &name, const QImage &image)
    {
        const QString path = m_temp.filePath(name);
        return image.save(path, "PNG") ? path : QString();
    }

private Q_SLOTS:
    void twoFarHues()
    {
        const CoverColours c = extractCoverColours(bands({QColor(220, 30, 30), QColor(30, 30, 220)}));
        QCOMPARE(c.accentCount, 2);
        QSet<int> hues{c.accents[0].hsvHue(), c.accents[1].hsvHue()};
        QCOMPARE(hues, (QSet<int>{0, 240}));
        // The third is a paler shade of the first.
        QCOMPARE(c.accents[2].hsvHue(), c.accents[0].hsvHue());
        QVERIFY(c.accents[2].hsvSaturation() < c.accents[0].hsvSaturation());
        QVERIFY(c.base.value() <= 48);
        QCOMPARE(c.base.alpha(), 255);
    }

    void nearHuesMerge()
    {
        // Hues 0 and about 22 degrees.
        const CoverColours c = extractCoverColours(bands({QColor(220, 30, 30), QColor(220, 100, 30)}));
        QCOMPARE(c.accentCount, 1);
        QCOMPARE(c.accents[1].hsvHue(), c.accents[0].hsvHue());
        QCOMPARE(c.accents[2].hsvHue(), c.accents[0].hsvHue());
        QVERIFY(c.accents[1].value() < c.accents[0].value());           // deeper
        QVERIFY(c.accents[2].hsvSaturation() < c.accents[0].hsvSaturation()); // paler
        QVERIFY(c.accents[0] != c.accents[1] && c.accents[1] != c.accents[2] && c.accents[0] != c.accents[2]);
    }

    void dimSleeveIsLifted()
    {
        const CoverColours c = extractCoverColours(bands({QColor(60, 10, 10), QColor(10, 10, 60)}));
        QCOMPARE(c.accentCount, 2);
        for (const QColor &a : c.accents)
            QVERIFY2(a.value() >= 100, qPrintable(a.name()));
        QCOMPARE(std::max(c.accents[0].value(), c.accents[1].value()), 180); // 60 lifted threefold
    }

    void nothingToUse_data()
    {
        QTest::addColumn<QImage>("image");
        QImage grey(80, 80, QImage::Format_RGB32);
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 80; ++x)
                grey.setPixel(x, y, qRgb(x * 3, x * 3, x * 3));
        QTest::newRow("greyscale") << grey;
        QTest::newRow("black") << bands({Qt::black});
        QTest::newRow("white") << bands({Qt::white});
        QTest::newRow("empty") << QImage();
        QTest::newRow("one pixel wide") << bands({Qt::red}).copy(0, 0, 1, 50);
    }
    void nothingToUse()
    {
        QFETCH(QImage, image);
        QCOMPARE(extractCoverColours(image).accentCount, 0);
    }

    void requestsAndFallbacks()
    {
        CoverPalette palette;
        QSignalSpy changed(&palette, &CoverPalette::changed);

        // No sleeve: the fallbacks at once.
        palette.request(QString(), "#101010", "#3080c0");
        QCOMPARE(changed.count(), 1);
        QVERIFY(!palette.fromCover());
        const QColor accent("#3080c0");
        QCOMPARE(shown(palette), (QList<QColor>{QColor("#101010"), accent, accent.lighter(130), accent.darker(140)}));

        // A colourful sleeve, read on the pool.
        const QString red = picture("red.png", bands({QColor(220, 30, 30), QColor(30, 30, 220)}, 400));
        palette.request(red, "#101010", "#3080c0");
        QVERIFY2(QTest::qWaitFor([&] { return changed.count() == 2; }, 10000), "no colours for the sleeve");
        QVERIFY(palette.fromCover());
        const QList<QColor> redColours = shown(palette);

        // The same request again only says so; the same file as a URL comes from the cache.
        palette.request(red, "#101010", "#3080c0");
        QCOMPARE(changed.count(), 3);
        palette.request(QString(), "#101010", "#3080c0");
        QCOMPARE(changed.count(), 4);
        palette.request(QUrl::fromLocalFile(red).toString(), "#101010", "#3080c0");
        QCOMPARE(changed.count(), 5);
        QCOMPARE(shown(palette), redColours);

        // A sleeve without colour, asked again with new fallbacks, shows the new ones from the cache.
        const QString grey = picture("grey.png", bands({Qt::gray, Qt::darkGray}));
        palette.request(grey, "#101010", "#3080c0");
        QVERIFY2(QTest::qWaitFor([&] { return changed.count() == 6; }, 10000), "no answer for the grey sleeve");
        QVERIFY(!palette.fromCover());
        palette.request(grey, "#202020", "#c08030");
        QCOMPARE(changed.count(), 7);
        QCOMPARE(shown(palette).at(1), QColor("#c08030"));

        // An unreadable file ends in the fallbacks too.
        const QString broken = m_temp.filePath("broken.jpg");
        QFile f(broken);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a picture");
        f.close();
        palette.request(broken, "#202020", "#c08030");
        QVERIFY2(QTest::qWaitFor([&] { return changed.count() == 8; }, 10000), "no answer for the broken sleeve");
        QVERIFY(!palette.fromCover());
    }

    void olderAnswerIsOnlyCached()
    {
        CoverPalette palette;
        QSignalSpy changed(&palette, &CoverPalette::changed);
        const QString blue = picture("blue.png", bands({QColor(30, 30, 220)}, 800));
        palette.request(blue, "#000000", "#ffffff");
        palette.request(QString(), "#000000", "#ffffff");
        QCOMPARE(changed.count(), 1);
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QCOMPARE(changed.count(), 1);
        QVERIFY(!palette.fromCover());
        // The late answer went into the cache: asking again answers at once.
        palette.request(blue, "#000000", "#ffffff");
        QCOMPARE(changed.count(), 2);
        QVERIFY(palette.fromCover());
    }

    void leastRecentlyUsedLeavesTheCache()
    {
        CoverPalette palette;
        QSignalSpy changed(&palette, &CoverPalette::changed);
        QStringList files;
        for (int i = 0; i < 257; ++i) {
            files.append(picture(QStringLiteral("c%1.png").arg(i), bands({QColor::fromHsv(i % 360, 200, 200)}, 8)));
            QVERIFY(!files.last().isEmpty());
            palette.request(files.last(), "#000000", "#ffffff");
            QVERIFY2(QTest::qWaitFor([&] { return changed.count() == i + 1; }, 10000), "no answer");
        }
        // The first one went out with the 257th; the second is still there.
        const int before = int(changed.count());
        palette.request(files.at(1), "#000000", "#ffffff");
        QCOMPARE(changed.count(), before + 1);
        palette.request(files.at(0), "#000000", "#ffffff");
        QCOMPARE(changed.count(), before + 1);
        QVERIFY2(QTest::qWaitFor([&] { return changed.count() == before + 2; }, 10000), "the first sleeve was not read again");
    }
};

VELMORA_TEST_MAIN_IMPL(QGuiApplication, TestCoverPalette)
#include "tst_coverpalette.moc"
