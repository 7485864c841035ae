#include "problemreport.h"

#include "app/common/settings.h"

#include <QtCore/QDateTime>
#include <QtCore/QDebug>
#include <QtCore/QFile>
#include <QtCore/QSaveFile>

ProblemReport::ProblemReport(QObject *parent)
    : QObject(parent)
{
}

ProblemReport::~ProblemReport() = default;

void ProblemReport::dismissEndedBadly()
{
    if (!m_endedBadly)
        return;
    m_endedBadly = false;
    emit changed();
}

void ProblemReport::removeRunningMarker()
{
    if (m_markerWritten)
        QFile::remove(runningMarkerPath());
}

QString runningMarkerPath()
{
    return velmora::settingsDir() + QStringLiteral("/running");
}

void checkPreviousSession(ProblemReport &report)
{
    if (velmora::settingsDir().isEmpty())
        return;
    const QString path = runningMarkerPath();
    report.m_markerWritten = true;
    report.m_endedBadly = QFile::exists(path);
    QSaveFile marker(path);
    if (marker.open(QIODevice::WriteOnly)) {
        marker.write(QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toUtf8());
        marker.commit();
    }
    if (report.m_endedBadly) {
        qInfo().noquote() << QStringLiteral("[report] the previous session did not close normally");
        emit report.changed();
    }
    // A report saved by an earlier run is sent again here once sending exists.
}
