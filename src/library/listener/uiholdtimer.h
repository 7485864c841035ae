// A call on the GUI thread that held the window for 30 ms or more is worth a line in the log.
#pragma once
#include <QtCore/QDebug>
#include <QtCore/QElapsedTimer>
#include <QtCore/QLatin1String>

namespace velmora {

class UiHoldTimer
{
public:
    // The label must live for the whole program (a string literal).
    explicit UiHoldTimer(const char *label) : m_label(label) { m_timer.start(); }
    ~UiHoldTimer()
    {
        const qint64 ms = m_timer.elapsed();
        if (ms >= 30)
            qInfo().noquote() << QStringLiteral("[ui] %1 held the window for %2 ms").arg(QLatin1String(m_label)).arg(ms);
    }
    UiHoldTimer(const UiHoldTimer &) = delete;
    UiHoldTimer &operator=(const UiHoldTimer &) = delete;

private:
    const char *m_label;
    QElapsedTimer m_timer;
};

} // namespace velmora
