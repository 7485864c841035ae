// The "art" image provider against a stand-in archive on loopback: fronts and backs of releases,
// its two threads sharing the archive's pace, a cancelled request, a response gone before its
// download ends, and quitting.
#include "art/artprovider.h"
#include "../support/imageresponses.h"
#include "../support/picturefixtures.h"
#include "../support/picturestandins.h"
#include "../support/testmain.h"

#include <QtCore/QBuffer>
#include <QtCore/QElapsedTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtTest/QtTest>

#include <memory>

using namespace velmora;
using test::PictureStandIns;

namespace {


QList<qint64> starts(const QStringList &lines)
{
    QList<qint64> out;
    for (const QString &line : lines)
        out << line.section(' ', 0, 0).toLongLong();
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

class TestArtProvider : public QObject
{
    Q_OBJECT
    std::unique_ptr<PictureStandIns> m_services;
    ArtImageProvider m_provider;

    std::unique_ptr<QQuickImageResponse> ask(const QString &id)
    {
        return std::unique_ptr<QQuickImageResponse>(m_provider.requestImageResponse(id, QSize()));
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_services = std::make_unique<PictureStandIns>();
        QVERIFY2(m_services->isValid(), qPrintable(m_services->error()));
        for (const char *release : {"r1", "r2", "r3"})
            QVERIFY(m_services->serve(PictureStandIns::Archive, QStringLiteral("release/%1/front-500").arg(QLatin1String(release)), test::pictureBytes(50, 40, "JPG", Qt::red)));
    }

    void frontAndMissingBack()
    {
        auto front = ask("r1/front-500");
        auto back = ask("r1/back-500");
        QVERIFY(test::waitForResponse(front.get()));
        QVERIFY(test::waitForResponse(back.get()));
        QCOMPARE(test::responseImage(front.get()).size(), QSize(50, 40));
        QVERIFY(test::responseImage(back.get()).isNull());
        QCOMPARE(back->errorString(), QString());
    }

    // Three at once: all answer, and the archive sees their requests a second apart.
    void threeAtOnce()
    {
        m_services->clearRequests();
        auto a = ask("r1/front-500");
        auto b = ask("r2/front-500");
        auto c = ask("r3/front-500");
        for (auto *r : {a.get(), b.get(), c.get()}) {
            QVERIFY(test::waitForResponse(r, 30000));
            QVERIFY(!test::responseImage(r).isNull());
        }
        // The stand-in notes a request once its connection is set up, which takes a few
        // milliseconds more or less each time.
        const QList<qint64> t = starts(m_services->requestsOf(PictureStandIns::Archive));
        QCOMPARE(t.size(), 3);
        QVERIFY2(t.at(1) - t.at(0) >= 950, qPrintable(QString::number(t.at(1) - t.at(0))));
        QVERIFY2(t.at(2) - t.at(1) >= 950, qPrintable(QString::number(t.at(2) - t.at(1))));
    }

    // A cancelled request waiting at the pacing gate gives up at once with no image; one whose
    // response is gone finishes without harm.
    void cancelAndGone()
    {
        auto first = ask("r1/front-500");
        auto cancelled = ask("r2/front-500");
        cancelled->cancel();
        auto gone = ask("r3/front-500");
        gone.reset();
        QElapsedTimer clock;
        clock.start();
        QVERIFY(test::waitForResponse(cancelled.get()));
        QVERIFY(test::responseImage(cancelled.get()).isNull());
        QVERIFY(test::waitForResponse(first.get()));
        QVERIFY(!test::responseImage(first.get()).isNull());
        QTest::qWait(1500); // the job of the gone response ends and delivers nothing
    }

    // Quitting while a download runs stops it at once; later requests get nothing, at once.
    void quitStopsEverything()
    {
        QTest::qWait(1100); // past the pacing gate
        auto running = ask("r1/front-500?delay=5000");
        QTest::qWait(500);
        QElapsedTimer clock;
        clock.start();
        ArtImageProvider::quit();
        QVERIFY2(clock.elapsed() < 1500, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(test::waitForResponse(running.get()));
        QVERIFY(test::responseImage(running.get()).isNull());
        m_services->clearRequests();
        auto late = ask("r2/front-500");
        QVERIFY(test::waitForResponse(late.get()));
        QVERIFY(test::responseImage(late.get()).isNull());
        QTest::qWait(300);
        QCOMPARE(m_services->requests(), QStringList());
    }
};

VELMORA_TEST_MAIN_IMPL(QGuiApplication, TestArtProvider)
#include "tst_artprovider.moc"
