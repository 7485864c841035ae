#pragma once
#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtNetwork/QSslCertificate>

#include <atomic>
#include <functional>

class QNetworkReply;

// The one object through which the window and the phone remote send problem reports, and
// through which the program notices that its previous run did not end in order (the running
// marker). A report is composed on a worker thread of its own, posted as JSON over HTTPS to the
// publisher's endpoint, and kept as the pending report when it could not go out, to be sent again
// at the next starts.
class ProblemReport : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool endedBadly READ endedBadly NOTIFY changed)
    Q_PROPERTY(bool sending READ sending NOTIFY changed)

public:
    // What was asked to send; ref is empty from the window and a phone's reference otherwise.
    struct Ask
    {
        QString what;
        QString email;
        QString ref;
    };

    explicit ProblemReport(QObject *parent = nullptr);
    ~ProblemReport() override;

    bool endedBadly() const { return m_endedBadly.load(); }
    bool sending() const { return m_sending; }
    // The moment of construction: the journal's lines of a report end here.
    QDateTime startedAt() const { return m_startedAt; }

    // Describes the sound output in use for a report; set by start-up, may be empty. GUI thread.
    std::function<QString()> describeOutput;

#if VELMORA_DEVELOPER_SWITCHES
    // A developer build's other endpoint (an https address; its path becomes "/report") and a
    // certificate file added to the trusted ones of each report's own request.
    void useEndpoint(const QString &url, const QString &caFile);
#endif
    // Where reports go: the build's endpoint unless a developer build was given another.
    QUrl endpoint() const { return m_endpoint; }

    // Begins composing and posting one report of the window or a phone.
    void start(const Ask &ask);
    // Posts one body; resend marks the pending report of an earlier run. GUI thread.
    void postReport(const QByteArray &body, const QString &ref, bool resend);

    // Removes the marker this process wrote; safe to call twice.
    void removeRunningMarker();

signals:
    void changed();
    void sent(const QString &code, const QString &ref);
    void failed(const QString &message, const QString &ref);

public:
    Q_INVOKABLE QString preview() const;
    Q_INVOKABLE void send(const QString &what, const QString &email, const QString &ref = QString());
    Q_INVOKABLE void dismissEndedBadly();

private:
    friend void checkPreviousSession(ProblemReport &report);
    void handleReportReply(QNetworkReply *reply, const QByteArray &answer, const QByteArray &body,
                           const QString &ref, bool resend);
    void finishSending();

    const QDateTime m_startedAt;
    std::atomic<bool> m_endedBadly{false}; // written on the GUI thread, read by the report worker
    bool m_markerWritten = false;          // GUI thread
    bool m_sending = false;                // GUI thread
    bool m_queued = false;                 // GUI thread
    Ask m_queuedAsk;                       // GUI thread
    QUrl m_endpoint;                       // GUI thread
    QList<QSslCertificate> m_extraCa;      // GUI thread
};

// The settings folder followed by "/running", and by "/reports/pending.json".
QString runningMarkerPath();
QString pendingReportPath();

// Notes whether the previous run left its marker behind, writes this run's marker and sends the
// pending report of an earlier run once more (at most at five starts).
void checkPreviousSession(ProblemReport &report);

// The report body: compact JSON of the program, the computer, the ask, the previous crash, the
// session log and the journal of earlier runs, each anonymised. Blocks while the journal answers;
// runs on the report's worker thread.
QByteArray composeReport(const ProblemReport &report, const ProblemReport::Ask &ask, const QString &output);

// The publisher's contact address, named when a report is refused.
QString reportContactAddress();
