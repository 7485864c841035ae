// Every picture taken from outside comes through these blocking calls, made from background
// threads with a network manager of their own: HTTPS GET only, to the allowed picture sources,
// redirects followed by hand, a 32 MiB cap and a time budget; a pacing gate that lets one request
// at a time reach the direct sources, each at least a second after the previous one started; and
// a front end that asks the lookup service first and falls back to the direct source.
#pragma once
#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <atomic>

class QNetworkAccessManager;

namespace velmora::art {

// The outside services' domains and base URLs, and the contact in the User-Agent. Read from the
// settings "art/..." once; tests point them at stand-ins on loopback.
struct PictureSources
{
    QString archiveDomain;   // the public cover-art archive
    QString storageDomain;   // the archive's image storage host
    QString mediaDomain;     // the public media repository
    QString lookupDomain;    // the release and photo lookup service
    QString archiveBase;     // "https://" + archive host, no trailing "/"
    QString lookupBase;
    QString mediaBase;
    QString contact;
};
PictureSources pictureSources();
// Reads the settings again (start-up and tests).
void reloadPictureSources();
QByteArray userAgent();

struct AnswerInfo
{
    bool answered = false; // the reply carried the lookup service's answer header
    int retryAfter = 0;    // seconds; 0 when missing or not a number
};

enum LookupVerdict { Got = 0, NotThere = 1, Busy = 2, Refused = 3, BadAddress = 4, NoService = 5 };

using StopFlag = const std::atomic<bool> *;

QByteArray httpGet(QNetworkAccessManager &manager, const QUrl &url, int timeoutMs, int *status = nullptr,
                   AnswerInfo *info = nullptr, StopFlag stop = nullptr);
QByteArray pacedGet(QNetworkAccessManager &manager, const QUrl &url, int timeoutMs, StopFlag stop = nullptr);
QByteArray politeGet(QNetworkAccessManager &manager, const QUrl &url, int timeoutMs, StopFlag stop = nullptr);
QByteArray fetchWithRetry(QNetworkAccessManager &manager, const QUrl &lookupUrl, const QUrl &directUrl, int timeoutMs,
                          StopFlag stop = nullptr, LookupVerdict *verdict = nullptr);

bool isPictureSource(const QUrl &url);
bool isLookupHost(const QUrl &url);
bool isWholePicture(const QByteArray &bytes);
LookupVerdict lookupVerdict(int status, const AnswerInfo &info, bool bodyNonEmpty);
bool lookupQuiet();
void silenceLookup();
// Tests: ends a running silence.
void endLookupSilence();
void acquirePace(bool &held, StopFlag stop);
void releasePace(bool held);
// The waits of the lookup service's "busy" answers; tests shorten them (factor 1 is real time).
void setRetryWaitScale(double factor);
int busyWaitMs(int attempt, int retryAfter, int random);

QUrl lookupReleaseUrl(const QString &releaseId);
QUrl archiveReleaseUrl(const QString &releaseId);
int photoWidthStep(int width);

} // namespace velmora::art
