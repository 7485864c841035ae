// What the window reads of the album-database downloader, as the context property "mbdl": the
// catalogue's program notice (the security line, the update line) and the download's sizes. The
// catalogue is not fetched in this build: no notice is ever known, so the program never calls
// itself insecure or out of date, and a look at the catalogue ends as a failure; the stand-in
// says so once in the log.
#pragma once
#include <QtCore/QObject>
#include <QtCore/QString>

class ProgramNotice : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString appLatest READ appLatest NOTIFY changed)
    Q_PROPERTY(QString appPage READ appPage NOTIFY changed)
    Q_PROPERTY(bool appFromPackage READ appFromPackage CONSTANT)
    Q_PROPERTY(bool appInsecure READ appInsecure NOTIFY changed)
    Q_PROPERTY(bool appKnown READ appKnown NOTIFY changed)
    Q_PROPERTY(QString appDay READ appDay NOTIFY changed)
    Q_PROPERTY(bool appNewer READ appNewer NOTIFY changed)
    Q_PROPERTY(bool appAhead READ appAhead NOTIFY changed)
    Q_PROPERTY(bool appSame READ appSame NOTIFY changed)
    Q_PROPERTY(QString appNewsDay READ appNewsDay NOTIFY changed)
    Q_PROPERTY(QString appCheckedAt READ appCheckedAt NOTIFY changed)
    Q_PROPERTY(bool active READ active NOTIFY changed)
    Q_PROPERTY(bool checking READ checking NOTIFY changed)
    Q_PROPERTY(bool failed READ failed NOTIFY changed)
    Q_PROPERTY(double offerBytes READ offerBytes NOTIFY changed)
    Q_PROPERTY(double offerPlainBytes READ offerPlainBytes NOTIFY changed)

public:
    explicit ProgramNotice(QObject *parent = nullptr);

    QString appLatest() const { return QString(); }
    QString appPage() const { return QString(); }
    bool appFromPackage() const { return qEnvironmentVariableIsEmpty("APPIMAGE"); }
    bool appInsecure() const { return false; }
    bool appKnown() const { return false; }
    QString appDay() const { return QString(); }
    bool appNewer() const { return false; }
    bool appAhead() const { return false; }
    bool appSame() const { return false; }
    QString appNewsDay() const { return QString(); }
    QString appCheckedAt() const { return QString(); }
    bool active() const { return false; }
    bool checking() const { return false; }
    bool failed() const { return m_failed; }
    // The album database's known sizes for this build, while no catalogue has named others.
    double offerBytes() const { return 2.5 * 1073741824.0; }
    double offerPlainBytes() const { return 6.3 * 1073741824.0; }

    // A look at the catalogue: without a catalogue it ends at once as a failure.
    Q_INVOKABLE void checkApp();

signals:
    void changed();

private:
    bool m_failed = false;
};
