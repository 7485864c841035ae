/*
 * Reads one platform's program notice out of catalogue bytes and marks it sound only when its
 * fields pass their checks. parseAppNotice works inward from the top object: the published day
 * first, then the platform's entry, then the optional threshold, returning at the first failed
 * check. ok turns true only after the last of them, so a caller must test it before using the
 * version, date or page. No signature is checked here; that has to happen before the bytes arrive.
 */
#include "records/appnotice.h"

#include "records/catalogue.h"

#include <QtCore/QDate>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QRegularExpression>
#include <QtCore/QUrl>

namespace velmora::mb {

namespace {

// The pattern fixes the shape and QDate the calendar: 2024-02-30 has the right form but is no real
// day, so it fails.
bool isIsoDay(const QString &text)
{
    static const QRegularExpression dayForm(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    return dayForm.match(text).hasMatch() && QDate::fromString(text, Qt::ISODate).isValid();
}

} // namespace

QString noticePlatform()
{
    return QStringLiteral("linux");
}

QString publisherWebHost()
{
    return QStringLiteral("velmora.org");
}

AppNotice parseAppNotice(const QByteArray &catalogue, const QString &platform)
{
    AppNotice notice;
    if (catalogue.size() > catalogueByteLimit)
        return notice;
    const QJsonDocument doc = QJsonDocument::fromJson(catalogue);
    if (!doc.isObject())
        return notice;
    const QJsonObject top = doc.object();
    const QString published = top.value(QStringLiteral("published")).toString();
    if (isIsoDay(published))
        notice.published = published;

    const QJsonValue app = top.value(QStringLiteral("app"));
    if (!app.isObject() || !app.toObject().value(platform).isObject())
        return notice;
    const QJsonObject mine = app.toObject().value(platform).toObject();
    const QString version = mine.value(QStringLiteral("version")).toString();
    const QString date = mine.value(QStringLiteral("date")).toString();
    const QString pageText = mine.value(QStringLiteral("page")).toString();
    if (!isProgramVersion(version) || !isIsoDay(date) || pageText.size() > 256)
        return notice;
    // port() is -1 only when the address names no port, so even an explicit :443 is refused.
    const QUrl page(pageText, QUrl::StrictMode);
    if (!page.isValid() || page.scheme() != QLatin1String("https") || page.host() != publisherWebHost()
        || !page.userInfo().isEmpty() || page.port() != -1)
        return notice;

    // An absent insecure_below, or an object without this platform, leaves the threshold empty and
    // the notice sound. A value of another type or a malformed version rejects the whole notice.
    QString insecureBelow;
    const QJsonValue below = app.toObject().value(QStringLiteral("insecure_below"));
    if (below.isObject()) {
        insecureBelow = below.toObject().value(platform).toString();
        if (!insecureBelow.isEmpty() && !isProgramVersion(insecureBelow))
            return notice;
    } else if (!below.isUndefined()) {
        return notice;
    }

    notice.ok = true;
    notice.version = version;
    notice.date = date;
    notice.page = page.toString();
    notice.insecure_below = insecureBelow;
    return notice;
}

} // namespace velmora::mb
