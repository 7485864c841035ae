/*
 * Turns one question to the publisher into an ending with a text fit to show. fetchCatalogue
 * downloads the catalogue and its signature, verifies them, and only then parses and raises the
 * remembered serial; details of a refusal go to the log while the shown text stays general.
 * rememberCheck and rememberedCheck keep an answer in three settings under a key from
 * checkMemoryKey, and isOnOffer compares a base with the database on disk. fetchCatalogue does not
 * use that memory itself, so its caller decides when to read and fill it.
 */
#include "records/cataloguecheck.h"

#include "common/settings.h"
#include "records/recordsfolder.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QLocale>
#include <QtCore/QRegularExpression>
#include <QtNetwork/QNetworkAccessManager>

#include <thread>

namespace velmora::mb {

namespace {

constexpr qint64 checkMemoryMs = 3600000;
constexpr int staleAfterDays = 120;

QString genericFailure()
{
    return QStringLiteral("Couldn't check for a newer album database. Try again later.");
}

QString unreachable()
{
    return QStringLiteral(
        "Velmora cannot reach the album database. Check the connection and try again. Nothing has been downloaded yet.");
}

// With no address there is nothing to reach: the connection is not to blame.
QString unpublished()
{
    return QStringLiteral("No album database is published for this build of Velmora yet. One can be installed by hand "
                          "with scripts/make-demo-albumdb.py (the README says how).");
}

// base, body and serial keep their defaults, so an ending made here carries no catalogue.
CatalogueFetch ending(CatalogueFetch::Ending how, const QString &text)
{
    CatalogueFetch f;
    f.ending = how;
    f.text = text;
    return f;
}

} // namespace

QString defaultCatalogueAddress()
{
    return QString();
}

CatalogueFetch fetchCatalogue(const QString &url, int wantSchema, const QString &wantFold,
                              const std::atomic<bool> &cancel, int idleTimeoutMs)
{
    // Until a publisher serves one, no address is set: that is a catalogue nobody can reach.
    if (url.trimmed().isEmpty())
        return ending(CatalogueFetch::Failed, unpublished());
    if (!isAllowedDownloadUrl(url))
        return ending(CatalogueFetch::Failed,
                      QStringLiteral("The album database was offered over an unprotected connection. Velmora will "
                                     "not download it."));

    QNetworkAccessManager manager;
    QByteArray body;
    // Only a signature that does not verify leads to the second attempt; a transfer problem ends
    // the fetch at once. A cancel during the pause of 30 steps of 100 ms merely cuts it short, and
    // the next fetchLimited then reports the stop.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        body.clear();
        QByteArray signature;
        QDateTime clock;
        int result = fetchLimited(manager, url, catalogueByteLimit, cancel, body, clock, idleTimeoutMs);
        // The signature is requested only once the catalogue has arrived. Reusing result lets one
        // switch answer for both transfers.
        if (result == FetchReceived)
            result = fetchLimited(manager, url + QStringLiteral(".sig"), signatureByteLimit, cancel, signature, clock,
                                  idleTimeoutMs);
        switch (result) {
        case FetchStopped:
            return ending(CatalogueFetch::Stopped, QStringLiteral("Stopped."));
        case FetchClockSuspect:
            return ending(CatalogueFetch::Failed,
                          QStringLiteral("Your computer's clock says %1. The connection can't be verified until the "
                                         "clock is fixed.")
                              .arg(QLocale(QLocale::English).toString(clock, QStringLiteral("d MMMM yyyy, HH:mm"))));
        case FetchFailed:
            return ending(CatalogueFetch::Failed, unreachable());
        case FetchTooLarge:
            qWarning().noquote() << "[mb] the catalog or its signature is larger than allowed — refused unread";
            return ending(CatalogueFetch::Failed, genericFailure());
        default:
            break;
        }
        // Checked over the bytes exactly as received, before any of them is read as JSON.
        const int verified = verifyCatalogueSignature(body, signature, builtInCatalogKeys());
        if (verified == SignatureKeyUnusable)
            return ending(CatalogueFetch::FailedNoButton,
                          QStringLiteral("This copy of Velmora can't verify downloads, so it won't fetch the album "
                                         "database. Reinstall Velmora."));
        if (verified == SignatureVerified)
            break;
        // The empty body tells the code after the loop that no attempt verified, and it keeps
        // unverified bytes away from the parser.
        body.clear();
        qWarning().noquote() << QStringLiteral("[mb] the catalog signature does not verify (attempt %1)").arg(attempt);
        // A catalogue and signature caught between two publications agree a moment later.
        for (int step = 0; attempt == 1 && step < 30 && !cancel.load(); ++step)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (body.isEmpty())
        return ending(CatalogueFetch::Failed, genericFailure());

    CatalogueFetch f;
    QString error;
    const qint64 remembered = rememberedCatalogSerial();
    const int parsed =
        parseCatalogue(body, catalogNameFromUrl(url), wantSchema, remembered, &f.base, &f.serial, &error, wantFold);
    if (parsed == CatalogueRefused || parsed == CatalogueOlderSerial) {
        qWarning().noquote() << QStringLiteral("[mb] catalog refused: ") + error;
        return ending(CatalogueFetch::Failed, genericFailure());
    }
    // The parser also fills the serial when no base fits, so such a catalogue raises the memory
    // too. noteCatalogSerial compares once more, as another thread may have stored a higher serial
    // since the read above.
    if (f.serial > remembered)
        noteCatalogSerial(f.serial);
    f.body = body;
    if (parsed == CatalogueNoBase) {
        f.ending = CatalogueFetch::NoBaseForShape;
        // Without versions this gives the general wording. The body is already set, so a caller
        // can read the notice from it and ask for the text again.
        f.text = noBaseForShapeText(QString(), QString());
        return f;
    }
    // Age only earns a log line; the chosen base is used all the same.
    if (const int days = staleCatalogueDays(body, QDate::currentDate()); days > 0)
        qWarning().noquote() << QStringLiteral("[mb] the catalog was published %1 days ago — served stale?").arg(days);
    f.ending = CatalogueFetch::Chosen;
    return f;
}

// Names a version only when the notice is strictly newer: 1.3 against an own 1.2 does, 1.2 against
// 1.2 does not. An own version that cannot be parsed compares as 0 and so also gets the general
// text.
QString noBaseForShapeText(const QString &noticeVersion, const QString &ownVersion)
{
    if (isProgramVersion(noticeVersion) && compareVersions(noticeVersion, ownVersion) == 1)
        return QStringLiteral("The album database has changed shape. Velmora %1 reads it - get it from Settings, under "
                              "Velmora.")
            .arg(noticeVersion);
    return QStringLiteral(
        "This version of Velmora can't read any album database published today. Update Velmora and it will download "
        "the right one.");
}

// A day 120 days back gives 0 and one 121 days back gives 121. A missing, malformed or future day
// gives 0 too, so 0 does not prove the catalogue is recent.
int staleCatalogueDays(const QByteArray &catalogue, const QDate &today)
{
    static const QRegularExpression dayForm(QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}$"));
    const QString published = QJsonDocument::fromJson(catalogue).object().value(QStringLiteral("published")).toString();
    if (!dayForm.match(published).hasMatch())
        return 0;
    const QDate day = QDate::fromString(published, Qt::ISODate);
    if (!day.isValid())
        return 0;
    const qint64 days = day.daysTo(today);
    return days > staleAfterDays ? int(days) : 0;
}

// With the schema in the key, a build that reads another schema does not take over this answer.
QString checkMemoryKey(const QString &url, int wantSchema)
{
    return url + QLatin1Char('#') + QString::number(wantSchema);
}

bool rememberedCheck(qint64 nowMs, const QString &key, CatalogBase *base)
{
    Settings settings;
    const qint64 at = settings.value(QStringLiteral("mb/checkAt"), 0).toLongLong();
    // A stored time later than now, as after the clock was set back, counts as no memory. The hour
    // is half open: an answer 3599999 ms old still holds, one 3600000 ms old does not.
    if (at <= 0 || nowMs < at || nowMs - at >= checkMemoryMs
        || settings.value(QStringLiteral("mb/checkFor")).toString() != key)
        return false;
    const CatalogBase remembered = CatalogBase::fromJson(
        QJsonDocument::fromJson(settings.value(QStringLiteral("mb/checkBase")).toByteArray()).object());
    static const QRegularExpression hex12(QStringLiteral("^[0-9a-f]{12}$"));
    // fromJson checks nothing, and unreadable JSON gives an empty record, which fails here. Epoch
    // and version are the two fields isOnOffer compares. base stays untouched on failure.
    if (!hex12.match(remembered.epoch).hasMatch() || remembered.version < 1 || remembered.version > 99999)
        return false;
    if (base)
        *base = remembered;
    return true;
}

void rememberCheck(qint64 nowMs, const QString &key, const CatalogBase &base)
{
    Settings settings;
    settings.setValue(QStringLiteral("mb/checkAt"), nowMs);
    settings.setValue(QStringLiteral("mb/checkFor"), key);
    settings.setValue(QStringLiteral("mb/checkBase"), QJsonDocument(base.toJson()).toJson(QJsonDocument::Compact));
}

bool isOnOffer(const CatalogBase &base, const QString &currentPath)
{
    // With no database in use, any base is worth offering.
    if (currentPath.isEmpty())
        return true;
    QString epoch;
    qint64 version = 0;
    OkMark mark;
    if (readOkMark(currentPath, &mark)) {
        epoch = mark.idEpoch;
        version = mark.dataVersion;
    } else {
        const DatabaseStamps stamps = readDatabaseStamps(currentPath);
        epoch = stamps.idEpoch;
        version = stamps.dataVersion;
    }
    // The catalogue's epoch has 12 digits, so only that much of the local one is compared. Any
    // difference counts, a lower version included: with equal epochs, local version 7 against an
    // offered 5 is still on offer.
    return !(epoch.left(12) == base.epoch && version == base.version);
}

} // namespace velmora::mb
