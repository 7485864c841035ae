// What the window's security line reads of the album-database downloader's program notice, as the
// context property "mbdl". The catalogue is not fetched in this build: no notice is ever known, so
// the program never calls itself insecure; the stand-in says so once in the log.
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

public:
    explicit ProgramNotice(QObject *parent = nullptr);

    QString appLatest() const { return QString(); }
    QString appPage() const { return QString(); }
    bool appFromPackage() const { return qEnvironmentVariableIsEmpty("APPIMAGE"); }
    bool appInsecure() const { return false; }

signals:
    void changed();
};
