/*
 * Holds the rules and the transport for the signed catalogue: a size-limited download, an Ed25519
 * check over the exact bytes, and a parser that turns one entry of bases into a CatalogBase. The
 * steps do not call one another, so the caller must keep the order: fetch catalogue and signature,
 * verify, then parse, since the parser never looks at signatures. The serial kept in the settings
 * links one run to the next: it enters the parser as the lowest serial accepted, and a newer one
 * is written back afterwards.
 */
#include "records/catalogue.h"

#include "common/settings.h"

#include <QtCore/QDateTime>
#include <QtCore/QEventLoop>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonValue>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>
#include <QtNetwork/QSslError>

#include <openssl/evp.h>

#include <memory>
#include <mutex>

namespace velmora::mb {

namespace {

// The publisher's keys. Their private halves are kept off every computer that builds the program.
constexpr const char *catalogKeyHex[] = {
    "eea711695e62ae5607bbf76c0bcab6d3ef79d80b41ee4a29536922268989453f",
    "14c20b9a3064471b30b3d41510d4828603399b64d63d6e5bc5fcffd9facd0b0d",
};

// This is 2 to the power 53; up to it a JSON number held as a double is exact for every whole
// number.
constexpr qint64 maxSerial = 9007199254740992LL;
constexpr qint64 maxSchema = 1000000;
constexpr qint64 maxVersion = 99999;
constexpr qint64 maxBytes = 1099511627776LL;
constexpr int maxBases = 8;
constexpr int maxUrlLength = 2048;

const QRegularExpression &hex12()
{
    static const QRegularExpression re(QStringLiteral("^[0-9a-f]{12}$"));
    return re;
}

const QRegularExpression &hex64()
{
    static const QRegularExpression re(QStringLiteral("^[0-9a-f]{64}$"));
    return re;
}

const QRegularExpression &distillForm()
{
    static const QRegularExpression re(QStringLiteral("^[0-9]{8}-[0-9]{6}$"));
    return re;
}

// Two to four number groups, then optionally one pre-release word with its own number: 1.2 and
// 1.2.3-beta.4 match, 1 and 1.2.3-beta do not.
const QRegularExpression &versionForm()
{
    static const QRegularExpression re(QStringLiteral("^[0-9]{1,4}(\\.[0-9]{1,4}){1,3}(-(alpha|beta|rc)\\.[0-9]{1,4})?$"));
    return re;
}

bool matches(const QRegularExpression &re, const QString &text)
{
    return re.match(text).hasMatch();
}

// Sets the text if the caller asked for one and hands the code back, so a failed check is reported
// and returned in one statement.
int refuse(QString *error, const QString &text, int result = CatalogueRefused)
{
    if (error)
        *error = text;
    return result;
}

// These deleters let unique_ptr release the OpenSSL objects on each way out of the key loop, the
// early continue included.
struct PkeyFree
{
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree
{
    void operator()(EVP_MD_CTX *ctx) const { EVP_MD_CTX_free(ctx); }
};

#if VELMORA_DEVELOPER_SWITCHES
std::mutex testKeysMutex;
QList<QByteArray> testKeys; // guarded by testKeysMutex
#endif

// Makes comparing and raising the stored serial one step among the threads of this process.
std::mutex serialMutex;

} // namespace

// One field that differs from its default is enough to make the record count as a base.
bool CatalogBase::isEmpty() const
{
    return schema == 0 && epoch.isEmpty() && version == 0 && distill.isEmpty() && url.isEmpty() && sha256.isEmpty()
           && bytes == 0 && plain_sha256.isEmpty() && plain_bytes == 0 && fold.isEmpty() && ready.isEmpty();
}

QJsonObject CatalogBase::toJson() const
{
    QJsonObject o{{QStringLiteral("schema"), schema},
                  {QStringLiteral("epoch"), epoch},
                  {QStringLiteral("version"), version},
                  {QStringLiteral("distill"), distill},
                  {QStringLiteral("url"), url},
                  {QStringLiteral("sha256"), sha256},
                  {QStringLiteral("bytes"), bytes},
                  {QStringLiteral("plain_sha256"), plain_sha256},
                  {QStringLiteral("plain_bytes"), plain_bytes}};
    // ready is stored only when there is one; without it the record reads back with an empty
    // ready.
    if (!ready.isEmpty())
        o.insert(QStringLiteral("ready"), ready);
    return o;
}

// Checks nothing: a missing or mistyped member becomes zero or an empty string, so callers must
// test what they rely on. Going through a double loses nothing for values the parser accepted, as
// its limits lie far below 2 to the power 53.
CatalogBase CatalogBase::fromJson(const QJsonObject &o)
{
    CatalogBase b;
    b.schema = o.value(QStringLiteral("schema")).toInt();
    b.epoch = o.value(QStringLiteral("epoch")).toString();
    b.version = static_cast<qint64>(o.value(QStringLiteral("version")).toDouble());
    b.distill = o.value(QStringLiteral("distill")).toString();
    b.url = o.value(QStringLiteral("url")).toString();
    b.sha256 = o.value(QStringLiteral("sha256")).toString();
    b.bytes = static_cast<qint64>(o.value(QStringLiteral("bytes")).toDouble());
    b.plain_sha256 = o.value(QStringLiteral("plain_sha256")).toString();
    b.plain_bytes = static_cast<qint64>(o.value(QStringLiteral("plain_bytes")).toDouble());
    b.ready = o.value(QStringLiteral("ready")).toString();
    return b;
}

// The range starts at 1, so the fallback 0 is refused just like a real zero. With a maximum of
// 99999, both 2.5 and 100000 fail. On failure out keeps its old value.
bool readWholeNumber(const QJsonValue &value, qint64 maximum, qint64 *out)
{
    // A number written as a string is not a number; a fraction or a value beyond 64 bits reads as 0.
    if (!value.isDouble())
        return false;
    const qint64 n = value.toInteger(0);
    if (n < 1 || n > maximum)
        return false;
    if (out)
        *out = n;
    return true;
}

bool isSha256Hex(const QString &text)
{
    return matches(hex64(), text);
}

// Works on the decoded path, so a query is not part of the name: a path /mb/catalog.json followed
// by ?x=1 gives catalog.json. A path ending in a slash gives an empty name.
QString catalogNameFromUrl(const QString &url)
{
    const QString path = QUrl(url).path(QUrl::FullyDecoded);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

// Https may go to any host, plain http only to this same machine. The length is measured on both
// the given text and its parsed form, because normalising can change it. host() returns an IPv6
// address without brackets, hence the bare ::1.
bool isAllowedDownloadUrl(const QString &url)
{
    const QUrl u(url, QUrl::TolerantMode);
    if (!u.isValid() || u.toString().size() > maxUrlLength || url.size() > maxUrlLength)
        return false;
    const QString scheme = u.scheme();
    const QString host = u.host();
    if (scheme == QLatin1String("https"))
        return !host.isEmpty();
    if (scheme == QLatin1String("http"))
        return host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost") || host == QLatin1String("::1");
    return false;
}

int parseCatalogue(const QByteArray &bytes, const QString &expectedName, int wantSchema, qint64 rememberedSerial,
                   CatalogBase *base, qint64 *serialOut, QString *error, const QString &wantFold)
{
    // Tested before parsing, so an oversized document costs no parse.
    if (bytes.size() > catalogueByteLimit)
        return refuse(error, QStringLiteral("catalog larger than 1 MiB"));

    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
        return refuse(error, QStringLiteral("catalog is not a JSON object"));
    const QJsonObject root = doc.object();

    // Ties the catalogue to the address it was asked from: one that is correctly signed but
    // published under another name is refused. Only the first 40 characters of a wrong name reach
    // the message.
    const QString name = root.value(QStringLiteral("name")).toString();
    if (name != expectedName)
        return refuse(error, QStringLiteral("catalog says it is «%1», asked for «%2»").arg(name.left(40), expectedName));

    qint64 serial = 0;
    if (!readWholeNumber(root.value(QStringLiteral("serial")), maxSerial, &serial))
        return refuse(error, QStringLiteral("catalog serial missing or out of range"));
    // Keeps an older, still correctly signed catalogue from replacing a newer one. An equal serial
    // passes, since the same catalogue is fetched again on later checks: with 12 remembered, 12
    // and 13 pass and 11 does not.
    if (serial < rememberedSerial)
        return refuse(error,
                      QStringLiteral("catalog serial %1 is older than %2 already seen").arg(serial).arg(rememberedSerial),
                      CatalogueOlderSerial);

    const QJsonValue basesValue = root.value(QStringLiteral("bases"));
    if (!basesValue.isArray())
        return refuse(error, QStringLiteral("catalog has no bases[]"));
    const QJsonArray bases = basesValue.toArray();
    if (bases.size() > maxBases)
        return refuse(error, QStringLiteral("catalog lists %1 bases, more than %2").arg(bases.size()).arg(maxBases));

    QJsonObject chosen;
    bool found = false;
    bool otherRules = false;
    // The first fitting entry wins and later ones are not read. Entries passed over are checked
    // only for their schema and, when the schema fits, their fold, so entries for other schemas
    // may carry fields this code does not know.
    for (const QJsonValue &entryValue : bases) {
        if (!entryValue.isObject())
            return refuse(error, QStringLiteral("a catalog entry is not an object"));
        const QJsonObject entry = entryValue.toObject();
        qint64 schema = 0;
        if (!readWholeNumber(entry.value(QStringLiteral("schema")), maxSchema, &schema))
            return refuse(error, QStringLiteral("a catalog entry has no valid schema"));
        if (schema != wantSchema)
            continue;
        // An entry without a fold fits any wanted text rules, and an empty wantFold accepts any
        // well-formed fold. A differing fold skips the entry instead of refusing the catalogue,
        // since a later entry of the same schema may match; otherRules then only selects the
        // wording of the error.
        if (entry.contains(QStringLiteral("fold"))) {
            const QString fold = entry.value(QStringLiteral("fold")).toString();
            if (!matches(hex12(), fold))
                return refuse(error, QStringLiteral("catalog fold is not 12 hex digits"));
            if (!wantFold.isEmpty() && fold != wantFold) {
                otherRules = true;
                continue;
            }
        }
        chosen = entry;
        found = true;
        break;
    }

    if (!found) {
        if (serialOut)
            *serialOut = serial;
        const QString text = otherRules
                                 ? QStringLiteral("no base for schema %1 built with text rules %2").arg(wantSchema).arg(wantFold)
                                 : QStringLiteral("no base for schema %1").arg(wantSchema);
        return refuse(error, text, CatalogueNoBase);
    }

    // Fields gather in a local record, so a failure half way leaves the caller's base untouched.
    // The fold already passed its form check in the loop, or is absent and stays empty.
    CatalogBase b;
    b.schema = wantSchema;
    b.fold = chosen.value(QStringLiteral("fold")).toString();
    if (chosen.contains(QStringLiteral("ready"))) {
        b.ready = chosen.value(QStringLiteral("ready")).toString();
        if (!matches(hex12(), b.ready))
            return refuse(error, QStringLiteral("catalog ready is not 12 hex digits"));
    }
    b.epoch = chosen.value(QStringLiteral("epoch")).toString();
    if (!matches(hex12(), b.epoch))
        return refuse(error, QStringLiteral("catalog epoch is not 12 hex digits"));
    if (!readWholeNumber(chosen.value(QStringLiteral("version")), maxVersion, &b.version))
        return refuse(error, QStringLiteral("catalog version outside 1..99999"));
    b.distill = chosen.value(QStringLiteral("distill")).toString();
    if (!matches(distillForm(), b.distill))
        return refuse(error, QStringLiteral("catalog distill is not YYYYMMDD-HHMMSS"));
    b.url = chosen.value(QStringLiteral("url")).toString();
    if (b.url.size() > maxUrlLength || !isAllowedDownloadUrl(b.url))
        return refuse(error, QStringLiteral("catalog url is not https"));
    b.sha256 = chosen.value(QStringLiteral("sha256")).toString();
    b.plain_sha256 = chosen.value(QStringLiteral("plain_sha256")).toString();
    if (!isSha256Hex(b.sha256) || !isSha256Hex(b.plain_sha256))
        return refuse(error, QStringLiteral("catalog checksums are not 64 lowercase hex digits"));
    if (!readWholeNumber(chosen.value(QStringLiteral("bytes")), maxBytes, &b.bytes)
        || !readWholeNumber(chosen.value(QStringLiteral("plain_bytes")), maxBytes, &b.plain_bytes))
        return refuse(error, QStringLiteral("catalog sizes missing or out of range"));

    if (base)
        *base = b;
    if (serialOut)
        *serialOut = serial;
    return CatalogueChosen;
}

// Tries the keys in turn and stops at the first one that verifies. A key of the wrong length is
// passed over, while one OpenSSL cannot load or set up is noted as unusable. That note matters
// only if no key verifies: when the first fails to load and the second verifies, the result is
// SignatureVerified. An empty key list gives SignatureNotVerified.
int verifyCatalogueSignature(const QByteArray &catalogue, const QByteArray &signature, const QList<QByteArray> &keys)
{
    bool unusable = false;
    for (const QByteArray &key : keys) {
        if (key.size() != 32)
            continue;
        std::unique_ptr<EVP_PKEY, PkeyFree> pkey(EVP_PKEY_new_raw_public_key(
            EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char *>(key.constData()), key.size()));
        if (!pkey) {
            unusable = true;
            continue;
        }
        // An Ed25519 signature is 64 raw bytes. The length is looked at only after the key was
        // loaded, so an unusable key is reported even when the signature is malformed.
        if (signature.size() != 64)
            continue;
        std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
        // The digest argument is null because Ed25519 does its own hashing; OpenSSL therefore
        // supports it only through the one-shot EVP_DigestVerify, not through piecewise updates.
        if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) {
            unusable = true;
            continue;
        }
        // Only 1 means verified. A mismatch and an internal error both move on to the next key.
        if (EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char *>(signature.constData()),
                             signature.size(), reinterpret_cast<const unsigned char *>(catalogue.constData()),
                             catalogue.size())
            == 1)
            return SignatureVerified;
    }
    return unusable ? SignatureKeyUnusable : SignatureNotVerified;
}

QList<QByteArray> builtInCatalogKeys()
{
    QList<QByteArray> keys;
    for (const char *hex : catalogKeyHex)
        keys.append(QByteArray::fromHex(QByteArray(hex)));
#if VELMORA_DEVELOPER_SWITCHES
    // The caller receives its own copy, so test keys added or cleared later do not disturb a
    // verification under way.
    const std::lock_guard<std::mutex> hold(testKeysMutex);
    keys.append(testKeys);
#endif
    return keys;
}

#if VELMORA_DEVELOPER_SWITCHES
void addTrustedCatalogKeyTest(const QByteArray &publicKey)
{
    const std::lock_guard<std::mutex> hold(testKeysMutex);
    if (publicKey.isEmpty())
        testKeys.clear();
    else
        testKeys.append(publicKey);
}
#endif

bool isProgramVersion(const QString &text)
{
    return text.size() <= 40 && matches(versionForm(), text) && text != QLatin1String("0.0.0");
}

int compareVersions(const QString &a, const QString &b)
{
    if (!isProgramVersion(a) || !isProgramVersion(b))
        return 0;
    const qsizetype dashA = a.indexOf(QLatin1Char('-'));
    const qsizetype dashB = b.indexOf(QLatin1Char('-'));
    const QStringList partsA = a.left(dashA < 0 ? a.size() : dashA).split(QLatin1Char('.'));
    const QStringList partsB = b.left(dashB < 0 ? b.size() : dashB).split(QLatin1Char('.'));
    for (qsizetype i = 0; i < std::max(partsA.size(), partsB.size()); ++i) {
        const int x = i < partsA.size() ? partsA.at(i).toInt() : 0;
        const int y = i < partsB.size() ? partsB.at(i).toInt() : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    const bool preA = dashA >= 0;
    const bool preB = dashB >= 0;
    if (preA == preB)
        return 0;
    return preA ? -1 : 1;
}

// With nothing stored this is 0, below the smallest serial the parser accepts, so a first
// catalogue is not turned away as older.
qint64 rememberedCatalogSerial()
{
    const std::lock_guard<std::mutex> hold(serialMutex);
    return Settings().value(QStringLiteral("mb/catalogSerial"), 0).toLongLong();
}

void noteCatalogSerial(qint64 serial)
{
    // The check, the update and the weekly look may accept catalogues on different threads.
    const std::lock_guard<std::mutex> hold(serialMutex);
    Settings settings;
    // Compared again under the lock, so a slower thread bringing 7 cannot overwrite a 9 that
    // another thread has just stored.
    if (settings.value(QStringLiteral("mb/catalogSerial"), 0).toLongLong() < serial) {
        settings.setValue(QStringLiteral("mb/catalogSerial"), serial);
        settings.sync();
    }
}

// Starts the request and waits in a local event loop until the reply finishes. The limit is
// applied to the announced length and to the bytes received, since a server may announce none.
// Data is appended to body, so the caller must pass it empty, and after a failure it may hold part
// of an answer. clockTime is written only with FetchClockSuspect.
int fetchLimited(QNetworkAccessManager &manager, const QString &url, qint64 limit, const std::atomic<bool> &stop,
                 QByteArray &body, QDateTime &clockTime, int idleTimeoutMs)
{
    QNetworkRequest request{QUrl(url)};
    request.setRawHeader("User-Agent", "Velmora/1.0 (album database)");
    request.setTransferTimeout(idleTimeoutMs);

    QNetworkReply *reply = manager.get(request);
    bool tooLarge = false;
    bool clockSuspect = false;
    QEventLoop loop;

    // Drops an oversized answer on its headers, before the body is collected. abort() finishes the
    // reply, which also ends the loop.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [&] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        bool ok = false;
        const qint64 n = length.toLongLong(&ok);
        if (length.isValid() && ok && n > limit) {
            tooLarge = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        if (tooLarge)
            return;
        body += reply->readAll();
        if (body.size() > limit) {
            tooLarge = true;
            reply->abort();
        }
    });
    // Only notes that a certificate date was at fault. The errors are not ignored, so the
    // handshake still fails.
    QObject::connect(reply, &QNetworkReply::sslErrors, &loop, [&](const QList<QSslError> &errors) {
        for (const QSslError &e : errors)
            if (e.error() == QSslError::CertificateNotYetValid || e.error() == QSslError::CertificateExpired)
                clockSuspect = true;
    });
    // The flag sends no signal, so it is polled; a stop from another thread takes effect after
    // about 200 ms at most while the loop is running.
    QTimer stopWatch;
    stopWatch.setInterval(200);
    QObject::connect(&stopWatch, &QTimer::timeout, &loop, [&] {
        if (stop.load())
            reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    stopWatch.start();
    // A reply that has already finished will not emit finished again, and the loop would then have
    // nothing to end it.
    if (!reply->isFinished())
        loop.exec();
    stopWatch.stop();

    const QNetworkReply::NetworkError error = reply->error();
    // Reads as 0 when no HTTP answer arrived, so the error code has to be tested as well.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool failed = error != QNetworkReply::NoError || status >= 400;
    // Picks up what came in after the last readyRead. Like the error and the status, it has to be
    // taken before the reply is deleted.
    if (!tooLarge && !failed)
        body += reply->readAll();
    // The lambdas hold references to local variables; cutting them off first keeps them from
    // running while the reply is torn down.
    reply->disconnect(&loop);
    // Outside every signal of the reply, and the job thread may run no event loop afterwards.
    delete reply;

    // The order of these tests matters: an abort leaves the reply with an error, so a stop or an
    // oversized answer would otherwise come out as FetchFailed. A stop set just after a complete
    // transfer still counts as stopped.
    if (stop.load())
        return FetchStopped;
    if (tooLarge || body.size() > limit)
        return FetchTooLarge;
    if (!failed)
        return FetchReceived;
    // A date error alone is not enough; the handshake must have failed too. The local time is
    // handed back so the caller can show the user what the clock says.
    if (error == QNetworkReply::SslHandshakeFailedError && clockSuspect) {
        clockTime = QDateTime::currentDateTime();
        return FetchClockSuspect;
    }
    return FetchFailed;
}

} // namespace velmora::mb
