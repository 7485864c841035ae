// The pairing code as QML gets it: a real pairing link drawn at the panel's size reads back with a
// QR reader to the exact text, every module a sharp square inside a white quiet zone, sized by a
// whole factor; empty or impossible texts give a null image, never a crash.
#include "remote/pairingcodeimage.h"
#include "remote/pairinglinks.h"
#include "../support/testmain.h"

#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtTest/QtTest>

#include <random>

using namespace velmora;

namespace {

// 206 characters: a version 10 code at level medium, 57 modules, 65 with the quiet zone.
QString pairingLink()
{
    return pairingPayloadUrl({QStringLiteral("192.168.1.20:2722"), QStringLiteral("10.0.0.7:2722"),
                              QStringLiteral("172.16.5.9:2722")},
                             QByteArray(32, char(0xfb)), QByteArray(32, char(0xff)), QByteArray(16, char(0x3e)));
}

// How QML names the text: the provider's id is what follows "image://pairing/".
QString idFor(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// The text a QR reader finds in the image, or a note of what went wrong.
QString decoded(const QImage &image)
{
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/code.png");
    if (!dir.isValid() || !image.save(file))
        return QStringLiteral("<not saved>");
    QProcess reader;
    reader.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), file});
    if (!reader.waitForFinished(60000))
        return QStringLiteral("<reader did not finish>");
    if (reader.exitCode() != 0)
        return QStringLiteral("<no code found: %1>").arg(QString::fromUtf8(reader.readAllStandardError()));
    QByteArray out = reader.readAllStandardOutput();
    if (out.endsWith('\n'))
        out.chop(1);
    return QString::fromUtf8(out);
}

// Every factor×factor square is one colour and the outer four modules are white: a whole-factor
// nearest-pixel scale of a one-pixel-per-module drawing.
bool sharpWithQuietZone(const QImage &image, int n)
{
    if (image.width() != image.height() || image.width() % n != 0)
        return false;
    const int factor = image.width() / n;
    for (int my = 0; my < n; ++my) {
        for (int mx = 0; mx < n; ++mx) {
            const QRgb first = image.pixel(mx * factor, my * factor);
            if (first != qRgb(0, 0, 0) && first != qRgb(255, 255, 255))
                return false;
            const bool quiet = mx < 4 || my < 4 || mx >= n - 4 || my >= n - 4;
            if (quiet && first != qRgb(255, 255, 255))
                return false;
            for (int dy = 0; dy < factor; ++dy) {
                for (int dx = 0; dx < factor; ++dx) {
                    if (image.pixel(mx * factor + dx, my * factor + dy) != first)
                        return false;
                }
            }
        }
    }
    return true;
}

} // namespace

class TestPairingCodeImage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QCOMPARE(pairingLink().size(), 206);
    }

    // The three views that show codes, and what a request without a size gets.
    void readsBack_data()
    {
        QTest::addColumn<QSize>("requested");
        QTest::addColumn<int>("side");
        QTest::newRow("pairing panel 244") << QSize(244, 244) << 195;
        QTest::newRow("share wizard 190") << QSize(190, 190) << 130;
        QTest::newRow("invitation popup 170") << QSize(170, 170) << 130;
        QTest::newRow("no size: at least 160") << QSize() << 130;
    }
    void readsBack()
    {
        QFETCH(QSize, requested);
        QFETCH(int, side);
        if (QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty())
            QSKIP("zbarimg (zbar-tools) is not installed (scripts/install-deps.sh installs it)");
        PairingCodeImage provider;
        QSize size;
        const QImage image = provider.requestImage(idFor(pairingLink()), &size, requested);
        QCOMPARE(image.size(), QSize(side, side));
        QCOMPARE(size, image.size());
        QVERIFY(sharpWithQuietZone(image, 65));
        QCOMPARE(decoded(image), pairingLink());
    }

    // The larger requested side counts, at least 160; the result is the largest whole multiple of
    // n that fits, or n itself when the code is larger than the wanted side.
    void sizing_data()
    {
        QTest::addColumn<int>("textLength");
        QTest::addColumn<QSize>("requested");
        QTest::addColumn<int>("side");
        QTest::newRow("57 modules, 244") << 206 << QSize(244, 244) << 195;
        QTest::newRow("57 modules, width only") << 206 << QSize(244, 0) << 195;
        QTest::newRow("57 modules, height the larger") << 206 << QSize(10, 300) << 260;
        QTest::newRow("57 modules, small request") << 206 << QSize(64, 64) << 130;
        QTest::newRow("57 modules, exact multiple") << 206 << QSize(325, 325) << 325;
        QTest::newRow("57 modules, one short of a multiple") << 206 << QSize(324, 324) << 260;
        QTest::newRow("version 40: n larger than wanted") << 2300 << QSize(160, 160) << 185;
        QTest::newRow("version 40: twice") << 2300 << QSize(370, 370) << 370;
        QTest::newRow("version 1: 29 pixels a side") << 5 << QSize(244, 244) << 232;
    }
    void sizing()
    {
        QFETCH(int, textLength);
        QFETCH(QSize, requested);
        QFETCH(int, side);
        const QString text = textLength == 206 ? pairingLink() : QString(textLength, u'q');
        PairingCodeImage provider;
        QSize size;
        const QImage image = provider.requestImage(idFor(text), &size, requested);
        QCOMPARE(image.size(), QSize(side, side));
        QCOMPARE(size, image.size());
        const int n = textLength == 206 ? 65 : textLength == 2300 ? 185 : 29;
        QVERIFY(sharpWithQuietZone(image, n));
    }

    void nothingToDraw_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QSize>("requested");
        QTest::addColumn<QSize>("outSize");
        QTest::newRow("empty id") << QString() << QSize(244, 244) << QSize(244, 244);
        QTest::newRow("empty id, no size") << QString() << QSize() << QSize(160, 160);
        QTest::newRow("too long for any code") << idFor(QString(3000, u'q')) << QSize(190, 190) << QSize(190, 190);
        QTest::newRow("a NUL the encoder would cut at") << QStringLiteral("abc%00def") << QSize(170, 170)
                                                        << QSize(170, 170);
    }
    void nothingToDraw()
    {
        QFETCH(QString, id);
        QFETCH(QSize, requested);
        QFETCH(QSize, outSize);
        PairingCodeImage provider;
        QSize size;
        QVERIFY(provider.requestImage(id, &size, requested).isNull());
        QCOMPARE(size, outSize);
        QVERIFY(provider.requestImage(id, nullptr, requested).isNull());
    }

    // Ids QML could never send but a caller might: stray "%", broken UTF-8, anything. Each gives a
    // null image or a sharp code, and the provider answers the same id the same way after.
    void arbitraryIds()
    {
        std::mt19937 random(1228);
        const QString alphabet = QStringLiteral("%0123456789ABCDEFabz:/#?&= \u00e9\u4e2d");
        std::uniform_int_distribution<int> length(0, 60);
        std::uniform_int_distribution<int> pick(0, int(alphabet.size()) - 1);
        PairingCodeImage provider;
        for (int round = 0; round < 300; ++round) {
            QString id;
            for (int i = length(random); i > 0; --i)
                id += alphabet.at(pick(random));
            QSize size;
            const QImage image = provider.requestImage(id, &size, QSize(170, 170));
            if (image.isNull()) {
                QVERIFY2(QByteArray::fromPercentEncoding(id.toUtf8()).isEmpty()
                             || QByteArray::fromPercentEncoding(id.toUtf8()).contains('\0'),
                         qPrintable(id));
                continue;
            }
            QCOMPARE(size, image.size());
            // Short texts make small codes: the largest whole multiple that fits 170, white at the rim.
            QVERIFY2(image.width() == image.height() && image.width() <= 170 && image.width() > 85, qPrintable(id));
            QCOMPARE(image.pixel(0, 0), qRgb(255, 255, 255));
            QCOMPARE(provider.requestImage(id, nullptr, QSize(170, 170)), image);
        }
    }
};

VELMORA_TEST_MAIN_IMPL(QGuiApplication, TestPairingCodeImage)
#include "tst_pairingcodeimage.moc"
