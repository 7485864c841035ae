// The publisher's signed catalogue: what album databases are on offer, read only after its detached
// Ed25519 signature verified under a key built into the program, and refused as a whole when a
// field about to be used breaks its rules.
#pragma once
#include <QtCore/QByteArray>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>

#include <atomic>

class QDateTime;
class QJsonValue;
class QNetworkAccessManager;

namespace velmora::mb {

// One base of the catalogue, as the rest of the download carries it. An empty record is no base.
struct CatalogBase
{
    int schema = 0;
    QString epoch;
    qint64 version = 0;
    QString distill;
    QString url;
    QString sha256;
    qint64 bytes = 0;
    QString plain_sha256;
    qint64 plain_bytes = 0;
    QString fold;
    QString ready;

    bool isEmpty() const;
    // The stored form of the settings mb/target and mb/checkBase; the fold is not part of it.
    QJsonObject toJson() const;
    static CatalogBase fromJson(const QJsonObject &object);
};

inline constexpr qint64 catalogueByteLimit = 1048576;
inline constexpr qint64 signatureByteLimit = 65536;

enum CatalogueResult {
    CatalogueChosen = 0,
    CatalogueRefused = 1,
    CatalogueOlderSerial = 2,
    CatalogueNoBase = 3,
};

// 0 a base chosen (base and serial filled), 1 refused, 2 serial older than remembered, 3 sound but no
// base for the wanted schema (serial filled). The error text is set on 1, 2 and 3.
int parseCatalogue(const QByteArray &bytes, const QString &expectedName, int wantSchema, qint64 rememberedSerial,
                   CatalogBase *base = nullptr, qint64 *serial = nullptr, QString *error = nullptr,
                   const QString &wantFold = QString());

enum SignatureResult {
    SignatureVerified = 0,
    SignatureNotVerified = 1,
    SignatureKeyUnusable = 2,
};
int verifyCatalogueSignature(const QByteArray &catalogue, const QByteArray &signature, const QList<QByteArray> &keys);

// The publisher's two public keys, first and second, 32 raw bytes each.
QList<QByteArray> builtInCatalogKeys();

#if VELMORA_DEVELOPER_SWITCHES
// Only in a developer build: a test trusts a key of its own after the built-in two; an empty key
// forgets every added one. The standard build has no way to add a key.
void addTrustedCatalogKeyTest(const QByteArray &publicKey);
#endif

QString catalogNameFromUrl(const QString &url);
bool isAllowedDownloadUrl(const QString &url);
bool isSha256Hex(const QString &text);
bool readWholeNumber(const QJsonValue &value, qint64 maximum, qint64 *out);

bool isProgramVersion(const QString &text);
int compareVersions(const QString &a, const QString &b);

// Raises the setting mb/catalogSerial to serial when it is lower; never lowers it.
void noteCatalogSerial(qint64 serial);
qint64 rememberedCatalogSerial();

enum FetchResult {
    FetchReceived = 0,
    FetchFailed = 1,
    FetchTooLarge = 2,
    FetchClockSuspect = 3,
    FetchStopped = 4,
};
// One bounded GET on the calling thread, in an event loop of its own; another thread may set stop.
// The transfer is abandoned after idleTimeoutMs without bytes moving.
int fetchLimited(QNetworkAccessManager &manager, const QString &url, qint64 limit, const std::atomic<bool> &stop,
                 QByteArray &body, QDateTime &clockTime, int idleTimeoutMs = 30000);

} // namespace velmora::mb
