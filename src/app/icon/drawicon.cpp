// Draws the program's icon at build time: a record on a rounded square, one PNG per size.
// Usage: velmora_drawicon OUTPUT_FOLDER SIZE...
#include <QtCore/QDir>
#include <QtCore/QStringList>
#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QRadialGradient>

#include <cstdio>

namespace {

QImage drawIcon(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;

    // The tile: a rounded square, deep plum at the top to night blue at the bottom.
    const qreal margin = s * 0.04;
    const QRectF tile(margin, margin, s - 2 * margin, s - 2 * margin);
    QLinearGradient sky(tile.topLeft(), tile.bottomRight());
    sky.setColorAt(0.0, QColor(0x6a, 0x2c, 0x91));
    sky.setColorAt(1.0, QColor(0x1d, 0x2b, 0x6b));
    p.setPen(Qt::NoPen);
    p.setBrush(sky);
    p.drawRoundedRect(tile, s * 0.22, s * 0.22);

    // The record, with the tile showing around it.
    const QPointF centre(s * 0.5, s * 0.5);
    const qreal disc = s * 0.36;
    QRadialGradient vinyl(centre, disc);
    vinyl.setColorAt(0.0, QColor(0x26, 0x26, 0x2e));
    vinyl.setColorAt(1.0, QColor(0x0c, 0x0c, 0x10));
    p.setBrush(vinyl);
    p.drawEllipse(centre, disc, disc);

    // Grooves, only where there are pixels enough to show them.
    if (size >= 32) {
        const int grooves = size >= 128 ? 5 : 2;
        QPen groove(QColor(255, 255, 255, 34));
        groove.setWidthF(qMax<qreal>(1.0, s / 256.0));
        p.setPen(groove);
        p.setBrush(Qt::NoBrush);
        for (int i = 0; i < grooves; ++i) {
            const qreal r = disc * (0.55 + 0.4 * (i + 0.5) / grooves);
            p.drawEllipse(centre, r, r);
        }
    }

    // Light caught on both sides of the record.
    QPainterPath sheen;
    const QRectF round(centre.x() - disc, centre.y() - disc, 2 * disc, 2 * disc);
    for (const qreal start : {105.0, 285.0}) {
        sheen.moveTo(centre);
        sheen.arcTo(round, start, 40);
        sheen.closeSubpath();
    }
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 40));
    p.drawPath(sheen);

    // The label, warm amber, with its spindle hole.
    const qreal label = disc * 0.42;
    QRadialGradient amber(centre - QPointF(label * 0.3, label * 0.3), label * 1.4);
    amber.setColorAt(0.0, QColor(0xff, 0xc8, 0x57));
    amber.setColorAt(1.0, QColor(0xf0, 0x7c, 0x2a));
    p.setBrush(amber);
    p.drawEllipse(centre, label, label);
    const qreal hole = qMax<qreal>(s * 0.025, 0.75);
    p.setBrush(QColor(0x1d, 0x2b, 0x6b));
    p.drawEllipse(centre, hole, hole);
    p.end();
    return image;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fputs("usage: velmora_drawicon OUTPUT_FOLDER SIZE...\n", stderr);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    for (int i = 2; i < argc; ++i) {
        bool ok = false;
        const int size = QByteArray(argv[i]).toInt(&ok);
        if (!ok || size < 8 || size > 4096) {
            std::fprintf(stderr, "not a size: %s\n", argv[i]);
            return 2;
        }
        const QString file = QStringLiteral("%1/velmora-%2.png").arg(folder).arg(size);
        if (!drawIcon(size).save(file, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
