/*
 * Turns a download address into a placed database in four steps, each run only when the one before
 * succeeded: fetch, check the digest, unpack, prove and place. Progress survives on disk between
 * runs: each of the two part files has an owner file naming its source, the address for the
 * compressed part and the compressed digest for the unpacked one, and a part is carried on only
 * when its owner matches. A failing step chooses which of these files to delete, which decides how
 * much the next attempt can reuse. A stop request is polled while transferring, hashing and
 * unpacking.
 */
#include "records/databasedownload.h"

#include "common/platform.h"
#include "common/settings.h"
#include "records/downloadreport.h"
#include "records/recordsfiles.h"
#include "records/recordsfolder.h"
#include "records/sha256.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLocale>
#include <QtCore/QTimer>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>
#include <QtNetwork/QSslError>

#include <zstd.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace velmora::mb {

namespace {

constexpr qint64 progressEvery = 4194303;
constexpr qint64 progressEveryMs = 1000;
constexpr qint64 readBufferBytes = 1048576;
constexpr qint64 syncEvery = 67108863;
constexpr qint64 digestChunk = 1048576;

// When a count is worth telling: every few MiB, and at least once a second while it moves, so a
// slow connection still shows something moving.
class ProgressPace
{
public:
    // Measures from the last count told, not the last one seen. After telling 0, a count of
    // 4194303 within the same second stays silent and 4194304 is told. A repeated count is never
    // told, however long it has stood still. The first call answers true because m_last starts at
    // -1.
    bool due(qint64 now)
    {
        if (m_last >= 0 && now - m_last <= progressEvery && (now == m_last || m_clock.elapsed() < progressEveryMs))
            return false;
        m_last = now;
        m_clock.start();
        return true;
    }

private:
    qint64 m_last = -1;
    QElapsedTimer m_clock;
};

// The class below is no QObject and has no tr() of its own, so the translation context is named
// here.
QString tr(const char *text)
{
    return QCoreApplication::translate("MbDownload", text);
}

// "have of total" as the window words it: GB of 2^30 bytes with two decimals, or MB of 2^20 below
// a tenth of a GB, with one decimal below 10 MB; total below 0 is not known and left out.
QString amounts(qint64 have, qint64 total)
{
    // The total, when known, picks the unit for both numbers: 3145728 of 2147483648 reads "0.00 of
    // 2.00 GB". Multiplying by ten keeps the switch in whole numbers: 107374182 bytes still reads
    // as 102 MB, 107374183 as 0.10 GB.
    const qint64 unit = total >= 0 ? total : have;
    const auto in = [](qint64 bytes, double size, int places) { return QString::number(double(bytes) / size, 'f', places); };
    QString text;
    QString name;
    if (unit * 10 >= 1073741824) {
        text = in(have, 1073741824.0, 2) + (total >= 0 ? QStringLiteral(" of ") + in(total, 1073741824.0, 2) : QString());
        name = QStringLiteral(" GB");
    } else {
        // 5242880 alone reads "5.0 MB" and 20971520 reads "20 MB". A lone 500 is raised to 104858
        // and reads "0.1 MB".
        const int places = unit < 10485760 ? 1 : 0;
        // Alone, an amount above nothing never reads 0.0.
        text = in(total < 0 && have > 0 ? std::max<qint64>(have, 104858) : have, 1048576.0, places) + (total >= 0 ? QStringLiteral(" of ") + in(total, 1048576.0, places) : QString());
        name = QStringLiteral(" MB");
    }
    return text + name;
}

// A missing or unreadable owner file gives an empty array, which matches no real address or
// digest, so the part beside it is started over.
QByteArray readOwner(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().trimmed();
}

void removeTarget()
{
    Settings s;
    s.remove(QStringLiteral("mb/target"));
    s.sync();
}

// Part and owner go together, since the owner only has meaning for the bytes it was written for.
void removeCompressed()
{
    QFile::remove(compressedPartPath());
    QFile::remove(compressedOwnerPath());
}

void removePlain()
{
    QFile::remove(plainPartPath());
    QFile::remove(plainOwnerPath());
}

void removeWorkFiles()
{
    removeCompressed();
    removePlain();
}

// Picks the errors that may pass by themselves. What is not listed, such as a refused certificate
// or an HTTP error, would likely fail the same way again at once.
bool worthRetrying(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    // An abort ends with this error. fetch() has already dealt with a stop and with its own aborts
    // before it asks, so what is left here is a transfer given up for lack of moving bytes.
    case QNetworkReply::OperationCanceledError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProtocolFailure:
        return true;
    default:
        return false;
    }
}

// A descriptor that closes itself; close() reports whether the file system accepted the close.
class Descriptor
{
public:
    explicit Descriptor(int fd = -1)
        : m_fd(fd)
    {
    }
    ~Descriptor() { close(); }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }
    bool close()
    {
        if (m_fd < 0)
            return true;
        const bool ok = ::close(m_fd) == 0;
        // Forgotten even when close failed: Linux frees the number anyway, and a second close
        // could hit a descriptor opened since. It also makes the destructor harmless after an
        // explicit close().
        m_fd = -1;
        return ok;
    }

private:
    int m_fd;
};

// Writes at a given offset without moving the file position, and goes on after short writes: if
// 100 bytes are asked for at 1000 and 60 are taken, the next round writes 40 at 1060.
bool writeAllAt(int fd, const char *data, qint64 length, qint64 offset)
{
    while (length > 0) {
        const ssize_t done = ::pwrite(fd, data, std::size_t(length), offset);
        if (done < 0 && errno == EINTR)
            continue;
        // Zero counts as a failure too, or a disk that takes nothing would keep the loop spinning.
        if (done <= 0)
            return false;
        data += done;
        length -= done;
        offset += done;
    }
    return true;
}

struct StreamFree
{
    void operator()(ZSTD_DStream *stream) const { ZSTD_freeDStream(stream); }
};

} // namespace

QString clockSentence(const QDateTime &moment)
{
    // The moment is filled in after translation, so a translated sentence must keep its %1.
    return tr("Your computer's clock says %1. The connection can't be verified until the clock is fixed.")
        .arg(QLocale(QLocale::English).toString(moment, QStringLiteral("d MMMM yyyy, HH:mm")));
}

// Both arguments are kept as references and must outlive this object. The flag is atomic so that
// another thread can raise it during a call.
DatabaseDownload::DatabaseDownload(DownloadReport &report, const std::atomic<bool> &cancelRequested)
    : m_report(report)
    , m_cancel(cancelRequested)
{
}

void DatabaseDownload::sayFailureUnlessQuiet(const QString &text)
{
    if (!quiet)
        m_report.sayFinished(false, text);
}

// The && chain stops at the first failing step. The digest of the compressed file goes from
// checkArrived() to unpack(), where it identifies the unpacked part; the digest of the unpacked
// bytes goes on to proveAndPlace().
bool DatabaseDownload::downloadAndUnpack(const QString &url, const QString &sha256, qint64 plainBytes, qint64 bytes)
{
    QString digest;
    QString plainDigest;
    return fetch(url, bytes) && checkArrived(sha256, &digest) && unpack(digest, plainBytes, &plainDigest)
        && proveAndPlace(plainDigest);
}

// Returns true once the compressed part is complete as far as can be told. A false result normally
// keeps what arrived, so that the next call can ask for the rest; only the answers 404, 410 and
// 416 delete it.
bool DatabaseDownload::fetch(const QString &url, qint64 bytes)
{
    const QString partPath = compressedPartPath();
    const QByteArray owner = url.toUtf8();
    QDir().mkpath(recordsDir());

    // Where the compressed part stands: it continues only for the same address.
    qint64 have = QFileInfo(partPath).exists() ? QFileInfo(partPath).size() : 0;
    if (have > 0 && readOwner(compressedOwnerPath()) != owner) {
        removeCompressed();
        have = 0;
    }
    {
        // Noted before the first byte arrives, so an interruption at any later moment leaves a
        // part with a matching owner. Failing to write it costs only the chance to carry on, so
        // the download still goes ahead.
        QFile ownerFile(compressedOwnerPath());
        if (!ownerFile.open(QIODevice::WriteOnly | QIODevice::Truncate) || ownerFile.write(owner) != owner.size()
            || !ownerFile.flush())
            qWarning().noquote() << "[mb] could not note which file is downloading — an interrupted download starts over";
    }
    // Already whole from an earlier attempt, perhaps one that failed while unpacking. No request
    // is made, because a range starting at the end of the file has nothing to deliver;
    // checkArrived() still judges the contents.
    if (bytes > 0 && have == bytes)
        return true;
    if (bytes > 0 && have > bytes) {
        QFile::remove(partPath);
        have = 0;
    }

    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(url)};
    request.setRawHeader("User-Agent", "Velmora/1.0 (album database)");
    request.setTransferTimeout(idleTimeoutMs);
    // Ranges count from zero: with 300 bytes here, numbered 0 to 299, "bytes=300-" asks for the
    // rest.
    if (have > 0)
        request.setRawHeader("Range", "bytes=" + QByteArray::number(have) + '-');

    m_report.sayStage(have > 0 ? tr("Getting the album database, carrying on from where it stopped")
                               : tr("Getting the album database"));

    QFile part(partPath);
    if (!part.open(have == 0 ? QIODevice::WriteOnly | QIODevice::Truncate : QIODevice::WriteOnly | QIODevice::Append)) {
        m_report.sayFinished(false, tr("Cannot write to %1. Is the disk full or read-only?")
                                        .arg(QFileInfo(partPath).absolutePath()));
        return false;
    }

    qint64 expected = -1;
    int status = 0;
    bool headersSeen = false;
    bool clockSuspect = false;
    bool ended = false; // aborted by a handler: later signals are ignored
    QString sentence;
    ProgressPace pace;

    QNetworkReply *reply = manager.get(request);
    // The network layer stops reading from the socket while this much waits for the handler, so a
    // disk slower than the network never gathers the file in memory.
    reply->setReadBufferSize(readBufferBytes);
    QEventLoop loop;
    QTimer cancelTimer;
    cancelTimer.setInterval(200);
    // Polls the flag beside the readyRead handler, because a stalled connection delivers no data
    // and a stop would otherwise go unnoticed until the idle timeout.
    QObject::connect(&cancelTimer, &QTimer::timeout, reply, [&] {
        if (m_cancel.load())
            reply->abort();
    });
    // Only takes note of date errors. Nothing is ignored, so the handshake still fails, and the
    // flag lets the ending blame the clock instead of the connection.
    QObject::connect(reply, &QNetworkReply::sslErrors, reply, [&](const QList<QSslError> &errors) {
        for (const QSslError &e : errors) {
            if (e.error() == QSslError::CertificateNotYetValid || e.error() == QSslError::CertificateExpired)
                clockSuspect = true;
        }
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] {
        if (ended)
            return;
        if (!headersSeen) {
            headersSeen = true;
            const int code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            // Checked before anything is written, or the server's error page would be appended to
            // the part. The code is saved because the abort replaces the reply's own error.
            if (code > 399) {
                status = code;
                ended = true;
                reply->abort();
                return;
            }
            if (have > 0 && code == 200) {
                // The server ignored the range: what follows is the file from its first byte.
                part.resize(0);
                have = 0;
                m_report.sayStage(tr("The server cannot carry on from the middle, so starting again"));
            }
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            // The length covers only what this answer sends. With 300 bytes here and 700 to come
            // the whole is 1000; after a restart have is already 0 and the length stands alone.
            if (length.isValid())
                expected = length.toLongLong() + have;
        }
        const QByteArray data = reply->readAll();
        // Tested before writing, and the whole block is dropped, so the part never grows past the
        // promised size.
        if (bytes > 0 && have + data.size() > bytes) {
            sentence = tr("The album database server sent more than the file it promised. Nothing extra was kept; "
                          "Velmora will try again later.");
            qWarning().noquote() << QStringLiteral("[mb] the download ran past its signed size (%1 bytes): stopped")
                                        .arg(bytes);
            ended = true;
            reply->abort();
            return;
        }
        if (part.write(data) < data.size()) {
            sentence = tr("The disk would not take the rest of the file. It is probably full.");
            ended = true;
            reply->abort();
            return;
        }
        // Counts only bytes the file has accepted, which keeps it right as a resume point and for
        // the messages below.
        have += data.size();
        if (pace.due(have))
            m_report.sayProgress(have, expected >= 1 ? expected : bytes >= 1 ? bytes : -1);
        if (m_cancel.load()) {
            ended = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    cancelTimer.start();
    // If the reply were already finished, its signal would have come before the loop ran, and
    // exec() would have nothing left to end it.
    if (!reply->isFinished())
        loop.exec();
    cancelTimer.stop();

    // Judging the finished transfer.
    const bool stopped = m_cancel.load();
    const QNetworkReply::NetworkError error = reply->error();
    if (!stopped && error == QNetworkReply::SslHandshakeFailedError && clockSuspect) {
        reply->deleteLater();
        part.flush();
        part.close();
        // Trying again cannot help before the clock is changed, whatever an earlier attempt left
        // in this flag.
        retryWanted = false;
        m_report.sayFinished(false, clockSentence(QDateTime::currentDateTime())
                                        + tr(" What has arrived is kept, and it will carry on once the clock is right."));
        return false;
    }
    // An error answer without a body never triggers readyRead, so its code is picked up here.
    if (status == 0) {
        const int code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (code > 399)
            status = code;
    }
    reply->deleteLater();
    // QFile buffers its writes, so a full disk may show only now. An earlier sentence is kept, as
    // it names the first cause.
    if (!part.flush() && sentence.isEmpty())
        sentence = tr("The disk filled up during the download. What has arrived is kept; free some space and it will "
                      "carry on.");
    part.close();

    // Comes before the other endings: a stop works by aborting, which would otherwise be reported
    // as a broken connection.
    if (stopped) {
        sayFailureUnlessQuiet(tr("Stopped. What has arrived is kept, and it will carry on next time."));
        return false;
    }
    if (!sentence.isEmpty()) {
        m_report.sayFinished(false, sentence);
        return false;
    }
    if (status > 399) {
        if (status == 404 || status == 410) {
            removeCompressed();
            removeTarget();
            m_report.sayFinished(false, tr("The album database file is no longer on the server. Press Check for "
                                           "newer and it will fetch the one published now."));
        } else if (status == 416) {
            // The server has nothing at the offset asked for, so the part cannot belong to the
            // file now at this address and asking again with it would fail the same way.
            removeCompressed();
            m_report.sayFinished(false, tr("The album database has changed since this download started. Press try "
                                           "again and it will fetch the new one."));
        } else {
            m_report.sayFinished(false, tr("The server answered with an error (%1). What has arrived is kept. Try "
                                           "again later.")
                                            .arg(status));
        }
        return false;
    }
    const QString suffix = triedThree ? tr(" Velmora already tried again three times.") : QString();
    if (error == QNetworkReply::NoError) {
        // A transfer can end without an error and still be short. The size is read from disk after
        // closing, and an unknown size leaves this test out.
        const qint64 onDisk = QFileInfo(partPath).size();
        if (bytes > 0 && onDisk != bytes) {
            retryWanted = true;
            if (autoRetry)
                qInfo().noquote() << QStringLiteral("[mb] the download ended early with %1 bytes — trying again by itself")
                                         .arg(onDisk);
            else
                m_report.sayFinished(false, tr("The connection broke with %1 here. It will carry on next time, "
                                               "nothing is lost.")
                                                    .arg(amounts(onDisk, bytes))
                                                + suffix);
            return false;
        }
        return true;
    }
    retryWanted = worthRetrying(error);
    if (retryWanted && autoRetry) {
        qInfo().noquote() << QStringLiteral("[mb] the connection broke with %1 bytes here — trying again by itself")
                                 .arg(have);
        return false;
    }
    if (expected < 1)
        m_report.sayFinished(false, tr("The connection broke with %1 here. It will carry on next time, nothing is "
                                       "lost.")
                                            .arg(amounts(have, -1))
                                        + suffix);
    else
        m_report.sayFinished(false, tr("The connection broke with %1 here. It will carry on next time, "
                                       "nothing is lost.")
                                            .arg(amounts(have, expected))
                                        + suffix);
    return false;
}

// Hashes the compressed part from its first byte, including what earlier runs fetched, so a badly
// joined resume is caught too. The digest is handed out even when there is none to compare with,
// because unpack() needs it as owner.
bool DatabaseDownload::checkArrived(const QString &sha256, QString *digest)
{
    m_report.sayStage(tr("Checking what arrived"));
    QFile part(compressedPartPath());
    if (!part.open(QIODevice::ReadOnly)) {
        m_report.sayFinished(false, tr("Cannot read back what was downloaded."));
        return false;
    }
    Sha256 hash;
    while (!part.atEnd()) {
        if (m_cancel.load()) {
            part.close();
            sayFailureUnlessQuiet(tr("Stopped."));
            return false;
        }
        const QByteArray chunk = part.read(digestChunk);
        // Not at the end and yet nothing read means the read failed; carrying on would loop
        // forever.
        if (chunk.isEmpty()) {
            part.close();
            m_report.sayFinished(false, tr("The downloaded file could not be read back. The disk may be failing or "
                                           "was unplugged."));
            return false;
        }
        hash.add(chunk);
    }
    part.close();
    *digest = hash.hex();
    if (!sha256.isEmpty() && sha256.compare(*digest, Qt::CaseInsensitive) != 0) {
        removeCompressed();
        noteDamagedDownload();
        m_report.sayFinished(false, damagedText());
        return false;
    }
    return true;
}

// Always decompresses from the start, since the decoder's state is not saved. What a resume spares
// is writing: bytes already in the plain part are compared and kept. The hash is taken over the
// decoder's output, so it covers the kept bytes as well.
bool DatabaseDownload::unpack(const QString &digest, qint64 plainBytes, QString *plainDigest)
{
    m_report.sayStage(tr("Unpacking the album database"));
    const QString plainPath = plainPartPath();
    const QByteArray owner = digest.toUtf8();
    qint64 existing = 0;
    // A plain part is trusted, byte by byte, only when it comes from this very compressed file.
    if (readOwner(plainOwnerPath()) == owner && QFileInfo(plainPath).size() > 0) {
        existing = QFileInfo(plainPath).size();
        qInfo().noquote() << QStringLiteral("[mb] carrying on unpacking: %1 bytes already there are compared, not "
                                            "rewritten")
                                 .arg(existing);
    } else {
        QFile::remove(plainPath);
    }
    {
        QFile ownerFile(plainOwnerPath());
        if (ownerFile.open(QIODevice::WriteOnly | QIODevice::Truncate))
            ownerFile.write(owner);
    }

    Descriptor in(::open(QFile::encodeName(compressedPartPath()).constData(), O_RDONLY | O_CLOEXEC));
    // Opened without O_TRUNC and for reading as well, so that the old bytes are still there to
    // compare.
    Descriptor out(::open(QFile::encodeName(plainPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (!in.isOpen() || !out.isOpen()) {
        m_report.sayFinished(false, tr("Cannot unpack. No room, or the folder is read-only."));
        return false;
    }
    std::unique_ptr<ZSTD_DStream, StreamFree> stream(ZSTD_createDStream());
    if (!stream) {
        m_report.sayFinished(false, tr("There is not enough memory to unpack the album database."));
        return false;
    }
    ZSTD_initDStream(stream.get());
    std::vector<char> input(ZSTD_DStreamInSize());
    std::vector<char> output(ZSTD_DStreamOutSize());
    std::vector<char> old(output.size());
    Sha256 hash;
    const qint64 shown = plainBytes >= 1 ? plainBytes : -1;
    qint64 sum = 0;
    qint64 lastSync = 0;
    ProgressPace pace;
    // Starts the clock at zero, so the first progress report waits for 4 MiB or a second instead
    // of coming with the first block.
    pace.due(0);
    // Zstd returns 0 when a frame is fully decoded and flushed. Starting at 1 makes an empty
    // compressed file count as incomplete.
    size_t lastReturn = 1;
    QString error;
    bool thrownAway = false;
    const QString diskFull = tr("The disk filled up while unpacking.");

    for (;;) {
        if (m_cancel.load()) {
            error = tr("Stopped.");
            break;
        }
        const ssize_t got = ::read(in.get(), input.data(), input.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got == 0)
            break; // the end of the compressed part
        if (got < 0) {
            error = tr("The downloaded file could not be read back. The disk may be failing or was unplugged.");
            break;
        }
        ZSTD_inBuffer chunk{input.data(), std::size_t(got), 0};
        // One block read may unpack to many output buffers, so the decoder is called until it has
        // used up the input.
        while (chunk.pos < chunk.size && error.isEmpty()) {
            ZSTD_outBuffer produced{output.data(), output.size(), 0};
            const size_t ret = ZSTD_decompressStream(stream.get(), &produced, &chunk);
            if (ZSTD_isError(ret)) {
                error = tr("The album database could not be unpacked. The file is damaged.");
                break;
            }
            const qint64 n = qint64(produced.pos);
            qint64 same = 0;
            // Suppose 300000 old bytes and output in blocks of 131072. Two blocks are compared
            // whole; of the third, at 262144, only 37856 bytes have an old counterpart, and if
            // they match, the other 93216 are written at 300000.
            if (sum < existing && n > 0) {
                const qint64 m = qMin(n, existing - sum);
                const qint64 read = platform::readAt(out.get(), old.data(), m, sum);
                while (same < read && old[std::size_t(same)] == output[std::size_t(same)])
                    ++same;
                // A difference or a short read ends the reuse. If only 10 bytes match at 131072,
                // existing becomes 131082 and the file is cut there; after this block sum is past
                // existing, so nothing is compared again.
                if (same < m) {
                    // The old part holds only up to here; the rest is written anew.
                    existing = sum + same;
                    if (::ftruncate(out.get(), existing) != 0) {
                        error = diskFull;
                        break;
                    }
                }
            }
            if (n > same && !writeAllAt(out.get(), output.data() + same, n - same, sum + same)) {
                error = diskFull;
                break;
            }
            hash.add(output.data(), std::size_t(n));
            sum += n;
            // Tested after every block, so a stream that unpacks to far more than promised is
            // stopped within one output buffer of the limit instead of filling the disk.
            if (plainBytes > 0 && sum > plainBytes) {
                error = tr("The album database is larger than what was published (%1 of %2 bytes). It has been thrown "
                           "away; try again.")
                            .arg(sum)
                            .arg(plainBytes);
                thrownAway = true;
                break;
            }
            // Pushes data to disk every 64 MiB, so that less is left waiting for the final flush.
            if (sum - lastSync > syncEvery) {
                ::fdatasync(out.get());
                lastSync = sum;
            }
            if (pace.due(sum))
                m_report.sayProgress(sum, shown);
            lastReturn = ret;
        }
        if (!error.isEmpty())
            break;
    }
    stream.reset();
    in.close();

    // The old part was longer than the new output: cut off the tail, which belongs to no byte just
    // unpacked.
    if (error.isEmpty() && sum < existing && ::ftruncate(out.get(), sum) != 0)
        error = diskFull;
    if (error.isEmpty()) {
        if (plainBytes > 0 && sum != plainBytes) {
            error = tr("The album database arrived incomplete: %1 of %2 bytes. It has been thrown away; try again.")
                        .arg(sum)
                        .arg(plainBytes);
            thrownAway = true;
        } else if (lastReturn != 0) {
            // The stream stopped inside a frame.
            error = tr("The album database arrived incomplete. It has been thrown away; try again.");
            thrownAway = true;
        }
    }
    // Closed first in the condition, so it happens after an error too. A file system may report a
    // failed write only at close, hence the check.
    if (!out.close() && error.isEmpty())
        error = diskFull;

    if (!error.isEmpty()) {
        // A stop keeps the plain part and its owner for the next run to compare against. Other
        // errors delete it, and a wrong length or an unfinished stream also deletes the compressed
        // part, so that the next attempt downloads afresh.
        const bool cancelled = m_cancel.load();
        if (!cancelled) {
            removePlain();
            if (thrownAway) {
                removeCompressed();
                removeTarget();
                noteDamagedDownload();
            }
        }
        if (cancelled)
            sayFailureUnlessQuiet(error);
        else
            m_report.sayFinished(false, error);
        return false;
    }
    *plainDigest = hash.hex();
    return true;
}

// Runs the checks the caller asked for, where an empty expectation skips its check, and only then
// gives the file its place. A failed check deletes both parts, since unpacking the same bytes
// again would give the same result.
bool DatabaseDownload::proveAndPlace(const QString &plainDigest)
{
    const QString plainPath = plainPartPath();
    if (!expectPlainSha256.isEmpty() && expectPlainSha256 != plainDigest) {
        removeWorkFiles();
        noteDamagedDownload();
        m_report.sayFinished(false, damagedText());
        return false;
    }
    if (!expectEpoch.isEmpty()) {
        const DatabaseStamps stamps = readDatabaseStamps(plainPath, false);
        // Stamps that cannot be read count as a mismatch. Only the first 12 characters of the
        // epoch are compared, the length in which it is expected.
        if (!stamps.ok || stamps.idEpoch.left(12) != expectEpoch || stamps.dataVersion != expectVersion) {
            qWarning().noquote() << QStringLiteral("[mb] the catalog promised %1-v%2 and the file is %3-v%4 — refused")
                                        .arg(expectEpoch)
                                        .arg(expectVersion)
                                        .arg(stamps.ok ? stamps.idEpoch.left(12) : QString())
                                        .arg(stamps.ok ? stamps.dataVersion : 0);
            removeWorkFiles();
            removeTarget();
            noteDamagedDownload();
            m_report.sayFinished(false, tr("What arrived is not the album database that was published. It has been "
                                           "thrown away; press Check for newer."));
            return false;
        }
    }
    if (!wantFold.isEmpty()) {
        const DatabaseStamps stamps = readDatabaseStamps(plainPath, false);
        // Unreadable stamps become an empty string, which can never equal the non-empty wantFold.
        const QString fold = stamps.ok ? stamps.fold : QString();
        if (fold != wantFold) {
            qWarning().noquote() << QStringLiteral("[mb] the file was built with text rules «%1», this Velmora has %2 — "
                                                   "not adopted")
                                        .arg(fold, wantFold);
            removeWorkFiles();
            removeTarget();
            m_report.sayFinishedNoButton(tr("This version of Velmora can't read any album database published today. "
                                            "Update Velmora and it will download the right one."));
            return false;
        }
    }

    const QString placeFailed = tr("The album database could not be put in place (%1). Nothing was lost. Try again.");
    // Contents go to disk before the file is placed, so that a power cut cannot leave the final
    // name on unfinished data.
    if (!syncFile(plainPath)) {
        notePlaceFailure();
        m_report.sayFinished(false, placeFailed.arg(QStringLiteral("flush")));
        return false;
    }
    QString placeError;
    const QString placed = placeUnpackedDatabase(plainPath, &placeError);
    if (placed.isEmpty()) {
        // This reason is final for the program as it stands, so the files go and the ending offers
        // no button.
        if (placeError == QLatin1String("schema")) {
            removeWorkFiles();
            removeTarget();
            m_report.sayFinishedNoButton(tr("This version of Velmora cannot read the album database that is published "
                                            "today. Update Velmora and it will download the right one."));
        } else {
            // The work files are not deleted here, so another try can be short: with a known size
            // fetch() returns at once, and unpack() compares instead of rewriting.
            notePlaceFailure();
            m_report.sayFinished(false, placeFailed.arg(placeError));
        }
        return false;
    }
    removeCompressed();
    QFile::remove(plainOwnerPath());
    // SQLite keeps such side files next to a database it has open, named after it; those of the
    // part's name have no use once the file is placed.
    QFile::remove(plainPath + QStringLiteral("-shm"));
    QFile::remove(plainPath + QStringLiteral("-wal"));
    {
        Settings s;
        s.remove(QStringLiteral("mb/damagedDownloads"));
        s.sync();
    }
    placedPath = placed;
    const QFileInfo info(placed);
    // Size and time are taken from the file at its final path, while the digest comes from
    // unpacking, so the database need not be read through again.
    unpacked = UnpackedMark{placed, info.size(), info.lastModified().toMSecsSinceEpoch(), plainDigest};
    noteUnpacked(unpacked);
    return true;
}

} // namespace velmora::mb
