/*
 * Drives the meeting-point script over its pipes, with one JSON object per line in each direction.
 * Everything the script prints passes through read() into m_events, which only grows; events(),
 * count() and waitFor() all look at that list. Counts therefore run from the start of the process,
 * not from the moment of a call, and order() and door() allow for this.
 */
#include "meetingpointrun.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QJsonDocument>
#include <QtTest/QTest>

namespace velmora::test {

bool MeetingPointRun::start(const QStringList &arguments, const QString &netns)
{
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    const QStringList script = QStringList{QStringLiteral("/usr/bin/python3"), QStringLiteral(VELMORA_TEST_SCRIPTS "/meetingpoint.py")}
                               + arguments;
    if (netns.isEmpty())
        m_process.start(script.first(), script.mid(1));
    else
        m_process.start(QStringLiteral("ip"), QStringList{QStringLiteral("netns"), QStringLiteral("exec"), netns} + script);
    if (!m_process.waitForStarted(10000))
        return false;
    // The "ready" event also carries the port, so the port can be read only after this wait.
    if (!waitFor(QStringLiteral("ready"), 1, 20000)) {
        qWarning().noquote() << "meeting point did not start:" << m_process.readAllStandardError();
        return false;
    }
    m_port = events(QStringLiteral("ready")).first().value(QLatin1String("port")).toInt();
    return m_port > 0;
}

MeetingPointRun::~MeetingPointRun()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

void MeetingPointRun::read()
{
    m_pending += m_process.readAllStandardOutput();
    qsizetype newline;
    // Output arrives in arbitrary pieces. Only text up to a newline is parsed; half a line stays
    // in m_pending until the rest comes.
    while ((newline = m_pending.indexOf('\n')) >= 0) {
        const QByteArray line = m_pending.left(newline);
        m_pending.remove(0, newline + 1);
        const QJsonDocument document = QJsonDocument::fromJson(line);
        if (document.isObject())
            m_events.append(document.object());
    }
}

QList<QJsonObject> MeetingPointRun::events(const QString &ev)
{
    read();
    QList<QJsonObject> out;
    for (const QJsonObject &e : qAsConst(m_events))
        if (ev.isEmpty() || e.value(QLatin1String("ev")).toString() == ev)
            out.append(e);
    return out;
}

bool MeetingPointRun::waitFor(const QString &ev, int n, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    // The count is checked before the deadline and the process state, so events already received
    // satisfy the wait even if the script has since ended.
    while (count(ev) < n) {
        if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
            return false;
        QTest::qWait(10);
    }
    return true;
}

bool MeetingPointRun::order(const QJsonObject &message)
{
    m_process.write(QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n');
    // "done" events pile up, so the third order waits for three in all and cannot be satisfied by
    // the answer to the second.
    return waitFor(QStringLiteral("done"), ++m_orders);
}

int MeetingPointRun::door()
{
    // Compared with the count after the order, so that an older "door" event is not taken for this
    // order's answer.
    const int before = count(QStringLiteral("door"));
    if (!order(QJsonObject{{"do", "door"}}) || count(QStringLiteral("door")) <= before)
        return 0;
    return events(QStringLiteral("door")).last().value(QLatin1String("port")).toInt();
}

} // namespace velmora::test
