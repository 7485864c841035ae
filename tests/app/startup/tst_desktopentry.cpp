// What the desktop shows of the program: the window icon in every size, drawn into the program's
// resources, and the desktop entry that names the program and its icon.
#include "testmain.h"

#include "app/startup/startup.h"

#include <QtCore/QFile>
#include <QtGui/QGuiApplication>
#include <QtGui/QIcon>
#include <QtGui/QImage>

class TestDesktopEntry : public QObject
{
    Q_OBJECT
private slots:
    void windowIconSizes();
    void iconPictures_data();
    void iconPictures();
    void desktopEntry();
};

void TestDesktopEntry::windowIconSizes()
{
    const QIcon icon = velmora::windowIcon();
    QList<QSize> expected;
    for (const int size : {16, 24, 32, 48, 64, 128, 256, 512})
        expected << QSize(size, size);
    QCOMPARE(icon.availableSizes(), expected);
}

void TestDesktopEntry::iconPictures_data()
{
    QTest::addColumn<int>("size");
    for (const int size : {16, 24, 32, 48, 64, 128, 256, 512})
        QTest::newRow(qPrintable(QString::number(size))) << size;
}

void TestDesktopEntry::iconPictures()
{
    QFETCH(int, size);
    const QImage image(QStringLiteral(":/icons/velmora-%1.png").arg(size));
    QVERIFY(!image.isNull());
    QCOMPARE(image.size(), QSize(size, size));
    QVERIFY(image.hasAlphaChannel());
    // A tile with round corners: the corners show the desktop, the middle is all picture.
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(image.pixel(size - 1, size - 1)), 0);
    QCOMPARE(qAlpha(image.pixel(size / 2, size / 2)), 255);
    QCOMPARE(qAlpha(image.pixel(size / 2, size / 10)), 255);
}

void TestDesktopEntry::desktopEntry()
{
    // Its name is the desktop file name the program gives the desktop.
    QFile file(QStringLiteral(VELMORA_SOURCE_DIR "/data/velmora.desktop"));
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.value(0), QStringLiteral("[Desktop Entry]"));
    for (const char *line : {"Type=Application", "Name=Velmora", "Exec=velmora", "Icon=velmora", "Terminal=false"})
        QVERIFY2(lines.contains(QLatin1String(line)), line);
    // Every other line is a key and its value.
    for (const QString &line : lines.mid(1))
        QVERIFY2(line.indexOf(QLatin1Char('=')) > 0, qPrintable(line));
}

VELMORA_TEST_MAIN_IMPL(QGuiApplication, TestDesktopEntry)
#include "tst_desktopentry.moc"
