// The picture client against stand-ins of the outside services on loopback: what it fetches,
// what it refuses (hosts, plain HTTP, long redirect chains, oversized and lying bodies, slow
// replies), the one-at-a-time pacing of the direct sources, and how the lookup service's
// answers send it to retry, to give up or to the direct source.
#include "art/downloadclient.h"
#include "common/settings.h"
#include "../support/logcollector.h"
#include "../support/picturestandins.h"
#include "../support/testmain.h"

#include <QtCore/QBuffer>
#include <QtCore/QElapsedTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtNetwork/QNetworkAccessManager>
#include <QtTest/QtTest>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

using namespace velmora;
using namespace velmora::art;
using test::PictureStandIns;

namespace {

// Paints a colour pattern and returns it encoded in the named format. The red and green ramps
// repeat every 64 pixels, since qRgb keeps the low 8 bits: at side 200, x = 64 gives 256 and so 0
// again. Nothing is random, so two calls with the same format and side give the same picture.
QByteArray picture(const char *format, int side = 64)
{
    QImage image(side, side, QImage::Format_RGB32);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            image.setPixel(x, y, qRgb(x * 4, y * 4, (x * y) & 0xff));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Runs a call on a thread of its own with its own network manager, as the program's jobs do.
template <typename Result>
Result onWorker(const std::function<Result(QNetworkAccessManager &)> &call)
{
    // The worker writes this through a reference, so the variable has to outlive the thread. The
    // join below also orders that write before the read in the return statement.
    Result result{};
    std::thread worker([&] {
        // Built inside the thread because a QNetworkAccessManager belongs to the thread that
        // creates it and may not be used from another one.
        QNetworkAccessManager manager;
        result = call(manager);
    });
    worker.join();
    return result;
}

// What one GET gave. The status starts at -1 because the rows below expect 0 when there was no
// usable answer: a 0 therefore proves that httpGet wrote it.
struct Fetched
{
    QByteArray body;
    int status = -1;
    qint64 ms = 0;
};

// Runs a single httpGet on a worker and measures it. The stop flag is read while the transfer
// runs, so the caller must keep it alive until this returns, which it does after the join.
Fetched get(const QString &url, int timeoutMs = 10000, const std::atomic<bool> *stop = nullptr)
{
    return onWorker<Fetched>([&](QNetworkAccessManager &manager) {
        // Started on the worker, so the time covers the call itself and leaves out creating the
        // thread and its network manager.
        QElapsedTimer clock;
        clock.start();
        Fetched g;
        g.body = httpGet(manager, QUrl(url), timeoutMs, &g.status, nullptr, stop);
        g.ms = clock.elapsed();
        return g;
    });
}

// Start and end times of the logged requests whose path contains the text.
QList<QPair<qint64, qint64>> times(const QStringList &lines, const QString &path)
{
    // A logged line is cut at its spaces: field 0 is the start, field 1 the end and field 3 the
    // path. Lines with fewer than four fields are skipped.
    QList<QPair<qint64, qint64>> out;
    for (const QString &line : lines) {
        const QStringList f = line.split(QLatin1Char(' '));
        if (f.size() >= 4 && f.at(3).contains(path))
            out.append({f.at(0).toLongLong(), f.at(1).toLongLong()});
    }
    // Sorted by start time, then by end time, so that pacing() can take entry 0 as the earlier
    // request whichever thread made it.
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

class TestDownloadClient : public QObject
{
    Q_OBJECT
    std::unique_ptr<PictureStandIns> m_services;
    // Declared after the services, so plain member destruction would drop the log first.
    // cleanupTestCase resets both by hand in the opposite order, which keeps the log there while
    // the services shut down.
    std::unique_ptr<test::LogCollector> m_log;
    QByteArray m_jpeg;
    QByteArray m_png;

    // Needs m_services, so it can be used from the end of initTestCase on. Qt Test calls the _data
    // functions after that too, which is why they may ask for base addresses.
    QString at(PictureStandIns::Service service, const QString &path) const { return m_services->base(service) + path; }

private Q_SLOTS:
    void initTestCase()
    {
        m_log = std::make_unique<test::LogCollector>();
        m_services = std::make_unique<PictureStandIns>();
        QVERIFY2(m_services->isValid(), qPrintable(m_services->error()));
        m_jpeg = picture("JPG");
        m_png = picture("PNG");
        // The outsider gets the same files as the real sources, so an empty result from it cannot
        // be put down to a missing file.
        for (auto service : {PictureStandIns::Archive, PictureStandIns::Storage, PictureStandIns::Lookup, PictureStandIns::Outsider}) {
            QVERIFY(m_services->serve(service, "pics/a.jpg", m_jpeg));
            QVERIFY(m_services->serve(service, "pics/a.png", m_png));
        }
        // Shrinks the real waits between tries, which would otherwise take seconds in each busy
        // row of lookupThenDirect. busyWaitMs still returns full values, as busyWaits expects 2500
        // and more while this scale is set.
        setRetryWaitScale(0.001);
    }
    void cleanupTestCase()
    {
        setRetryWaitScale(1);
        m_services.reset();
        m_log.reset();
    }

    // The address policy, on real-looking names.
    void sources_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("archive") << "https://coverartarchive.org/release/x" << true;
        // Names below a listed domain count as well. The "no dot" row is its counterpart:
        // notarchive.org ends with the same letters, so a bare comparison of endings would let it
        // in.
        QTest::newRow("sub-domain of storage") << "https://ia800.us.archive.org/a.jpg" << true;
        QTest::newRow("upper-case host") << "https://UPLOAD.WIKIMEDIA.ORG/a.jpg" << true;
        QTest::newRow("lookup service") << "https://tarn.velmora.app/v1/release/x" << true;
        QTest::newRow("plain http") << "http://coverartarchive.org/release/x" << false;
        QTest::newRow("ends with the name, no dot") << "https://notarchive.org/a.jpg" << false;
        QTest::newRow("other host") << "https://example.com/a.jpg" << false;
        QTest::newRow("no host") << "https:///a.jpg" << false;
    }
    void sources()
    {
        QFETCH(QString, url);
        QFETCH(bool, allowed);
        {
            // Takes away the overrides so that the built-in domains apply. The block ends, and the
            // settings are synced, before the sources are read again.
            Settings s;
            for (const char *key : {"art/archiveDomain", "art/storageDomain", "art/mediaDomain", "art/lookupDomain",
                                    "art/archiveBase", "art/lookupBase", "art/mediaBase"})
                s.remove(QLatin1String(key));
            s.sync();
        }
        reloadPictureSources();
        const bool answer = isPictureSource(QUrl(url));
        m_services->apply();
        QCOMPARE(answer, allowed);
    }

    void wholePictures_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("whole");
        const QByteArray jpeg = picture("JPG", 200);
        const QByteArray png = picture("PNG", 200);
        QTest::newRow("jpeg") << jpeg << true;
        QTest::newRow("jpeg cut inside its scan") << jpeg.left(jpeg.size() * 2 / 3) << false;
        QTest::newRow("png") << png << true;
        // The IEND chunk that closes a PNG is 12 bytes: 4 of length, 4 of type, no data and 4 of
        // checksum. Cutting exactly these leaves the image data complete, so the missing end mark
        // alone must make it fail.
        QTest::newRow("png cut before IEND") << png.left(png.size() - 12) << false;
        // The RIFF size is little-endian, so ff 00 00 00 promises 255 bytes after the first 8,
        // while the whole array has 16. The length is passed explicitly because the zero bytes
        // would otherwise end the string early.
        QByteArray webp("RIFF\xff\x00\x00\x00WEBPVP8 ", 16);
        QTest::newRow("webp running past its end") << webp << false;
        QTest::newRow("text") << QByteArray("<html>not found</html>") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }
    void wholePictures()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, whole);
        QCOMPARE(isWholePicture(bytes), whole);
    }

    void verdicts_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<bool>("body");
        QTest::addColumn<int>("verdict");
        QTest::newRow("got") << 200 << false << true << int(LookupVerdict::Got);
        QTest::newRow("empty 200") << 200 << true << false << int(NoService);
        // The answered flag decides what the same status means. A 404 from the service itself says
        // the picture does not exist; without the flag it says the address was wrong. In the same
        // way a 503 is Busy when answered and NoService when not.
        QTest::newRow("404 answered") << 404 << true << false << int(NotThere);
        QTest::newRow("404 not answered") << 404 << false << false << int(BadAddress);
        QTest::newRow("429") << 429 << false << false << int(Busy);
        QTest::newRow("403") << 403 << false << false << int(Refused);
        // Unlike 404, a 400 means a bad address even when the service itself answered.
        QTest::newRow("400") << 400 << true << false << int(BadAddress);
        QTest::newRow("503 answered") << 503 << true << false << int(Busy);
        QTest::newRow("503") << 503 << false << false << int(NoService);
        QTest::newRow("nothing") << 0 << false << false << int(NoService);
    }
    void verdicts()
    {
        QFETCH(int, status);
        QFETCH(bool, answered);
        QFETCH(bool, body);
        QFETCH(int, verdict);
        AnswerInfo info;
        info.answered = answered;
        QCOMPARE(int(lookupVerdict(status, info, body)), verdict);
    }

    void busyWaits_data()
    {
        QTest::addColumn<int>("attempt");
        QTest::addColumn<int>("retryAfter");
        QTest::addColumn<int>("lowest");
        QTest::addColumn<int>("highest");
        // The bounds run from half the base wait to just under one and a half times it: 5000 gives
        // 2500 to 7499, and the second wait's 30000 gives 15000 to 44999. A Retry-After in seconds
        // replaces that base, so 10 gives 5000 to 14999.
        QTest::newRow("first wait") << 0 << 0 << 2500 << 7499;
        QTest::newRow("second wait") << 1 << 0 << 15000 << 44999;
        QTest::newRow("retry-after 10") << 0 << 10 << 5000 << 14999;
        // The cap works twice. 120 s is first cut to 60 s, hence the lowest wait of 30000, and the
        // spread that would reach 89999 is then cut to 60000.
        QTest::newRow("retry-after 120 capped") << 1 << 120 << 30000 << 60000;
    }
    void busyWaits()
    {
        QFETCH(int, attempt);
        QFETCH(int, retryAfter);
        QFETCH(int, lowest);
        QFETCH(int, highest);
        int low = INT_MAX;
        int high = 0;
        for (int r : {0, 1, 4999, 5000, 29999, 59999, 123456, INT_MAX}) {
            const int w = busyWaitMs(attempt, retryAfter, r);
            low = std::min(low, w);
            high = std::max(high, w);
        }
        QCOMPARE(low, lowest);
        // The top is checked as a limit and the bottom exactly, since 0 is among the samples. The
        // last check makes sure that the random number changes the wait at all.
        QVERIFY2(high <= highest, qPrintable(QString::number(high)));
        QVERIFY(high > lowest);
    }

    // One GET against the stand-ins: the body kept, or nothing with the status and warning.
    void gets_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("kept");   // "jpeg", "png" or empty
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("warning");
        const QString archive = m_services->base(PictureStandIns::Archive);
        const QString storage = m_services->base(PictureStandIns::Storage);
        QTest::newRow("a picture") << storage + "/pics/a.jpg" << "jpeg" << 200 << "";
        // /redirect/4 makes five jumps and /redirect/5 six, so this row and the next stand on
        // either side of the limit.
        QTest::newRow("five redirects") << archive + "/redirect/4/pics/a.png" << "png" << 200 << "";
        QTest::newRow("a sixth redirect refused") << archive + "/redirect/5/pics/a.png" << "" << 0 << "πάρα πολλά άλματα";
        // The target is percent-encoded so that its own colon and slashes stay inside the url
        // parameter.
        QTest::newRow("redirect to another source") << archive + "/to?url=" + QUrl::toPercentEncoding(storage + "/pics/a.jpg")
                                                    << "jpeg" << 200 << "";
        QTest::newRow("redirect off the list") << archive + "/to?url=" + QUrl::toPercentEncoding(m_services->base(PictureStandIns::Outsider) + "/pics/a.jpg")
                                               << "" << 0 << "έξω από τις πηγές εικόνων";
        // QString(storage) makes a copy, because replace() changes the string in place and storage
        // is const.
        QTest::newRow("redirect to plain http") << archive + "/to?url=" + QUrl::toPercentEncoding(QString(storage).replace("https:", "http:") + "/pics/a.jpg")
                                                << "" << 0 << "έξω από τις πηγές εικόνων";
        // A body dropped part-way counts as no answer: status 0 and no bytes, rather than the
        // beginning of the picture. The lying length in the next row ends the same way.
        QTest::newRow("40 MiB body aborted") << storage + "/big" << "" << 0 << "";
        QTest::newRow("length that lies") << storage + "/lie" << "" << 0 << "";
        QTest::newRow("compressed body with its encoding") << storage + "/gzip/pics/a.jpg" << "jpeg" << 200 << "";
        QTest::newRow("404") << storage + "/status/404" << "" << 404 << "";
        QTest::newRow("503") << storage + "/status/503" << "" << 503 << "";
        QTest::newRow("host off the list") << m_services->base(PictureStandIns::Outsider) + "/pics/a.jpg" << "" << 0 << "";
        QTest::newRow("plain http") << QString(storage).replace("https:", "http:") + "/pics/a.jpg" << "" << 0 << "";
    }
    void gets()
    {
        QFETCH(QString, url);
        QFETCH(QString, kept);
        QFETCH(int, status);
        QFETCH(QString, warning);
        // Both records are emptied so that the counts below belong to this row alone.
        test::LogCollector::clear();
        m_services->clearRequests();
        const Fetched got = get(url);
        QCOMPARE(got.status, status);
        QCOMPARE(got.body, kept == "jpeg" ? m_jpeg : kept == "png" ? m_png : QByteArray());
        if (!warning.isEmpty())
            QCOMPARE(test::LogCollector::count(warning), 1);
        // Nothing ever reaches a host that is no picture source, nor plain HTTP.
        QCOMPARE(m_services->requestsOf(PictureStandIns::Outsider), QStringList());
        // Each logged request has to end with the program's identification, including the later
        // jumps of a redirect chain. A row that is refused before any request has no lines to
        // check here.
        for (const QString &line : m_services->requests())
            QVERIFY2(line.endsWith("Velmora/0.1 ( tests@velmora.invalid )"), qPrintable(line));
    }

    // Slow replies end at the budget; a stop ends a transfer within a fifth of a second; the
    // lookup service gets at least 35 s whatever the caller asked.
    void budgetsAndStops()
    {
        // The reply takes 3000 ms and the budget is 500. The limit of 2500 leaves room for a
        // loaded machine but still fails if the client waits for the reply.
        const Fetched slow = get(at(PictureStandIns::Storage, "/slow/3000"), 500);
        QCOMPARE(slow.body, QByteArray());
        QCOMPARE(slow.status, 0);
        QVERIFY2(slow.ms < 2500, qPrintable(QString::number(slow.ms)));

        std::atomic<bool> stop{false};
        // Joined before the first check below: a failing check returns from the function, and
        // destroying a std::thread that was not joined ends the program. The flag is also still
        // alive at that point.
        std::thread raiser([&stop] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            stop = true;
        });
        const Fetched stopped = get(at(PictureStandIns::Storage, "/slow/5000"), 30000, &stop);
        raiser.join();
        QCOMPARE(stopped.body, QByteArray());
        QVERIFY2(stopped.ms < 1500, qPrintable(QString::number(stopped.ms)));

        // Asks for 500 ms although the reply needs 1500, so getting the body shows that the
        // caller's budget was raised.
        const Fetched lookup = get(at(PictureStandIns::Lookup, "/slow/1500"), 500);
        QCOMPARE(lookup.body, QByteArray("slow answer"));
    }

    // Two threads asking the direct sources at once: one request at a time, starts a second apart.
    void pacing()
    {
        m_services->clearRequests();
        // The query text marks these requests, so that times() can pick them out of the log.
        const QString url = at(PictureStandIns::Archive, "/slow/400?paced");
        QByteArray first;
        QByteArray second;
        std::thread a([&] {
            QNetworkAccessManager manager;
            first = pacedGet(manager, QUrl(url), 10000);
        });
        std::thread b([&] {
            QNetworkAccessManager manager;
            second = pacedGet(manager, QUrl(url), 10000);
        });
        a.join();
        b.join();
        QCOMPARE(first, QByteArray("slow answer"));
        QCOMPARE(second, QByteArray("slow answer"));
        const auto t = times(m_services->requests(), "paced");
        QCOMPARE(t.size(), 2);
        // The server stamps a request when it accepts its connection; on a loaded machine its accepting
        // thread can take the first one tens of milliseconds late, so the gap it sees may be that much
        // short of the client's (unpaced, the two would start at once or 400 ms apart).
        QVERIFY2(t.at(1).first >= t.at(0).first + 1000 - 60, qPrintable(QStringLiteral("%1 %2").arg(t.at(0).first).arg(t.at(1).first)));
        // The second request may not start before the first has ended; 5 ms are allowed for the
        // server's time stamps.
        QVERIFY(t.at(1).first >= t.at(0).second - 5);

        // A stop raised while waiting for the gate gives nothing at once.
        std::atomic<bool> stop{true};
        // The same address gave "slow answer" above, so the empty result comes from the flag,
        // which is already set when the call starts.
        QCOMPARE(onWorker<QByteArray>([&](QNetworkAccessManager &m) { return pacedGet(m, QUrl(url), 10000, &stop); }), QByteArray());
        // The lookup service is never paced.
        QCOMPARE(onWorker<QByteArray>([&](QNetworkAccessManager &m) { return politeGet(m, QUrl(at(PictureStandIns::Lookup, "/pics/a.jpg")), 10000); }),
                 m_jpeg);
    }

    // The lookup service first; its answers decide whether to wait, give up or ask the direct source.
    void lookupThenDirect_data()
    {
        QTest::addColumn<QString>("lookupPath");
        QTest::addColumn<int>("verdict");
        QTest::addColumn<bool>("body");
        QTest::addColumn<int>("lookupRequests");
        QTest::addColumn<int>("directRequests");
        QTest::addColumn<QString>("warning");
        QTest::newRow("busy twice, then the picture") << "/seq/a/429,429,200?file=pics/a.jpg" << int(LookupVerdict::Got) << true << 3 << 0 << "";
        // Three busy answers use up the tries. Busy does not lead to the direct source, so no
        // request is expected there.
        QTest::newRow("busy three times") << "/seq/b/429,429,429" << int(Busy) << false << 3 << 0 << "";
        QTest::newRow("not there, answered") << "/status/404?answer=1" << int(NotThere) << false << 1 << 0 << "";
        QTest::newRow("refused") << "/status/403" << int(Refused) << false << 1 << 0 << "";
        QTest::newRow("our address is wrong") << "/status/404" << int(BadAddress) << false << 1 << 0 << "απέρριψε τη διεύθυνσή ΜΑΣ";
        // Depends on the row before it, which uses up the one warning of the run. Run alone or
        // moved ahead of that row, this one would log the warning and fail.
        QTest::newRow("wrong again: warned once per run") << "/status/400" << int(BadAddress) << false << 1 << 0 << "";
        // The one row that reaches the direct source. The verdict stays NoService although a
        // picture arrives, since it describes the lookup and not the result.
        QTest::newRow("no service: silence, then the direct source") << "/status/503" << int(NoService) << true << 1 << 1 << "σιωπή 60 δευτ.";
    }
    void lookupThenDirect()
    {
        QFETCH(QString, lookupPath);
        QFETCH(int, verdict);
        QFETCH(bool, body);
        QFETCH(int, lookupRequests);
        QFETCH(int, directRequests);
        QFETCH(QString, warning);
        // A row that ends in NoService leaves a silence behind, and the lookup would then be
        // skipped and its request count would be 0.
        endLookupSilence();
        test::LogCollector::clear();
        m_services->clearRequests();
        LookupVerdict v = LookupVerdict::Got;
        const QByteArray got = onWorker<QByteArray>([&](QNetworkAccessManager &m) {
            return fetchWithRetry(m, QUrl(at(PictureStandIns::Lookup, lookupPath)), QUrl(at(PictureStandIns::Archive, "/pics/a.jpg")),
                                  10000, nullptr, &v);
        });
        QCOMPARE(int(v), verdict);
        QCOMPARE(got, body ? m_jpeg : QByteArray());
        // Both services hold the same JPEG, so the body cannot show where it came from; the
        // request counts do.
        QCOMPARE(m_services->requestsOf(PictureStandIns::Lookup).size(), lookupRequests);
        QCOMPARE(m_services->requestsOf(PictureStandIns::Archive).size(), directRequests);
        // Counts every line with the [art] mark, so an unexpected extra warning fails the row as
        // well as a missing one.
        QCOMPARE(test::LogCollector::count("[art]"), warning.isEmpty() ? 0 : 1);
        if (!warning.isEmpty())
            QCOMPARE(test::LogCollector::count(warning), 1);
    }

    // During a silence every call goes straight to the paced direct source.
    void silenceSkipsTheLookup()
    {
        endLookupSilence();
        silenceLookup();
        QVERIFY(lookupQuiet());
        m_services->clearRequests();
        LookupVerdict v = LookupVerdict::Got;
        const QByteArray got = onWorker<QByteArray>([&](QNetworkAccessManager &m) {
            // The two addresses name different pictures, a JPEG at the lookup and a PNG at the
            // direct source, so the body alone shows which one answered.
            return fetchWithRetry(m, QUrl(at(PictureStandIns::Lookup, "/pics/a.jpg")), QUrl(at(PictureStandIns::Archive, "/pics/a.png")),
                                  10000, nullptr, &v);
        });
        QCOMPARE(int(v), int(NoService));
        QCOMPARE(got, m_png);
        QCOMPARE(m_services->requestsOf(PictureStandIns::Lookup).size(), 0);
        endLookupSilence();
    }

    void endpoints()
    {
        // The lookup address carries the release id in lower case, while the archive's keeps it as
        // given.
        QCOMPARE(lookupReleaseUrl("ABC-1").toString(), m_services->base(PictureStandIns::Lookup) + "/v1/release/abc-1");
        QCOMPARE(archiveReleaseUrl("ABC-1").toString(), m_services->base(PictureStandIns::Archive) + "/release/ABC-1");
        // A width that is itself a step stays, and one above it goes up to the next: 201 becomes
        // 500 and 641 becomes 1280.
        QCOMPARE(photoWidthStep(200), 200);
        QCOMPARE(photoWidthStep(201), 500);
        QCOMPARE(photoWidthStep(640), 640);
        QCOMPARE(photoWidthStep(641), 1280);
    }
};

VELMORA_TEST_MAIN_IMPL(QGuiApplication, TestDownloadClient)
#include "tst_downloadclient.moc"
