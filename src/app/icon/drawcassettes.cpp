// Draws the two cassettes that mixtape sleeves are written on, at build time: a beige and a black
// shell of 1252 x 810 pixels with a paper label (two ruled lines above the tape window, a strip
// below it). Usage: velmora_drawcassettes OUTPUT_FOLDER
#include <QtCore/QDir>
#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <cstdio>

namespace {

struct Shell
{
    const char *name;
    QColor body;
    QColor edge;
    QColor paper;
    QColor rule;
};

QImage drawCassette(const Shell &shell)
{
    const qreal w = 1252;
    const qreal h = 810;
    QImage image(int(w), int(h), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    // The shell, lit from above.
    const QRectF body(6, 6, w - 12, h - 12);
    QLinearGradient light(body.topLeft(), body.bottomLeft());
    light.setColorAt(0.0, shell.body.lighter(112));
    light.setColorAt(1.0, shell.body.darker(108));
    p.setPen(QPen(shell.edge, 6));
    p.setBrush(light);
    p.drawRoundedRect(body, 42, 42);

    // Screws in the corners and the middle of the bottom.
    p.setPen(QPen(shell.edge, 3));
    p.setBrush(shell.body.darker(125));
    for (const QPointF &at : {QPointF(40, 40), QPointF(w - 40, 40), QPointF(40, h - 40), QPointF(w - 40, h - 40),
                              QPointF(w / 2, h - 52)}) {
        p.drawEllipse(at, 13, 13);
        p.drawLine(at + QPointF(-8, 0), at + QPointF(8, 0));
    }

    // The paper label: everything from the ruled lines down to the strip below the window.
    const QRectF paper(0.06 * w, 0.075 * h, 0.88 * w, 0.66 * h);
    p.setPen(QPen(shell.paper.darker(130), 2));
    p.setBrush(shell.paper);
    p.drawRoundedRect(paper, 14, 14);
    p.setPen(QPen(shell.rule, 3));
    for (const qreal at : {0.11 * h + 0.225 * h * 0.48, 0.11 * h + 0.225 * h * 0.94})
        p.drawLine(QPointF(0.1 * w, at), QPointF(0.895 * w, at));
    // A coloured band under the strip, as printed labels have.
    p.setPen(Qt::NoPen);
    p.setBrush(shell.rule);
    p.drawRect(QRectF(0.06 * w + 2, 0.705 * h, 0.88 * w - 4, 0.018 * h));

    // The tape window with its two hubs and the tape wound on them.
    const QRectF window(0.25 * w, 0.36 * h, 0.5 * w, 0.21 * h);
    p.setPen(QPen(shell.edge, 4));
    p.setBrush(QColor(0x2b, 0x27, 0x24));
    p.drawRoundedRect(window, 40, 40);
    const qreal hubY = window.center().y();
    const QColor tape(0x4a, 0x33, 0x22);
    p.setPen(Qt::NoPen);
    p.setBrush(tape);
    p.drawEllipse(QPointF(0.37 * w, hubY), 0.085 * h, 0.085 * h);
    p.drawEllipse(QPointF(0.63 * w, hubY), 0.06 * h, 0.06 * h);
    for (const qreal x : {0.37 * w, 0.63 * w}) {
        p.setBrush(QColor(0xe8, 0xe4, 0xdc));
        p.drawEllipse(QPointF(x, hubY), 0.04 * h, 0.04 * h);
        p.setBrush(QColor(0x2b, 0x27, 0x24));
        for (int tooth = 0; tooth < 6; ++tooth) {
            p.save();
            p.translate(x, hubY);
            p.rotate(60 * tooth);
            p.drawRect(QRectF(-3, 0.022 * h, 6, 0.02 * h));
            p.restore();
        }
        p.drawEllipse(QPointF(x, hubY), 0.014 * h, 0.014 * h);
    }

    // The head opening: a trapezoid along the bottom edge with its guide holes.
    QPainterPath head;
    head.moveTo(0.2 * w, h - 8);
    head.lineTo(0.26 * w, 0.78 * h);
    head.lineTo(0.74 * w, 0.78 * h);
    head.lineTo(0.8 * w, h - 8);
    head.closeSubpath();
    p.setPen(QPen(shell.edge, 4));
    p.setBrush(shell.body.darker(112));
    p.drawPath(head);
    p.setBrush(QColor(0x20, 0x1d, 0x1b));
    for (const qreal x : {0.33 * w, 0.45 * w, 0.55 * w, 0.67 * w})
        p.drawEllipse(QPointF(x, 0.88 * h), 14, 14);
    p.end();
    return image;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot make %s\n", argv[1]);
        return 1;
    }
    const Shell shells[] = {
        {"beige", QColor(0xd8, 0xc6, 0xa0), QColor(0x8a, 0x76, 0x55), QColor(0xf4, 0xec, 0xd8), QColor(0xc2, 0x5b, 0x3c)},
        {"black", QColor(0x26, 0x25, 0x24), QColor(0x0c, 0x0c, 0x0c), QColor(0xee, 0xe8, 0xdc), QColor(0x3c, 0x6e, 0xb4)},
    };
    for (const Shell &shell : shells) {
        const QString file = folder + QStringLiteral("/cassette-") + QLatin1String(shell.name) + QStringLiteral(".png");
        if (!drawCassette(shell).convertToFormat(QImage::Format_ARGB32).save(file, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
