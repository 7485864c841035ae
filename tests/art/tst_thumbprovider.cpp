// The wall's thumbnails: the size asked for, the file kept for next time (its name follows the
// source's time and size, its format keeps transparency), a damaged kept file made anew, and
// sources that are no pictures answered with an error instead of a crash or a stall.
#include "art/coverstore.h"
#include "art/thumbprovider.h"
#include "../support/imageresponses.h"
#include "../support/testmain.h"

#include <QtCore/QBuffer>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtQuick/QQuickImageResponse>
#include <QtQuick/QQuickTextureFactory>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

#include <memory>
#include <mutex>

#include <sys/stat.h>
#include <utime.h>

using namespace velmora;

namespace {

std::mutex hookMutex;
QStringList unreadable; // guarded by hookMutex

qint64 plentyFree(const QString &)
{
    return qint64(10) << 30;
}

struct Answer
{
    QString error;
    QImage image;
};

Answer ask(ThumbProvider &provider, const QString &location, const QSize &size = QSize())
{
    std::unique_ptr<QQuickImageResponse> response(
        provider.requestImageResponse(QString::fromUtf8(QUrl::toPercentEncoding(location)), size));
    if (!test::waitForResponse(response.get()))
        return {QStringLiteral("<no answer>"), {}};
    Answer answer{response->errorString(), {}};
    if (answer.error.isEmpty())
        answer.image = test::responseImage(response.get());
    return answer;
}

QString thumbFile(const QString &thumbs, const QString &source, int edge, const QString &suffix)
{
    const QFileInfo info(source);
    return thumbs + QLatin1Char('/')
           + ThumbProvider::thumbKey(source, info.lastModified().toMSecsSinceEpoch(), info.size(), edge) + suffix;
}

bool saveImage(const QString &path, int w, int h, bool alpha)
{
    QImage image(w, h, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    image.fill(alpha ? QColor(200, 10, 10, 100) : QColor(10, 120, 200));
    return image.save(path);
}

QByteArray chunk(const char *type, const QByteArray &data)
{
    QByteArray out;
    const quint32 len = quint32(data.size());
    out.append(char(len >> 24)).append(char(len >> 16)).append(char(len >> 8)).append(char(len));
    QByteArray body = QByteArray(type, 4) + data;
    out += body;
    quint32 crc = 0xffffffffu;
    for (const char byte : body) {
        crc ^= quint8(byte);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    crc ^= 0xffffffffu;
    out.append(char(crc >> 24)).append(char(crc >> 16)).append(char(crc >> 8)).append(char(crc));
    return out;
}

// A valid PNG header of 20000×20000 grey pixels with only a first row of data: the reader knows
// the size at once, and decoding it whole would take 400 MB.
QByteArray hugePng()
{
    QByteArray ihdr;
    const quint32 side = 20000;
    for (int i = 0; i < 2; ++i)
        ihdr.append(char(side >> 24)).append(char(side >> 16)).append(char(side >> 8)).append(char(side));
    ihdr.append(char(8)).append(char(0)).append(char(0)).append(char(0)).append(char(0));
    // qCompress puts a 4-byte length before the zlib stream that IDAT wants.
    const QByteArray packed = qCompress(QByteArray(1 + 20000, '\0')).mid(4);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", packed) + chunk("IEND", {});
}

// An RGB PNG of w×h black pixels holding its first `rows` rows of data (all of them when rows == h).
QByteArray blackPng(quint32 w, quint32 h, quint32 rows)
{
    QByteArray ihdr;
    for (const quint32 side : {w, h})
        ihdr.append(char(side >> 24)).append(char(side >> 16)).append(char(side >> 8)).append(char(side));
    ihdr.append(char(8)).append(char(2)).append(char(0)).append(char(0)).append(char(0));
    const QByteArray packed = qCompress(QByteArray(qsizetype(rows) * (1 + 3 * qsizetype(w)), '\0')).mid(4);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", packed) + chunk("IEND", {});
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

class TestThumbProvider : public QObject
{
    Q_OBJECT
    QTemporaryDir m_temp;
    QString m_thumbs;
    std::unique_ptr<ThumbProvider> m_provider;

    QString source(const QString &name) const { return m_temp.filePath(QStringLiteral("src/") + name); }

private Q_SLOTS:
    void initTestCase()
    {
        setFreeSpaceProbe(&plentyFree);
        m_thumbs = m_temp.filePath(QStringLiteral("thumbs"));
        QDir().mkpath(m_temp.filePath(QStringLiteral("src")));
        m_provider = std::make_unique<ThumbProvider>(m_thumbs);
        setUnreadableCoverHook([](const QString &path) {
            std::lock_guard<std::mutex> lock(hookMutex);
            unreadable << path;
        });
    }
    void cleanupTestCase()
    {
        setUnreadableCoverHook({});
        setFreeSpaceProbe(nullptr);
    }

    void edges_data()
    {
        QTest::addColumn<QSize>("requested");
        QTest::addColumn<int>("edge");
        QTest::newRow("no size") << QSize() << 256;
        QTest::newRow("zero") << QSize(0, 0) << 256;
        QTest::newRow("one side only") << QSize(0, 1) << 64;
        QTest::newRow("64") << QSize(64, 64) << 64;
        QTest::newRow("65") << QSize(65, 10) << 128;
        QTest::newRow("100x300") << QSize(100, 300) << 320;
        QTest::newRow("960") << QSize(960, 960) << 960;
        QTest::newRow("961 capped") << QSize(961, 1) << 1024;
        QTest::newRow("2000x10") << QSize(2000, 10) << 1024;
    }
    void edges()
    {
        QFETCH(QSize, requested);
        QFETCH(int, edge);
        QCOMPARE(ThumbProvider::edgeFor(requested), edge);
    }

    void scaledSizes_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<int>("edge");
        QTest::addColumn<QSize>("decoded");
        QTest::newRow("wide, long side capped") << QSize(3000, 1000) << 256 << QSize(512, 171);
        QTest::newRow("square") << QSize(1000, 1000) << 256 << QSize(256, 256);
        QTest::newRow("small is never enlarged") << QSize(200, 200) << 256 << QSize(200, 200);
        QTest::newRow("a thin strip stays at least 1") << QSize(100000, 10) << 64 << QSize(128, 1);
    }
    void scaledSizes()
    {
        QFETCH(QSize, picture);
        QFETCH(int, edge);
        QFETCH(QSize, decoded);
        QCOMPARE(ThumbProvider::scaledSizeFor(picture, edge), decoded);
    }

    // A default request and a 256×256 one share a key; another edge has its own.
    void keys()
    {
        QCOMPARE(ThumbProvider::thumbKey("/a/b.jpg", 5, 6, 256), ThumbProvider::thumbKey("/a/b.jpg", 5, 6, ThumbProvider::edgeFor({256, 256})));
        QVERIFY(ThumbProvider::thumbKey("/a/b.jpg", 5, 6, 256) != ThumbProvider::thumbKey("/a/b.jpg", 5, 6, 512));
        QVERIFY(ThumbProvider::thumbKey("/a/b.jpg", 5, 6, 256) != ThumbProvider::thumbKey("/a/b.jpg", 5, 7, 256));
        QCOMPARE(ThumbProvider::thumbKey("/a/b.jpg", 5, 6, 256).size(), 40);
    }

    // Format of the kept file: transparency kept as PNG, everything else as JPEG.
    void keptFiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("alpha");
        QTest::addColumn<QSize>("thumbSize");
        QTest::addColumn<QString>("kept");
        QTest::newRow("wide jpeg") << "wide.jpg" << QSize(3000, 1000) << false << QSize(512, 171) << ".jpg";
        QTest::newRow("png with alpha") << "glass.png" << QSize(600, 600) << true << QSize(256, 256) << ".png";
        QTest::newRow("png without alpha") << "flat.png" << QSize(600, 600) << false << QSize(256, 256) << ".jpg";
        QTest::newRow("small") << "small.jpg" << QSize(200, 200) << false << QSize(200, 200) << ".jpg";
    }
    void keptFiles()
    {
        QFETCH(QString, name);
        QFETCH(QSize, size);
        QFETCH(bool, alpha);
        QFETCH(QSize, thumbSize);
        QFETCH(QString, kept);
        QVERIFY(saveImage(source(name), size.width(), size.height(), alpha));
        const Answer first = ask(*m_provider, QUrl::fromLocalFile(source(name)).toString());
        QCOMPARE(first.error, QString());
        QCOMPARE(first.image.size(), thumbSize);
        QCOMPARE(first.image.hasAlphaChannel(), alpha);
        const QString file = thumbFile(m_thumbs, source(name), 256, kept);
        QVERIFY2(QFileInfo::exists(file), qPrintable(file));
        QImage stored(file);
        QCOMPARE(stored.size(), thumbSize);
        QCOMPARE(stored.hasAlphaChannel(), alpha);

        // The next request comes from the kept file even when the source is gone.
        QVERIFY(QFile::rename(source(name), source(name) + ".away"));
        QCOMPARE(ask(*m_provider, source(name)).error, QStringLiteral("no such cover"));
        QVERIFY(QFile::rename(source(name) + ".away", source(name)));
        QFile::remove(source(name) + ".away");
    }

    void touchedSourceMakesANewThumbnail()
    {
        const QString path = source("touched.jpg");
        QVERIFY(saveImage(path, 400, 400, false));
        QVERIFY(ask(*m_provider, path).error.isEmpty());
        const QString before = thumbFile(m_thumbs, path, 256, ".jpg");
        QVERIFY(QFileInfo::exists(before));
        // Rewritten with a new picture and an older time: either must change the key.
        QVERIFY(saveImage(path, 400, 300, false));
        struct utimbuf times;
        times.actime = times.modtime = time(nullptr) - 3600;
        QCOMPARE(::utime(QFile::encodeName(path).constData(), &times), 0);
        const Answer again = ask(*m_provider, path);
        QVERIFY(again.error.isEmpty());
        QCOMPARE(again.image.size(), QSize(341, 256));
        const QString after = thumbFile(m_thumbs, path, 256, ".jpg");
        QVERIFY(after != before);
        QVERIFY(QFileInfo::exists(after));
    }

    // A kept thumbnail that does not load is removed and made anew from the source.
    void badThumbnailReplaced()
    {
        const QString path = source("replaced.png");
        QVERIFY(saveImage(path, 300, 300, true));
        QDir().mkpath(m_thumbs);
        const QString jpg = thumbFile(m_thumbs, path, 256, ".jpg");
        const QString png = thumbFile(m_thumbs, path, 256, ".png");
        for (const QString &bad : {jpg, png}) {
            QFile f(bad);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("garbage, not a picture");
        }
        const Answer answer = ask(*m_provider, path);
        QCOMPARE(answer.error, QString());
        QCOMPARE(answer.image.size(), QSize(256, 256));
        QVERIFY(!QFileInfo::exists(jpg));
        QVERIFY(!QImage(png).isNull());
    }

    // Sources that are no pictures: an error, the hook for the damaged ones only, no kept file.
    void badSources_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("damaged");
        QTest::newRow("zero bytes") << "empty.jpg" << QByteArray("") << true;
        QTest::newRow("text named like a picture") << "page.jpg" << QByteArray("<html>no</html>") << true;
        QTest::newRow("20000x20000 png") << "huge.png" << hugePng() << true;
        QTest::newRow("missing") << "missing.jpg" << QByteArray() << false;
        QTest::newRow("fifo") << "pipe.jpg" << QByteArray() << false;
    }
    void badSources()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, damaged);
        const QString path = source(name);
        if (name == QLatin1String("pipe.jpg"))
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else if (!bytes.isNull()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(bytes), bytes.size());
        }
        {
            std::lock_guard<std::mutex> lock(hookMutex);
            unreadable.clear();
        }
        const int keptBefore = QDir(m_thumbs).entryList(QDir::Files).size();
        QElapsedTimer clock;
        clock.start();
        const Answer answer = ask(*m_provider, path);
        QVERIFY(clock.elapsed() < 15000);
        QVERIFY(answer.error != QLatin1String("<no answer>"));
        QVERIFY(!answer.error.isEmpty());
        QVERIFY(answer.image.isNull());
        if (!damaged)
            QCOMPARE(answer.error, QStringLiteral("no such cover"));
        std::lock_guard<std::mutex> lock(hookMutex);
        QCOMPARE(unreadable, damaged ? QStringList{path} : QStringList{});
        QCOMPARE(QDir(m_thumbs).entryList(QDir::Files).size(), keptBefore);
    }

    // A picture larger than any sleeve is refused from the size it declares, without a decode that
    // would take many seconds; the refusal is kept for the file's path, time and size, so a later
    // start (a new provider) does not open the file again.
    void pictureTooLargeIsRefusedAndRemembered_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("declared");
        QTest::newRow("60000x60000, first rows only") << "vast.png" << blackPng(60000, 60000, 64) << QSize(60000, 60000);
        QTest::newRow("30001x64 with all its data") << "strip.png" << blackPng(30001, 64, 64) << QSize(30001, 64);
    }
    void pictureTooLargeIsRefusedAndRemembered()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, declared);
        const QString path = source(name);
        QVERIFY(writeBytes(path, bytes));
        // A time of whole seconds, so that it can be set again below.
        const time_t stamp = time(nullptr) - 3600;
        struct utimbuf times;
        times.actime = times.modtime = stamp;
        QCOMPARE(::utime(QFile::encodeName(path).constData(), &times), 0);
        {
            std::lock_guard<std::mutex> lock(hookMutex);
            unreadable.clear();
        }
        const int keptBefore = QDir(m_thumbs).entryList({QStringLiteral("*.jpg"), QStringLiteral("*.png")}).size();
        const Answer answer = ask(*m_provider, path, QSize(256, 256));
        QVERIFY(answer.image.isNull());
        QCOMPARE(answer.error, QStringLiteral("a picture too large for a sleeve (%1 x %2 pixels)")
                                   .arg(declared.width())
                                   .arg(declared.height()));
        QCOMPARE(QDir(m_thumbs).entryList({QStringLiteral("*.jpg"), QStringLiteral("*.png")}).size(), keptBefore);
        {
            // The wall draws the sleeve of a record without a picture; the library hears of it.
            std::lock_guard<std::mutex> lock(hookMutex);
            QCOMPARE(unreadable, QStringList{path});
        }

        // The same path, time and size now hold a small picture a decode would show: a later
        // start answers from the kept refusal without reading the file.
        QByteArray small;
        {
            QBuffer buffer(&small);
            QVERIFY(buffer.open(QIODevice::WriteOnly));
            QImage picture(40, 40, QImage::Format_RGB32);
            picture.fill(Qt::red);
            QVERIFY(picture.save(&buffer, "PNG"));
        }
        QVERIFY(small.size() < bytes.size());
        QVERIFY(writeBytes(path, small + QByteArray(bytes.size() - small.size(), '\0')));
        QCOMPARE(::utime(QFile::encodeName(path).constData(), &times), 0);
        ThumbProvider laterStart(m_thumbs);
        const Answer later = ask(laterStart, path, QSize(256, 256));
        QVERIFY(later.image.isNull());
        QCOMPARE(later.error, QStringLiteral("a picture too large for a sleeve"));

        // A new picture at that path (another time) is looked at afresh.
        times.actime = times.modtime = stamp - 60;
        QCOMPARE(::utime(QFile::encodeName(path).constData(), &times), 0);
        const Answer changed = ask(laterStart, path, QSize(256, 256));
        QVERIFY2(changed.error.isEmpty(), qPrintable(changed.error));
        QCOMPARE(changed.image.size(), QSize(40, 40));
    }

    // A cut JPEG decodes what it holds or fails; it never brings the provider down.
    void cutPictureAnswers()
    {
        const QString path = source("cut.jpg");
        QVERIFY(saveImage(path, 800, 800, false));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.resize(f.size() / 3));
        f.close();
        const Answer answer = ask(*m_provider, path);
        QVERIFY(answer.error != QLatin1String("<no answer>"));
    }

    void closingRefusesRequests()
    {
        setThumbsClosing(true);
        QVERIFY(saveImage(source("late.jpg"), 100, 100, false));
        QCOMPARE(ask(*m_provider, source("late.jpg")).error, QStringLiteral("closing"));
        setThumbsClosing(false);
    }
};

VELMORA_TEST_MAIN_IMPL(QGuiApplication, TestThumbProvider)
#include "tst_thumbprovider.moc"
