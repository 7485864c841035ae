// Turns one catalogue entry into a records file: downloads the compressed database into a part
// file, carrying on where an earlier attempt stopped, proves it, unpacks it with zstd into a second
// part file (comparing instead of rewriting what an interrupted unpack left), proves the unpacked
// file and places it under its records name. The download object owns one and calls it on its job
// thread with the records folder locked; the transfer runs in an event loop of that thread.
#pragma once
#include "records/workfiles.h"

#include <QtCore/QDateTime>
#include <QtCore/QString>

#include <atomic>

namespace velmora::mb {

class DownloadReport;

// "Your computer's clock says …": the moment in English whatever the system's locale.
QString clockSentence(const QDateTime &moment);

class DatabaseDownload
{
public:
    DatabaseDownload(DownloadReport &report, const std::atomic<bool> &cancelRequested);

    // url: the compressed file (its address already allowed by the caller); sha256: its digest, empty
    // for none; plainBytes and bytes: the unpacked and compressed sizes, 0 or less when unknown. True
    // once the unpacked file is placed (placedPath). On false exactly one ending has been reported,
    // except for a stop while quiet and a broken transfer while autoRetry (only logged).
    bool downloadAndUnpack(const QString &url, const QString &sha256, qint64 plainBytes, qint64 bytes);

    // Set by the caller before a call (job thread):
    bool quiet = false;      // stops are left to the caller to report
    bool autoRetry = false;  // a broken transfer is only logged: the caller retries
    bool triedThree = false; // the caller's last attempt
    QString expectEpoch;     // 12 hex digits; empty: no identity check
    qint64 expectVersion = 0;
    QString expectPlainSha256; // empty: no unpacked digest check
    QString wantFold;          // empty: no text-rules check
    // No bytes moving for this long abandons the transfer.
    int idleTimeoutMs = 60000;

    // Written by a call (job thread):
    bool retryWanted = false; // the transfer broke in a way worth retrying
    QString placedPath;
    UnpackedMark unpacked;

private:
    bool fetch(const QString &url, qint64 bytes);
    bool checkArrived(const QString &sha256, QString *digest);
    bool unpack(const QString &digest, qint64 plainBytes, QString *plainDigest);
    bool proveAndPlace(const QString &plainDigest);
    void sayFailureUnlessQuiet(const QString &text);

    DownloadReport &m_report;
    const std::atomic<bool> &m_cancel;
};

} // namespace velmora::mb
