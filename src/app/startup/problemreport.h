#pragma once
#include <QtCore/QObject>
#include <QtCore/QString>

#include <functional>

// Problem reports and the running marker, whose presence at start tells that the last run did not
// end in order. This build holds the marker side; composing and sending reports join it later.
class ProblemReport : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool endedBadly READ endedBadly NOTIFY changed)

public:
    explicit ProblemReport(QObject *parent = nullptr);
    ~ProblemReport() override;

    bool endedBadly() const { return m_endedBadly; }

    // Describes the sound output in use, for a report; set by start-up, may be empty.
    std::function<QString()> outputInfo;

    Q_INVOKABLE void dismissEndedBadly();

    // Removes the marker this process wrote; safe to call twice.
    void removeRunningMarker();

signals:
    void changed();

private:
    friend void checkPreviousSession(ProblemReport &report);
    bool m_endedBadly = false;   // GUI thread
    bool m_markerWritten = false; // GUI thread
};

// The settings folder followed by "/running".
QString runningMarkerPath();

// Notes whether the previous run left its marker behind and writes this run's marker.
void checkPreviousSession(ProblemReport &report);
