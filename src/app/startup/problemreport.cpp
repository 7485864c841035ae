/*
 * Detects a run that did not end in order and prepares the log text a report would carry.
 * checkPreviousSession looks for a marker file in the settings folder, then writes this run's own;
 * removeRunningMarker takes it away at an orderly end. preview cuts the log to its tail and passes
 * it through anonymised, while send answers each request with failed.
 */
#include "problemreport.h"

#include "common/runlog.h"
#include "common/settings.h"

#include <QtCore/QDir>
#include <QtCore/QMetaObject>
#include <QtCore/QRegularExpression>
#include <QtCore/QSysInfo>
#include <QtCore/QUrl>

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

// Home goes first: replacing the user name earlier would turn "/home/ann/x" into "/home/~/x",
// which home no longer matches.
QString ProblemReport::anonymised(const QString &text, const QString &home, const QString &user, const QString &host)
{
    QString out = text;
    // An empty home or "/" is skipped, as replacing it would scatter "~" through the text.
    if (home.size() > 1) {
        for (const QString &form : {home, QDir::toNativeSeparators(home), QString::fromUtf8(QUrl::toPercentEncoding(home, "/"))})
            out.replace(form, QStringLiteral("~"));
    }
    if (user.size() > 1) {
        for (const QString &form : {user, QString::fromUtf8(QUrl::toPercentEncoding(user))}) {
            // The name counts only between two separators, so an equal word in a title stays. The
            // lookahead leaves the second separator for the next match: "/ann/ann/" becomes
            // "/~/~/".
            const QRegularExpression between(QStringLiteral("([/\\\\])") + QRegularExpression::escape(form)
                                             + QStringLiteral("(?=[/\\\\])"));
            out.replace(between, QStringLiteral("\\1~"));
        }
    }
    if (host.size() > 2) {
        // With host "den", "garden" stays and "den.local" becomes "~computer.local".
        const QRegularExpression alone(QStringLiteral("(?<![\\p{L}\\p{N}])") + QRegularExpression::escape(host)
                                       + QStringLiteral("(?![\\p{L}\\p{N}])"));
        out.replace(alone, QStringLiteral("~computer"));
    }
    return out;
}

QString ProblemReport::preview() const
{
    QStringList lines;
    for (const QString &line : velmora::runLogText().split(QLatin1Char('\n'))) {
        if (!line.trimmed().isEmpty())
            lines.append(line);
    }
    QString text;
    const qsizetype keep = 40;
    if (lines.size() > keep) {
        text += QStringLiteral("… (%1 earlier lines from this session, and the log of the sessions before)\n")
                    .arg(lines.size() - keep);
        // With 55 non-blank lines the note says 15, and the last 40 stay.
        lines = lines.mid(lines.size() - keep);
    }
    text += lines.join(QLatin1Char('\n'));
    QString user = qEnvironmentVariable("USER");
    if (user.size() <= 1)
        user = qEnvironmentVariable("USERNAME");
    return anonymised(text, QDir::homePath(), user, QSysInfo::machineHostName());
}

// The answer is queued, so failed fires after send has returned, with the caller's ref.
void ProblemReport::send(const QString &what, const QString &email, const QString &ref)
{
    Q_UNUSED(what)
    Q_UNUSED(email)
    static bool said = false;
    if (!said) {
        said = true;
        qInfo().noquote() << QStringLiteral("[report] stand-in: this build has no report endpoint; nothing is sent");
    }
    // Answered later, as a posted report is.
    QMetaObject::invokeMethod(
        this, [this, ref] { emit failed(QStringLiteral("This version of Velmora cannot send reports yet."), ref); },
        Qt::QueuedConnection);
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
    // Without a folder the path would be "/running", at the root of the file system.
    if (velmora::settingsDir().isEmpty())
        return;
    const QString path = runningMarkerPath();
    report.m_markerWritten = true;
    // Must be read before the new marker is committed, or this run's own would be taken for the
    // last one's.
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
