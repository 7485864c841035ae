/*
 * Draws a square picture of a cassette with a text written on it in an unsteady hand, and saves it
 * as a PNG. The text decides the outcome: its hash picks the look and seeds the jitter, and its
 * SHA-1 names the file. renderCassetteSleeve returns a file that already exists; otherwise it
 * tints the cassette, fits the words onto the label and, where they overflow, onto the strip
 * below, then draws and saves. installCassetteSleeves hands that function to ScanCommit.
 */
#include "art/cassettesleeve.h"

#include "library/commit/scancommit.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QFontDatabase>
#include <QtGui/QFontMetricsF>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <cmath>
#include <mutex>

namespace velmora {
namespace {

const QColor inkColour(0x2a, 0x21, 0x18);

// The text's hash: h = 31 h + c over its UTF-16 code units, wrapping as a signed 32-bit number.
std::int32_t textHash(const QString &text)
{
    // The sum is kept unsigned because signed overflow is undefined in C++. For "ab" it is 31 * 97
    // + 98 = 3105.
    std::uint32_t h = 0;
    for (const QChar c : text)
        h = 31u * h + c.unicode();
    return std::int32_t(h);
}

std::uint32_t nextJitter(std::uint32_t &state)
{
    // A linear congruential step modulo 2^32: the same starting state repeats the same sequence,
    // so a redrawn sleeve keeps its handwriting.
    state = state * 1103515245u + 12345u;
    return state;
}

// A value between -1 and 1.
double jitter(std::uint32_t &state)
{
    // Dropping the lowest bit leaves 0 to 2147483647, which the division brings to about 0 to 2
    // before 1 is taken off.
    return double(nextJitter(state) >> 1) / 1073741823.0 - 1.0;
}

QString inkFamily()
{
    static QString family;
    static std::once_flag once;
    // The font is registered once per process, even when several threads draw their first sleeve
    // together; the others wait here until family is set.
    std::call_once(once, [] {
        const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/VelmoraUi/fonts/VelmoraCassetteInk-Italic.ttf"));
        if (id < 0) {
            family = QStringLiteral("serif");
            return;
        }
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        family = families.isEmpty() ? QFont().family() : families.constFirst();
    });
    return family;
}

QFont inkFont(int pixelSize)
{
    QFont font(inkFamily());
    font.setItalic(true);
    font.setWeight(QFont::Weight(500));
    font.setPixelSize(pixelSize);
    return font;
}

// Turns the hue of every coloured pixel by 72 degrees a step and takes some of its saturation.
void tint(QImage &image, int step)
{
    // The pixels are accessed as QRgb, so the image must already be in a 32-bit ARGB format; the
    // caller converts it first.
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb px = line[x];
            if (qAlpha(px) == 0)
                continue;
            int hue = 0, saturation = 0, value = 0, alpha = 0;
            QColor::fromRgba(px).getHsv(&hue, &saturation, &value, &alpha);
            // getHsv gives hue -1 for pure greys. These and nearly grey pixels keep their colour,
            // so only the coloured parts change.
            if (hue < 0 || saturation <= 11)
                continue;
            // With step 2, hue 300 becomes 444 % 360 = 84, and saturation 200 becomes 120.
            line[x] = QColor::fromHsv((hue + 72 * step) % 360, saturation * 3 / 5, value, alpha).rgba();
        }
    }
}

} // namespace

int cassetteLook(const QString &text)
{
    const std::int32_t h = textHash(text);
    // The remainder is taken unsigned, since a negative hash would otherwise give a negative look.
    // A hash of 0 counts as 1; "ab" with 3105 gives look 5, the black cassette untinted.
    return int((h == 0 ? 1u : std::uint32_t(h)) % 10u);
}

QString cassetteSleevePath(const QString &text, const QString &coversFolder)
{
    const QByteArray key = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    return QDir::cleanPath(coversFolder) + QStringLiteral("/cassette-") + QString::fromLatin1(key)
           + QStringLiteral("-v%1.png").arg(cassetteDrawingVersion);
}

bool fitCassetteLines(const QString &text, const QFont &font, QStringList &lines, qreal maxWidth, qreal maxHeight)
{
    const QFontMetricsF metrics(font);
    const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QStringList out;
    QString line;
    for (const QString &word : words) {
        const QString longer = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
        // The first word of a line is accepted whatever its width, so no empty line arises; a word
        // wider than maxWidth is caught by the check below. Empty text gives no lines and counts
        // as fitting.
        if (line.isEmpty() || metrics.horizontalAdvance(longer) <= maxWidth) {
            line = longer;
        } else {
            out.append(line);
            line = word;
        }
    }
    if (!line.isEmpty())
        out.append(line);
    for (const QString &l : std::as_const(out)) {
        if (metrics.horizontalAdvance(l) > maxWidth)
            return false;
    }
    if (metrics.height() * out.size() > maxHeight)
        return false;
    lines = out;
    return true;
}

void drawCassetteLines(QPainter &painter, const QRectF &box, const QStringList &lines, const QFont &font,
                       std::uint32_t &state)
{
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    const qreal lineHeight = metrics.height();
    // Centres the block by height: two lines of 30 in a box of 100 start 20 below its top.
    const qreal top = box.top() + (box.height() - lines.size() * lineHeight) / 2;
    qreal baseline = top + metrics.ascent();
    for (const QString &line : lines) {
        qreal x = box.left() + (box.width() - metrics.horizontalAdvance(line)) / 2;
        for (const QChar c : line) {
            const qreal advance = metrics.horizontalAdvance(c);
            // Spaces move x on but draw no jitter values, so the sequence depends only on the
            // visible characters.
            if (!c.isSpace()) {
                const double turn = jitter(state);
                const double lift = jitter(state);
                painter.save();
                // The origin moves to the middle of the glyph on the baseline, so the glyph turns
                // about its own foot by up to about 1.6 degrees. The lift, up to 4.5% of the line
                // height, then follows the turned axis.
                painter.translate(x + advance / 2, baseline);
                painter.rotate(1.6 * turn);
                painter.translate(0, lineHeight * 0.045 * lift);
                painter.drawText(QPointF(-advance / 2, 0), QString(c));
                painter.restore();
            }
            x += advance;
        }
        baseline += lineHeight;
    }
}

QString renderCassetteSleeve(const QString &text, const QString &coversFolder)
{
    const QString path = cassetteSleevePath(text, coversFolder);
    if (QFileInfo::exists(path))
        return path;

    const std::int32_t h = textHash(text);
    const int look = cassetteLook(text);
    QImage cassette(look < 5 ? QStringLiteral(":/VelmoraUi/assets/cassettes/cassette-beige.png")
                             : QStringLiteral(":/VelmoraUi/assets/cassettes/cassette-black.png"));
    if (cassette.isNull())
        return {};
    cassette = cassette.convertToFormat(QImage::Format_ARGB32);
    if (look % 5 != 0)
        tint(cassette, look % 5);

    const int W = cassette.width();
    const int H = cassette.height();
    // The canvas is as high as the cassette is wide; the cassette sits in the middle with
    // transparent bands above and below.
    QImage canvas(W, W, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    const QPointF origin(0, (W - H) / 2);
    painter.drawImage(origin, cassette);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(inkColour);

    // The boxes and text sizes are fractions of the cassette picture, so they follow its
    // resolution. At a width of 1000 the label is tried from 85 down to 42 pixels, and the strip
    // goes down to 34.
    const QRectF labelBox(origin.x() + 0.1 * W, origin.y() + 0.11 * H, 0.795 * W, 0.225 * H);
    const QRectF stripBox(origin.x() + 0.095 * W, origin.y() + 0.595 * H, 0.805 * W, 0.105 * H);
    const int labelLargest = int(std::floor(0.085 * W));
    const int labelSmallest = std::max(12, int(std::floor(0.042 * W)));
    const int stripSmallest = std::max(10, int(std::floor(0.034 * W)));

    QFont labelFont = inkFont(labelLargest);
    QStringList labelLines;
    bool wholeOnLabel = false;
    // Going down a pixel at a time makes the first size that fits the largest one possible.
    for (int size = labelLargest; size >= labelSmallest && !wholeOnLabel; --size) {
        labelFont.setPixelSize(size);
        wholeOnLabel = fitCassetteLines(text, labelFont, labelLines, labelBox.width(), labelBox.height());
    }

    QStringList stripLines;
    bool stripFits = false;
    QFont stripFont = labelFont;
    if (!wholeOnLabel) {
        // The label takes as many words as it holds at its smallest size; the strip the rest.
        labelFont.setPixelSize(labelSmallest);
        const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        QString prefix;
        int taken = 0;
        labelLines.clear();
        // Adds words one by one and keeps the last layout that fitted. If even the first word is
        // too large, the label stays blank and the whole text goes to the strip.
        for (; taken < words.size(); ++taken) {
            const QString longer = prefix.isEmpty() ? words[taken] : prefix + QLatin1Char(' ') + words[taken];
            QStringList fitted;
            if (!fitCassetteLines(longer, labelFont, fitted, labelBox.width(), labelBox.height()))
                break;
            prefix = longer;
            labelLines = fitted;
        }
        QString rest = words.mid(taken).join(QLatin1Char(' '));
        for (int size = labelSmallest; size >= stripSmallest && !stripFits; --size) {
            stripFont.setPixelSize(size);
            stripFits = fitCassetteLines(rest, stripFont, stripLines, stripBox.width(), stripBox.height());
        }
        // The font now has its smallest strip size, so only shortening helps. The first pass swaps
        // four characters for an ellipsis; later ones drop that ellipsis and three more
        // characters. Each pass is three shorter, so the loop ends, and a rest that never fits is
        // not drawn.
        while (!stripFits && rest.size() > 4) {
            rest = rest.left(rest.size() - 4) + QChar(0x2026);
            stripFits = fitCassetteLines(rest, stripFont, stripLines, stripBox.width(), stripBox.height());
        }
    }

    // The seed is the hash moved on by one step of nextJitter's formula. The constant for a zero
    // hash is that step taken from 1, matching the substitute in cassetteLook. The strip later
    // continues the state the label left behind.
    std::uint32_t state = h == 0 ? 1103527590u : std::uint32_t(h) * 1103515245u + 12345u;
    drawCassetteLines(painter, labelBox, labelLines, labelFont, state);
    if (stripFits)
        drawCassetteLines(painter, stripBox, stripLines, stripFont, state);
    painter.end();

    if (!QDir().mkpath(QDir::cleanPath(coversFolder)))
        return {};
    // QSaveFile puts the picture at path only on commit, so a failed write leaves no partial file
    // there that the existence check above would accept as a finished sleeve.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !canvas.save(&file, "PNG") || !file.commit())
        return {};
    return path;
}

void installCassetteSleeves()
{
    ScanCommit::setSleeveDrawer(&renderCassetteSleeve);
}

} // namespace velmora
