/*
 * Runs blocking GETs for callers on several threads, which share one settings snapshot, one pacing
 * gate and one silence deadline. fetchWithRetry asks the lookup service through httpGet, turns the
 * status and headers into a verdict, and then returns the body, waits and retries, gives up, or
 * goes to the direct source through pacedGet. pacedGet holds the gate for the whole transfer, so
 * acquirePace and releasePace must be called as a pair on one thread. httpGet reports failure as
 * an empty body, with status 0 when no usable HTTP answer came. isWholePicture is a separate check
 * on bytes already received.
 */
#include "art/downloadclient.h"

#include "common/settings.h"

#include <QtCore/QBuffer>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QRandomGenerator>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtGui/QImage>
#include <QtGui/QImageReader>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

#include <chrono>
#include <mutex>

namespace velmora::art {

namespace {

constexpr qint64 sizeCap = 33554432;
constexpr int redirectLimit = 5;
constexpr int lookupBudgetFloorMs = 35000;
constexpr int pacingMs = 1000;
constexpr qint64 silenceMs = 60000;

std::mutex sourcesMutex;
PictureSources sources; // guarded by sourcesMutex
bool sourcesRead = false; // guarded by sourcesMutex

// A timed mutex, because a caller with a stop flag has to give up waiting now and then to look at
// the flag.
std::timed_mutex paceMutex;
qint64 lastPacedStart = 0; // guarded by paceMutex
// A steadyMs() deadline shared by all threads; 0 means no silence, since it already lies in the
// past.
std::atomic<qint64> lookupQuietUntil{0};
std::atomic<int> badAddressWarned{0};
std::atomic<double> retryWaitScale{1.0};

qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

PictureSources readSources()
{
    Settings s;
    PictureSources p;
    // A setting that is present but empty counts as missing and takes the fallback.
    const auto text = [&s](const char *key, const QString &fallback) {
        const QString v = s.value(QLatin1String(key)).toString();
        return v.isEmpty() ? fallback : v;
    };
    p.archiveDomain = text("art/archiveDomain", QStringLiteral("coverartarchive.org"));
    p.storageDomain = text("art/storageDomain", QStringLiteral("archive.org"));
    p.mediaDomain = text("art/mediaDomain", QStringLiteral("wikimedia.org"));
    p.lookupDomain = text("art/lookupDomain", QStringLiteral("tarn.velmora.app"));
    p.archiveBase = text("art/archiveBase", QStringLiteral("https://") + p.archiveDomain);
    p.lookupBase = text("art/lookupBase", QStringLiteral("https://") + p.lookupDomain);
    p.mediaBase = text("art/mediaBase", QStringLiteral("https://commons.") + p.mediaDomain);
    p.contact = text("art/contact", QStringLiteral("pictures@velmora.app"));
    return p;
}

bool stopped(StopFlag stop)
{
    return stop && stop->load();
}

// A missing end marker gives index -1, which is never greater, so bytes without it fail even when
// the start marker is missing too.
bool endsAfterLastOf(const QByteArray &bytes, const QByteArray &end, const QByteArray &start)
{
    return bytes.lastIndexOf(end) > bytes.lastIndexOf(start);
}

} // namespace

// The first caller reads the settings while holding the lock, so threads arriving together wait
// for that one reading. The result is a copy, so nobody uses the shared value outside the lock.
PictureSources pictureSources()
{
    std::lock_guard<std::mutex> lock(sourcesMutex);
    if (!sourcesRead) {
        sources = readSources();
        sourcesRead = true;
    }
    return sources;
}

// Settings are read before the lock is taken, so other threads wait only for the assignment.
// Setting the flag keeps a later pictureSources() from reading again.
void reloadPictureSources()
{
    const PictureSources fresh = readSources();
    std::lock_guard<std::mutex> lock(sourcesMutex);
    sources = fresh;
    sourcesRead = true;
}

QByteArray userAgent()
{
    return QByteArray("Velmora/0.1 ( ") + pictureSources().contact.toUtf8() + QByteArray(" )");
}

bool isLookupHost(const QUrl &url)
{
    return url.host(QUrl::FullyDecoded).endsWith(pictureSources().lookupDomain);
}

// Accepts https only, and a host that equals one of the four domains or lies below it. httpGet
// applies this to the first address and again to each redirect target.
bool isPictureSource(const QUrl &url)
{
    if (url.scheme() != QLatin1String("https"))
        return false;
    const QString host = url.host(QUrl::FullyDecoded).toLower();
    if (host.isEmpty())
        return false;
    const PictureSources p = pictureSources();
    for (const QString &domain : {p.archiveDomain, p.storageDomain, p.mediaDomain, p.lookupDomain}) {
        // With an empty domain the suffix below would be just ".", which matches any host written
        // with a trailing dot.
        if (domain.isEmpty())
            continue;
        // The added dot keeps the match on a label boundary: "files.archive.org" passes for
        // "archive.org", "notarchive.org" does not.
        if (host == domain || host.endsWith(QLatin1Char('.') + domain))
            return true;
    }
    return false;
}

// Blocks the calling thread in a local event loop until the reply finishes, the budget runs out or
// stop is set. Each pass of the loop is one hop. An address outside the picture sources returns at
// once with status 0 and leaves info untouched.
QByteArray httpGet(QNetworkAccessManager &manager, const QUrl &url, int timeoutMs, int *status, AnswerInfo *info,
                   StopFlag stop)
{
    int finalStatus = 0;
    QByteArray body;
    if (!isPictureSource(url)) {
        if (status)
            *status = 0;
        return {};
    }
    // The lookup service gets at least 35 s: a timeout of 10000 becomes 35000, while 40000 stays
    // as it is.
    const int budget = isLookupHost(url) && timeoutMs < lookupBudgetFloorMs ? lookupBudgetFloorMs : timeoutMs;
    QElapsedTimer elapsed;
    elapsed.start();
    QUrl current = url;
    int hops = 0;
    const QByteArray agent = userAgent();
    for (;;) {
        // The budget covers all hops together: if the first of 10000 ms took 7000, the redirected
        // request has 3000 left.
        const qint64 remaining = budget - elapsed.elapsed();
        if (remaining < 1) {
            body.clear();
            finalStatus = 0;
            break;
        }
        QNetworkRequest request(current);
        request.setHeader(QNetworkRequest::UserAgentHeader, agent);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply *reply = manager.get(request);
        bool overCap = false;
        // Checked as bytes arrive, so an oversized transfer is cut off early and not first held in
        // full.
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, &overCap](qint64 received, qint64) {
            if (received > sizeCap) {
                overCap = true;
                reply->abort();
            }
        });
        QEventLoop loop;
        QTimer budgetTimer;
        budgetTimer.setSingleShot(true);
        QObject::connect(&budgetTimer, &QTimer::timeout, &loop, [reply, &loop] {
            reply->abort();
            loop.quit();
        });
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer stopTimer;
        if (stop) {
            // The flag is a plain atomic that cannot wake the event loop, so a timer polls it
            // every 200 ms.
            QObject::connect(&stopTimer, &QTimer::timeout, &loop, [reply, &loop, stop] {
                if (stop->load()) {
                    reply->abort();
                    loop.quit();
                }
            });
            stopTimer.start(200);
        }
        budgetTimer.start(int(remaining));
        // If the reply has already finished, its signal is gone and the loop would sit until the
        // budget timer fired.
        if (!reply->isFinished())
            loop.exec();
        budgetTimer.stop();
        stopTimer.stop();

        int code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // A reply over the cap counts as cancelled, so its body is dropped and a 200 turns into 0
        // further down.
        const QNetworkReply::NetworkError error = overCap ? QNetworkReply::OperationCanceledError : reply->error();
        if (info) {
            info->answered = reply->hasRawHeader("X-Tarn-Answer");
            bool ok = false;
            // Retry-After may also be an HTTP date; toInt fails on that, and the value stays 0.
            // With redirects, info ends up describing the last reply received.
            const int seconds = reply->rawHeader("Retry-After").trimmed().toInt(&ok);
            info->retryAfter = ok && seconds >= 1 ? seconds : 0;
        }
        const bool redirect = code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
        const QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
        if (error == QNetworkReply::NoError && redirect) {
            // Five redirects are followed; the sixth ends the request with status 0.
            if (target.isEmpty() || hops == redirectLimit) {
                qWarning().noquote() << QStringLiteral("[art] %1: ανακατεύθυνση %2 %3")
                                            .arg(current.toString())
                                            .arg(code)
                                            .arg(target.isEmpty() ? QStringLiteral("χωρίς προορισμό")
                                                                  : QStringLiteral("— πάρα πολλά άλματα"));
                reply->deleteLater();
                body.clear();
                finalStatus = 0;
                break;
            }
            // Location may be relative, so it is resolved against the address of this hop, not the
            // first one.
            const QUrl resolved = current.resolved(target);
            if (!isPictureSource(resolved)) {
                qWarning().noquote() << QStringLiteral("[art] %1: η ανακατεύθυνση δείχνει έξω από τις πηγές εικόνων — σταματά")
                                            .arg(current.toString());
                reply->deleteLater();
                body.clear();
                finalStatus = 0;
                break;
            }
            current = resolved;
            reply->deleteLater();
            ++hops;
            continue;
        }
        if (redirect) {
            body.clear();
            code = 0;
        } else if (error == QNetworkReply::NoError) {
            body = reply->readAll();
        } else {
            body.clear();
            // A transfer that broke off after a 200 must not look like success. Codes such as 404
            // also arrive as a Qt error but are kept, because lookupVerdict needs them.
            if (code >= 200 && code <= 299)
                code = 0;
        }
        // Catches a body shorter or longer than announced. Compressed replies are left out,
        // because Qt unpacks them and the length then describes the packed bytes.
        if (error == QNetworkReply::NoError && reply->hasRawHeader("Content-Length")
            && !reply->hasRawHeader("Content-Encoding")) {
            const qint64 stated = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
            if (stated != body.size()) {
                qWarning().noquote() << QStringLiteral("[art] %1: ο σέρβερ είπε %2 μπάιτ και ήρθαν %3 — δεν κρατιέται")
                                            .arg(current.toString())
                                            .arg(stated)
                                            .arg(body.size());
                body.clear();
                code = 0;
            }
        }
        finalStatus = code;
        reply->deleteLater();
        break;
    }
    if (status)
        *status = finalStatus;
    return body;
}

// On return with held true, the caller owns paceMutex and must pass held to releasePace on the
// same thread; held is false only when stop was set.
void acquirePace(bool &held, StopFlag stop)
{
    held = false;
    for (;;) {
        if (stopped(stop))
            return;
        // Without a stop flag this blocks until the gate is free; with one it tries for 200 ms at
        // a time and rechecks the flag.
        if (stop ? paceMutex.try_lock_for(std::chrono::milliseconds(200)) : (paceMutex.lock(), true))
            break;
    }
    for (;;) {
        // Spacing runs from start to start: with the last start at 10000 and now at 10400, 600 ms
        // remain, slept in steps of at most 200. After a transfer longer than a second there is no
        // wait.
        const qint64 wait = lastPacedStart + pacingMs - steadyMs();
        if (wait <= 0)
            break;
        if (stopped(stop)) {
            paceMutex.unlock();
            return;
        }
        QThread::msleep(quint64(std::min<qint64>(wait, 200)));
    }
    held = true;
    lastPacedStart = steadyMs();
}

void releasePace(bool held)
{
    if (held)
        paceMutex.unlock();
}

QByteArray pacedGet(QNetworkAccessManager &manager, const QUrl &url, int timeoutMs, StopFlag stop)
{
    // An empty address returns before the gate, so a caller without a direct source costs the
    // others no turn.
    if (!url.isValid() || url.isEmpty())
        return {};
    bool held = false;
    acquirePace(held, stop);
    if (!held)
        return {};
    const QByteArray body = httpGet(manager, url, timeoutMs, nullptr, nullptr, stop);
    releasePace(held);
    return body;
}

// Lookup requests skip the gate, so they neither wait for the direct sources nor delay them.
QByteArray politeGet(QNetworkAccessManager &manager, const QUrl &url, int timeoutMs, StopFlag stop)
{
    if (isLookupHost(url))
        return httpGet(manager, url, timeoutMs, nullptr, nullptr, stop);
    return pacedGet(manager, url, timeoutMs, stop);
}

LookupVerdict lookupVerdict(int status, const AnswerInfo &info, bool bodyNonEmpty)
{
    switch (status) {
    case 200:
        return bodyNonEmpty ? Got : NoService;
    case 404:
        // The answer header separates the service saying "no such item" from a 404 for a path it
        // does not handle.
        return info.answered ? NotThere : BadAddress;
    case 429:
        return Busy;
    case 403:
        return Refused;
    case 400:
        return BadAddress;
    default:
        // A 503 with the answer header is worth a retry; one without it, or status 0, means the
        // service itself was not reached.
        return info.answered ? Busy : NoService;
    }
}

bool lookupQuiet()
{
    return steadyMs() < lookupQuietUntil.load();
}

void silenceLookup()
{
    const qint64 now = steadyMs();
    // Each call moves the deadline to a minute from now. The exchange returns the old one, so
    // threads failing together log only when no silence was running.
    const qint64 previous = lookupQuietUntil.exchange(now + silenceMs);
    if (previous <= now)
        qWarning().noquote() << QStringLiteral("[art] το tarn δεν απαντά — σιωπή %1 δευτ. για ΟΛΑ τα νήματα, και οι πηγές "
                                               "ρωτιούνται μία τη φορά")
                                    .arg(silenceMs / 1000);
}

void endLookupSilence()
{
    lookupQuietUntil = 0;
}

void setRetryWaitScale(double factor)
{
    retryWaitScale = factor;
}

// Random spread keeps threads turned away together from returning together. Without Retry-After
// the first wait is 2500 to 7499 ms, later ones 15000 to 44999. A Retry-After of 10 gives 5000 to
// 14999. The result never exceeds 60000.
int busyWaitMs(int attempt, int retryAfter, int random)
{
    int base;
    int span;
    if (retryAfter < 1) {
        base = attempt == 0 ? 2500 : 15000;
        span = attempt == 0 ? 5000 : 30000;
    } else if (retryAfter > 59) {
        base = 30000;
        span = 60000;
    } else {
        span = retryAfter * 1000;
        base = span / 2;
    }
    // The unsigned cast keeps the remainder from being negative when random is.
    const int r = span > 0 ? int(quint32(random) % quint32(span)) : 0;
    return std::min(60000, base + r);
}

// Makes up to three lookup attempts. The direct source is used only for NoService or a running
// silence; NotThere, Refused, BadAddress and a third Busy return empty. The verdict, when wanted,
// is updated on each attempt, so it tells the caller why a result is empty.
QByteArray fetchWithRetry(QNetworkAccessManager &manager, const QUrl &lookupUrl, const QUrl &directUrl, int timeoutMs,
                          StopFlag stop, LookupVerdict *verdict)
{
    const auto say = [verdict](LookupVerdict v) {
        if (verdict)
            *verdict = v;
    };
    if (lookupQuiet()) {
        say(NoService);
        return pacedGet(manager, directUrl, timeoutMs, stop);
    }
    for (int attempt = 0; attempt < 3; ++attempt) {
        AnswerInfo info;
        int status = 0;
        QByteArray body = httpGet(manager, lookupUrl, timeoutMs, &status, &info, stop);
        const LookupVerdict v = lookupVerdict(status, info, !body.isEmpty());
        say(v);
        switch (v) {
        case Got:
            return body;
        case NotThere:
        case Refused:
            return {};
        case BadAddress: {
            int expected = 0;
            // The exchange succeeds for one thread only, so this is logged once per process.
            if (badAddressWarned.compare_exchange_strong(expected, 1))
                qWarning().noquote() << QStringLiteral("[art] το tarn απέρριψε τη διεύθυνσή ΜΑΣ (%1) — %2. Δεν είναι δικό του "
                                                       "πρόβλημα· ο κώδικας που χτίζει τη διεύθυνση θέλει διόρθωση.")
                                            .arg(status)
                                            .arg(lookupUrl.toString());
            return {};
        }
        case Busy: {
            if (attempt == 2)
                return {};
            const int wait = busyWaitMs(attempt, info.retryAfter, int(QRandomGenerator::global()->generate() & 0x7fffffff));
            // Slept in slices of at most 250 ms so that stop is noticed soon.
            qint64 left = qint64(wait * retryWaitScale.load());
            while (left > 0) {
                if (stopped(stop))
                    return {};
                const qint64 step = std::min<qint64>(left, 250);
                QThread::msleep(quint64(step));
                left -= step;
            }
            // Another thread may have started a silence during the wait; asking the lookup service
            // again would ignore it.
            if (lookupQuiet()) {
                say(NoService);
                return pacedGet(manager, directUrl, timeoutMs, stop);
            }
            break;
        }
        case NoService:
            // A stop aborts the request and can look like NoService. Without this check, one
            // cancelled caller would silence the lookup service for every thread.
            if (stopped(stop))
                return {};
            silenceLookup();
            return pacedGet(manager, directUrl, timeoutMs, stop);
        }
    }
    return {};
}

// Runs the cheap checks first and the full decode last. The end-of-data checks matter because a
// decoder may accept a truncated file and fill in the rest.
bool isWholePicture(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return false;
    {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        reader.setDecideFormatFromContent(true);
        const QSize size = reader.size();
        if (!reader.canRead() || size.width() < 1 || size.height() < 1)
            return false;
    }
    // The end marker must follow the last start-of-scan marker. An embedded thumbnail has an end
    // marker of its own, but it comes before the main scan, so a file cut inside that scan fails.
    if (bytes.startsWith(QByteArray("\xff\xd8\xff", 3))) {
        if (!endsAfterLastOf(bytes, QByteArray("\xff\xd9", 2), QByteArray("\xff\xda", 2)))
            return false;
    } else if (bytes.startsWith(QByteArray("\x89PNG\r\n\x1a\n", 8))) {
        // The closing IEND chunk is 12 bytes long (length, type, checksum), so its name must
        // appear in the last 12.
        if (bytes.indexOf("IEND", std::max<qsizetype>(0, bytes.size() - 12)) < 0)
            return false;
    } else if (bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP") {
        // The little-endian RIFF size leaves out the first 8 bytes: a stated 1000 needs at least
        // 1008 bytes here. Extra bytes at the end are accepted.
        const quint32 size = quint32(quint8(bytes[4])) | quint32(quint8(bytes[5])) << 8 | quint32(quint8(bytes[6])) << 16
                             | quint32(quint8(bytes[7])) << 24;
        if (qint64(size) + 8 > bytes.size())
            return false;
    }
    QImage image;
    return image.loadFromData(bytes) && !image.isNull();
}

// The id is lowercased here, while archiveReleaseUrl passes it on unchanged. Both expect a base
// without a trailing slash.
QUrl lookupReleaseUrl(const QString &releaseId)
{
    return QUrl(pictureSources().lookupBase + QStringLiteral("/v1/release/") + releaseId.toLower());
}

QUrl archiveReleaseUrl(const QString &releaseId)
{
    return QUrl(pictureSources().archiveBase + QStringLiteral("/release/") + releaseId);
}

// Rounds up to the next step, so 201 gives 500 and 641 gives 1280; wider requests also get 1280,
// and zero or less gets 200.
int photoWidthStep(int width)
{
    if (width <= 200)
        return 200;
    if (width <= 500)
        return 500;
    if (width <= 640)
        return 640;
    return 1280;
}

} // namespace velmora::art
