#include "reportserverfixture.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QSaveFile>
#include <QtNetwork/QTcpServer>

namespace velmora::test {

ReportServer::ReportServer()
{
    m_cert = m_dir.path() + QStringLiteral("/cert.pem");
    m_answer = m_dir.path() + QStringLiteral("/answer.json");
    m_record = m_dir.path() + QStringLiteral("/requests");
}

ReportServer::~ReportServer()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool ReportServer::start()
{
    const QString key = m_dir.path() + QStringLiteral("/key.pem");
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout", key,
                   "-out", m_cert, "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
    if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0)
        return false;
    QDir().mkpath(m_record);
    answer(200, R"({"code":"R-1"})");
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral(VELMORA_TEST_SCRIPTS "/reportserver.py"), QStringLiteral("--cert"), m_cert,
                     QStringLiteral("--key"), key, QStringLiteral("--answer"), m_answer, QStringLiteral("--record"),
                     m_record});
    if (!m_process.waitForStarted(10000))
        return false;
    while (!m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(20000))
            return false;
    }
    const QByteArray line = m_process.readLine().trimmed();
    m_port = line.startsWith("port ") ? line.mid(5).toInt() : 0;
    return m_port > 0;
}

void ReportServer::answer(int status, const QByteArray &body)
{
    writeAnswer(QJsonObject{{"status", status}, {"body", QString::fromUtf8(body)}});
}

void ReportServer::answerEndlessly()
{
    writeAnswer(QJsonObject{{"endless", true}});
}

int ReportServer::requests() const
{
    return int(QDir(m_record).entryList({QStringLiteral("request-*.json")}, QDir::Files).size());
}

QJsonObject ReportServer::request(int n) const
{
    QFile file(m_record + QStringLiteral("/request-%1.json").arg(n));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

QJsonObject ReportServer::body(int n) const
{
    return QJsonDocument::fromJson(request(n).value(QLatin1String("body")).toString().toUtf8()).object();
}

void ReportServer::writeAnswer(const QJsonObject &answer)
{
    QSaveFile file(m_answer);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QJsonDocument(answer).toJson());
        file.commit();
    }
}

int closedLoopbackPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

} // namespace velmora::test
