// A loopback stand-in for the publisher's problem-report endpoint (reportserver.py) with a
// certificate of the test's own, for the report's extra authority.
#pragma once
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QString>
#include <QtCore/QTemporaryDir>

namespace velmora::test {

class ReportServer
{
public:
    ReportServer();
    ~ReportServer();

    // Makes the certificate with openssl and starts the server; false when either fails.
    bool start();
    QString url() const { return QStringLiteral("https://127.0.0.1:%1").arg(m_port); }
    // The certificate the server presents, to be trusted through --report-ca.
    QString certificate() const { return m_cert; }

    // What the next requests are answered with.
    void answer(int status, const QByteArray &body);
    void answerEndlessly();

    // The requests seen so far, counted from 1: "path", "headers" and "body" of each.
    int requests() const;
    QJsonObject request(int n) const;
    // The n-th request's body read as a JSON object.
    QJsonObject body(int n) const;

private:
    void writeAnswer(const QJsonObject &answer);

    QTemporaryDir m_dir;
    QString m_cert;
    QString m_answer;
    QString m_record;
    QProcess m_process;
    int m_port = 0;
};

// A loopback port on which nothing listens.
int closedLoopbackPort();

} // namespace velmora::test
