#pragma once
#include <QtCore/QObject>
#include <QtCore/QString>

#include <functional>

// Problem reports and the running marker, whose presence at start tells that the last run did not
// end in order. The text a report would carry can be previewed; posting it to the publisher is
// not in this build, and a request to send is answered with a failure that says so.
class ProblemReport : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool endedBadly READ endedBadly NOTIFY changed)
    Q_PROPERTY(bool sending READ sending NOTIFY changed)

public:
    explicit ProblemReport(QObject *parent = nullptr);
    ~ProblemReport() override;

    bool endedBadly() const { return m_endedBadly; }

    // Describes the sound output in use, for a report; set by start-up, may be empty.
    std::function<QString()> outputInfo;

    Q_INVOKABLE void dismissEndedBadly();
    bool sending() const { return false; }
    // The last lines of this run's log as a report would carry them, names of the user and the
    // computer replaced.
    Q_INVOKABLE QString preview() const;
    Q_INVOKABLE void send(const QString &what, const QString &email, const QString &ref = QString());
    // The user's home folder, user name and host name replaced by "~" and "~computer".
    static QString anonymised(const QString &text, const QString &home, const QString &user, const QString &host);

    // Removes the marker this process wrote; safe to call twice.
    void removeRunningMarker();

signals:
    void changed();
    void sent(const QString &code, const QString &ref);
    void failed(const QString &message, const QString &ref);

private:
    friend void checkPreviousSession(ProblemReport &report);
    bool m_endedBadly = false;   // GUI thread
    bool m_markerWritten = false; // GUI thread
};

// The settings folder followed by "/running".
QString runningMarkerPath();

// Notes whether the previous run left its marker behind and writes this run's marker.
void checkPreviousSession(ProblemReport &report);
