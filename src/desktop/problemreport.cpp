/*
 * Carries a problem report from the request to the post, and keeps the marker file by which one
 * run learns how the run before it ended. A request enters through send, which lets one report run
 * and one wait; start composes the body on a worker thread and queues it back to the application's
 * thread for postReport. Until finishSending has run, the next request can only wait or be
 * dropped. checkPreviousSession belongs at start-up, and removeRunningMarker at an orderly end,
 * since a marker still there at the next start counts as a bad ending.
 */
#include "problemreport.h"

#include "common/crashrecord.h"
#include "common/runlog.h"
#include "common/settings.h"
#include "desktop/reporttext.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QSaveFile>
#include <QtCore/QThread>

namespace {

QString triesPath()
{
    return pendingReportPath() + QStringLiteral(".tries");
}

} // namespace

ProblemReport::ProblemReport(QObject *parent)
    : QObject(parent)
    , m_startedAt(QDateTime::currentDateTime())
    , m_endpoint(QStringLiteral("https://" VELMORA_REPORT_HOST "/report"))
{
}

ProblemReport::~ProblemReport() = default;

void ProblemReport::dismissEndedBadly()
{
    // The exchange reads and clears the flag in one step, so changed goes out only when there was
    // something to dismiss. Reports composed afterwards no longer carry "crashed".
    if (!m_endedBadly.exchange(false))
        return;
    emit changed();
}

QString ProblemReport::preview() const
{
    QStringList lines = velmora::anonymise(velmora::sessionLogText()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const qsizetype keep = 40;
    // With 100 lines, 60 are left out and the last 40 stay; with 30 the difference is negative and
    // becomes 0, so nothing is cut. Blank lines were dropped by the split and don't count.
    const qsizetype leftOut = qMax<qsizetype>(lines.size() - keep, 0);
    if (leftOut > 0)
        lines = lines.mid(leftOut);
    QString text;
    const QString crash = velmora::previousCrashText(velmora::settingsDir() + QStringLiteral("/logs"), 2);
    if (!crash.isEmpty()) {
        text += QStringLiteral("Where Velmora stopped the last time it closed by itself:\n")
                + velmora::anonymise(crash).trimmed() + QStringLiteral("\n\nThe log:\n");
    }
    if (leftOut > 0) {
        text += QStringLiteral("\u2026 (%1 earlier lines from this session, and the log of the sessions before)\n")
                    .arg(leftOut);
    }
    text += lines.join(QLatin1Char('\n'));
    return text;
}

void ProblemReport::send(const QString &what, const QString &email, const QString &ref)
{
    if (m_sending) {
        // One report waits for the current one; any further request is dropped.
        if (!m_queued) {
            m_queuedAsk = Ask{what, email, ref};
            m_queued = true;
        }
        return;
    }
    start(Ask{what, email, ref});
}

void ProblemReport::start(const Ask &ask)
{
    m_sending = true;
    emit changed();
    // Asked here because describeOutput belongs to the GUI thread; the worker gets only the
    // finished text.
    const QString output = describeOutput ? describeOutput() : QString();
    QPointer<ProblemReport> self(this);
    QThread *worker = QThread::create([self, ask, output] {
        if (!self)
            return;
        const QByteArray body = composeReport(*self, ask, output);
        // The application is gone when the program quit while the journal was asked.
        if (QCoreApplication *app = QCoreApplication::instance()) {
            // Queued to the application object, so the lambda runs on its thread, where self is
            // checked again: a report object destroyed in the meantime just loses the body.
            QMetaObject::invokeMethod(
                app,
                [self, body, ref = ask.ref] {
                    if (self)
                        self->postReport(body, ref, false);
                },
                Qt::QueuedConnection);
        }
    });
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

void ProblemReport::finishSending()
{
    m_sending = false;
    emit changed();
    if (m_queued) {
        // Cleared before start, so the place is free again for a request that arrives while this
        // one is being sent.
        m_queued = false;
        start(m_queuedAsk);
    }
}

void ProblemReport::removeRunningMarker()
{
    // Without the flag, an object that never went through checkPreviousSession would delete a
    // marker it did not write.
    if (m_markerWritten)
        QFile::remove(runningMarkerPath());
}

QString runningMarkerPath()
{
    return velmora::settingsDir() + QStringLiteral("/running");
}

QString pendingReportPath()
{
    return velmora::settingsDir() + QStringLiteral("/reports/pending.json");
}

void checkPreviousSession(ProblemReport &report)
{
    // An empty folder would put the marker at "/running" in the file system's root. Returning here
    // also leaves m_markerWritten false, so nothing is removed later.
    if (velmora::settingsDir().isEmpty())
        return;
    const QString path = runningMarkerPath();
    report.m_markerWritten = true;
    // Must come before the marker is written below, or this run would find its own file and take
    // it for the previous run's.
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

    QFile pending(pendingReportPath());
    if (!pending.open(QIODevice::ReadOnly))
        return;
    const QByteArray body = pending.readAll();
    pending.close();
    int tries = 0;
    QFile triesFile(triesPath());
    if (triesFile.open(QIODevice::ReadOnly)) {
        bool ok = false;
        tries = QString::fromUtf8(triesFile.readAll()).trimmed().toInt(&ok, 10);
        if (!ok)
            tries = 0;
        triesFile.close();
    }
    if (!body.isEmpty() && tries < 5) {
        // Counted before the post, so a run that dies while sending still uses up a try. A missing
        // count reads as 0: the starts that read 0 to 4 send and store 1 to 5, and the one that
        // reads 5 gives up and deletes both files.
        QSaveFile count(triesPath());
        if (count.open(QIODevice::WriteOnly)) {
            count.write(QByteArray::number(tries + 1));
            count.commit();
        }
        report.postReport(body, QString(), true);
        return;
    }
    QFile::remove(pendingReportPath());
    QFile::remove(triesPath());
}
