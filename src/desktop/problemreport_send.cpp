// Posting a report, reading the endpoint's answer, and keeping a report that did not go out.
#include "problemreport.h"

#include "common/settings.h"

#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QSaveFile>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>
#include <QtNetwork/QSslConfiguration>

#include <memory>

namespace {

// An answer carries a short JSON object; anything longer is no answer of the endpoint's.
constexpr qsizetype answerBytesAtMost = 64 * 1024;
// Qt aborts a request when no bytes have moved for this long. The finished signal still comes, so
// handleReportReply deals with a time-out like any other failure.
constexpr int transferTimeoutMs = 60000;

// One for the whole process, made on the GUI thread at the first report and never destroyed.
QNetworkAccessManager &reportNetwork()
{
    static QNetworkAccessManager *manager = new QNetworkAccessManager;
    return *manager;
}

QString reportsFolder()
{
    return velmora::settingsDir() + QStringLiteral("/reports");
}

// The companion file ending in ".tries" goes with the body, so nothing of this report is left
// beside a later one.
void removePending()
{
    QFile::remove(pendingReportPath());
    QFile::remove(pendingReportPath() + QStringLiteral(".tries"));
}

// The body as the pending report, replacing an older one; it holds the e-mail address and the
// whole log, so it is kept to its owner. False when not every byte was committed.
bool savePending(const QByteArray &body)
{
    const QString folder = reportsFolder();
    if (!QDir().mkpath(folder))
        return false;
    // mkpath also succeeds on a folder that already exists and sets no owner-only mode, so the
    // mode is set after it on each save.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The bytes go to a temporary file that takes the real name at commit; until then an older
    // pending report stays whole, also when the write falls short.
    QSaveFile file(pendingReportPath());
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Narrowed while the temporary file is still empty, before any of the report is in it.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(body) != body.size()) {
        file.cancelWriting();
        return false;
    }
    if (!file.commit())
        return false;
    QFile::setPermissions(pendingReportPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QFile::remove(pendingReportPath() + QStringLiteral(".tries"));
    return true;
}

} // namespace

QString reportContactAddress()
{
    return QStringLiteral(VELMORA_REPORT_CONTACT);
}

#if VELMORA_DEVELOPER_SWITCHES
void ProblemReport::useEndpoint(const QString &url, const QString &caFile)
{
    if (!url.isEmpty()) {
        QUrl other(url);
        // Reports carry the log: they go over TLS or not at all.
        if (other.isValid() && other.scheme() == QLatin1String("https") && !other.host().isEmpty()) {
            // The given path is replaced: /x becomes /report, while host and port stay.
            other.setPath(QStringLiteral("/report"));
            m_endpoint = other;
        } else {
            qWarning().noquote() << QStringLiteral("[report] %1 is no https address; reports go to %2")
                                        .arg(url, m_endpoint.toString());
        }
    }
    if (!caFile.isEmpty()) {
        m_extraCa = QSslCertificate::fromPath(caFile, QSsl::Pem);
        if (m_extraCa.isEmpty())
            qWarning().noquote() << QStringLiteral("[report] no certificate in %1").arg(caFile);
    }
}
#endif

// The body travels into the finished handler because a failed first send may have to save it;
// resend picks the quiet path there.
void ProblemReport::postReport(const QByteArray &body, const QString &ref, bool resend)
{
    QNetworkRequest request(m_endpoint);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QStringLiteral("Velmora/%1").arg(QLatin1String(velmora::releaseVersion)));
    request.setTransferTimeout(transferTimeoutMs);
    // A redirect would hand the report to an address the build did not name.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Added to the default certificates, so the usual authorities stay accepted.
    if (!m_extraCa.isEmpty()) {
        QSslConfiguration tls = request.sslConfiguration();
        tls.addCaCertificates(m_extraCa);
        request.setSslConfiguration(tls);
    }
    QNetworkReply *reply = reportNetwork().post(request, body);
    auto answer = std::make_shared<QByteArray>();
    connect(reply, &QNetworkReply::readyRead, this, [reply, answer] {
        // Reads up to one byte past the limit, so 65537 bytes mean "too long": with 65000 held, at
        // most 537 more are taken. abort() then ends the reply through finished.
        answer->append(reply->read(answerBytesAtMost + 1 - answer->size()));
        if (answer->size() > answerBytesAtMost)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, answer, body, ref, resend] {
        if (answer->size() <= answerBytesAtMost)
            answer->append(reply->read(answerBytesAtMost + 1 - answer->size()));
        handleReportReply(reply, *answer, body, ref, resend);
    });
}

void ProblemReport::handleReportReply(QNetworkReply *reply, const QByteArray &answer, const QByteArray &body,
                                      const QString &ref, bool resend)
{
    // The reply is still emitting finished here, so it is deleted later from the event loop and
    // stays readable below.
    reply->deleteLater();
    // 0 when no HTTP answer came, for example after a time-out or a failed connection.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QString code = QJsonDocument::fromJson(answer).object().value(QLatin1String("code")).toString();
    // A status of 200 is not enough: a web page from something in between parses to an empty
    // object, has no code and counts as not sent.
    const bool arrived = reply->error() == QNetworkReply::NoError && status == 200 && !code.isEmpty()
                         && answer.size() <= answerBytesAtMost;
    // A 4xx is taken as final for this body, 413 for example; 429 is left out because it passes
    // with time. Statuses 0, 3xx and 5xx are no refusal, so a saved report survives them.
    const bool refused = !arrived && status >= 400 && status <= 499 && status != 429;

    // A resend writes to the log alone: it emits no signal and does not call finishSending.
    if (resend) {
        if (arrived) {
            removePending();
            qInfo().noquote() << QStringLiteral("[report] the saved report: ") + QStringLiteral("sent ") + code;
            return;
        }
        if (refused)
            removePending();
        qInfo().noquote() << QStringLiteral("[report] the saved report: ")
                                 + QStringLiteral("not sent (%1)").arg(status);
        return;
    }

    if (arrived) {
        qInfo().noquote() << QStringLiteral("[report] sent: ") + code;
        emit sent(code, ref);
    } else {
        qWarning().noquote() << QStringLiteral("[report] not sent: %1 %2").arg(status).arg(reply->errorString());
        // The order matters: 413 is also a refusal and needs its own words first, and none of the
        // cases down to refused saves the body. After them, a send with a ref leaves an existing
        // pending report alone, while one without a ref replaces it.
        QString message;
        if (status == 429)
            message = tr("Too many reports in the last hour. Please try again later.");
        else if (status == 413)
            message = tr("This report is too large to send.");
        else if (status == 503)
            message = tr("Our server cannot take reports right now. Please try again later.");
        else if (refused)
            message = tr("The report was refused. Please write to %1 instead.").arg(reportContactAddress());
        else if (!ref.isEmpty() && QFile::exists(pendingReportPath()))
            message = tr("Could not send. Please try again later.");
        else if (savePending(body))
            message = tr("Could not send. Your report is saved and will be sent the next time Velmora opens.");
        else
            message = tr("Could not send, and the report could not be saved. Please try again later.");
        emit failed(message, ref);
    }
    finishSending();
}
