// --palettetest: the sleeve-colour extraction on painted sleeves whose right answers are known,
// its speed, and the palettes the live CoverPalette gives for real sleeves, as terminal swatches.
#include "common/runlog.h"
#include "app/startup/selftest.h"
#include "art/coverpalette.h"
#include "library/pictures/coverurl.h"

#include <QtCore/QDebug>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QFileInfo>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace velmora::selftest {

namespace {

// Calls the function once for each of the 4096 pixels, column by column within a row. The format
// has no transparency, so only red, green and blue of the returned value count.
QImage paletteImage(const std::function<QRgb(int x, int y)> &pixel)
{
    QImage image(64, 64, QImage::Format_RGB32);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            image.setPixel(x, y, pixel(x, y));
    return image;
}

// Columns 0 to 31 take the left colour and 32 to 63 the right, so each has exactly half the
// sleeve. The same colour twice gives a flat image.
QImage halves(QRgb left, QRgb right)
{
    return paletteImage([=](int x, int) { return x < 32 ? left : right; });
}

// Hue is a circle of 360 degrees, so the shorter way round counts: 350 and 10 differ by 340, which
// becomes 20. Both colours must have a hue, since Qt gives -1 for greys.
int hueDistance(const QColor &a, const QColor &b)
{
    const int d = std::abs(a.hsvHue() - b.hsvHue());
    return d > 180 ? 360 - d : d;
}

int hueDistance(const QColor &a, int hue)
{
    return hueDistance(a, QColor::fromHsv(hue, 255, 255));
}

// A failed check is printed and counted, and the next ones still run, so a single run shows
// everything that is wrong. The count decides the exit status.
class Checks
{
public:
    void check(const QString &name, bool ok)
    {
        qInfo().noquote() << QStringLiteral("  %1 %2").arg(name, -52).arg(ok ? QStringLiteral("ok") : QStringLiteral("FAIL"));
        if (!ok)
            ++failures;
    }
    int failures = 0;
};

// Sets the background to the colour, prints four spaces and resets, so the text that follows keeps
// the terminal's own colours.
QString swatch(const QColor &colour)
{
    return QStringLiteral("\x1b[48;2;%1;%2;%3m    \x1b[0m").arg(colour.red()).arg(colour.green()).arg(colour.blue());
}

// The log handler replaces control characters in every message, the colour sequences too: the
// swatch line goes to the terminal as it is, with its label (outside text) cleaned, and the run
// log keeps a cleaned copy.
void swatchLine(const QString &swatches, const QString &rest)
{
    // Only the label is cleaned. The swatches go through untouched, so they must come from
    // swatch() and never from outside text.
    const QString line = QStringLiteral("  ") + swatches + cleanLogText(rest);
    appendLogLine(QStringLiteral("info ") + cleanLogText(line));
    const QByteArray bytes = line.toLocal8Bit() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

// Sleeve and label joined by U+001F; the label is empty for a sleeve named on the command line.
QStringList liveEntries(const QStringList &args)
{
    // Only the first argument is used, and only when it does not look like an option. Otherwise
    // the sleeves come from the library.
    if (!args.isEmpty() && !args.constFirst().startsWith(QLatin1Char('-')))
        return {args.constFirst() + QChar(0x1f)};
    QStringList out;
    // Asked first because this test can run without a library. The false below keeps Qt from
    // opening the connection itself; on a closed one the query fails and the list stays empty.
    if (!QSqlDatabase::contains(QStringLiteral("velmora")))
        return out;
    QSqlQuery q(QSqlDatabase::database(QStringLiteral("velmora"), false));
    // The comparison is not true for a null cover either, so records without a sleeve drop out
    // both ways.
    if (!q.exec(QStringLiteral("SELECT title,cover FROM albums WHERE cover<>'' LIMIT 12")))
        return out;
    while (q.next()) {
        // The stored reference (a location key, a cache name) becomes the URL the window shows.
        out << coverRefToUrl(q.value(1).toString()) + QChar(0x1f) + q.value(0).toString();
    }
    return out;
}

} // namespace

int runPaletteTest(const Context &context)
{
    Checks c;

    // The hues painted are 0 and about 237, both within the 20 degrees allowed around 0 and 240.
    const CoverColours strong = extractCoverColours(halves(qRgb(0xdc, 0x1e, 0x1e), qRgb(0x1e, 0x28, 0xdc)));
    c.check(QStringLiteral("two strong hues -> a usable palette"), strong.accentCount > 0);
    c.check(QStringLiteral("...and they are the two that were painted"),
            strong.accentCount == 2 && hueDistance(strong.accents[0], 0) <= 20 && hueDistance(strong.accents[1], 240) <= 20);
    c.check(QStringLiteral("the ground stays dark enough to sit behind them"), strong.base.value() <= 48);

    // These two lie at hues 0 and 20, near enough to count as one.
    const CoverColours close = extractCoverColours(halves(qRgb(0xdc, 0x1e, 0x1e), qRgb(0xe6, 0x5a, 0x14)));
    c.check(QStringLiteral("two hues too close together collapse into one"), close.accentCount == 1);
    c.check(QStringLiteral("a one-hue sleeve is still usable"), close.accentCount > 0);
    // The third accent is read although accentCount is 1: the count tells how many hues were
    // found, while the array still holds three shades.
    c.check(QStringLiteral("...and all three shades keep that single hue"),
            hueDistance(close.accents[0], close.accents[1]) <= 20 && hueDistance(close.accents[0], close.accents[2]) <= 20);
    c.check(QStringLiteral("...and the three are told apart by depth or paleness"),
            close.accents[0] != close.accents[1] && close.accents[1] != close.accents[2]);

    // Greys from 0 to 252 in steps of 4, so there is light and dark but no hue anywhere.
    const QImage ramp = paletteImage([](int x, int) { return qRgb(4 * x, 4 * x, 4 * x); });
    c.check(QStringLiteral("a greyscale sleeve yields nothing to use"), extractCoverColours(ramp).accentCount <= 0);
    c.check(QStringLiteral("an all-black sleeve yields nothing to use"),
            extractCoverColours(halves(qRgb(0, 0, 0), qRgb(0, 0, 0))).accentCount <= 0);
    c.check(QStringLiteral("an all-white sleeve yields nothing to use"),
            extractCoverColours(halves(qRgb(255, 255, 255), qRgb(255, 255, 255))).accentCount <= 0);
    c.check(QStringLiteral("an empty image is handled, not crashed on"), extractCoverColours(QImage()).accentCount <= 0);

    // Both halves are painted with a value of 70 out of 255, and each accent has to come back at
    // 140 or more, at least twice as bright.
    const CoverColours dim = extractCoverColours(halves(qRgb(0x46, 0x14, 0x14), qRgb(0x14, 0x14, 0x46)));
    c.check(QStringLiteral("a dim sleeve is lifted rather than discarded"),
            dim.accentCount > 0 && dim.accents[0].value() > 139 && dim.accents[1].value() > 139);

    // Worked out from x and y alone, so every run times the same image. The remainder keeps each
    // channel within a byte: at 20, 20 the blue is 400, which becomes 144.
    const QImage noise = paletteImage([](int x, int y) {
        return qRgb(((4 * x) ^ (3 * y)) % 256, (4 * y) % 256, (x * y) % 256);
    });
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < 200; ++i)
        extractCoverColours(noise);
    // Nanoseconds for 200 runs turned into milliseconds for one: 300000000 gives 1.5. The speed is
    // shown and not checked.
    const double meanMs = double(timer.nsecsElapsed()) / 200.0 / 1e6;
    qInfo().noquote() << QStringLiteral("  extraction from a 64px sleeve: %1 ms").arg(meanMs, 0, 'f', 3);

    // The verdict rests on the painted sleeves alone. The live part that follows is there to be
    // looked at and adds no failures.
    qInfo().noquote() << (c.failures == 0 ? QStringLiteral("palettetest: ALL PASSED") : QStringLiteral("palettetest: FAILURES"));

    // The live palette: what the window's visualisers would paint with for real sleeves.
    {
        CoverPalette palette;
        for (const QString &entry : liveEntries(context.args)) {
            const qsizetype cut = entry.indexOf(QChar(0x1f));
            const QString sleeve = entry.left(cut);
            QString label = entry.mid(cut + 1);
            QEventLoop loop;
            QTimer limit;
            limit.setSingleShot(true);
            bool answered = false;
            QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
            // Connected before the request, since the answer can come while request is still
            // running.
            const QMetaObject::Connection told = QObject::connect(&palette, &CoverPalette::changed, &loop, [&] {
                answered = true;
                loop.quit();
            });
            palette.request(sleeve, QStringLiteral("#262019"), QStringLiteral("#d8a24a"));
            // A remembered sleeve answers inside request, before the loop could hear it.
            if (!answered) {
                // After three seconds without an answer the loop ends, and the line shows whatever
                // the palette holds at that moment.
                limit.start(3000);
                loop.exec();
            }
            // The lambda refers to this turn's flag and loop, while the palette lives on through
            // the next sleeves, so the connection is cut before they go.
            QObject::disconnect(told);
            QString swatches;
            for (const QVariant &colour : palette.colours())
                swatches += swatch(colour.value<QColor>());
            // A sleeve from the command line is named by its file name. It has to be a file URL
            // for that, since toLocalFile gives nothing for other forms.
            if (label.isEmpty())
                label = QFileInfo(QUrl(sleeve).toLocalFile()).fileName();
            // HASH is padded to the six letters of "sleeve", so that the labels line up.
            swatchLine(swatches, QStringLiteral(" %1  %2")
                                     .arg(palette.fromCover() ? QStringLiteral("sleeve") : QStringLiteral("HASH  "), label));
        }
    }
    return c.failures == 0 ? passed : failed;
}

} // namespace velmora::selftest
