/*
 * Answers and stores small interface values through one store shared by the whole process.
 * setUiVar puts a value in the cache, where uiVar finds it at once, and in the pending table, then
 * restarts a 500 ms timer. When that fires, flush hands the pending values as one batch to a
 * single writer thread. flushNow does the same without the delay and waits for the writer, which
 * is how the last changes survive quitting.
 */
#include "uivars.h"

#include "common/settings.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QElapsedTimer>
#include <QtCore/QThreadPool>
#include <QtCore/QTimer>

namespace {

// GUI thread only, except the pool, which runs one writer at a time.
struct UiStore
{
    // Holds only values set in this run, under their full "ui/" keys; a value read from the
    // settings is not added.
    QHash<QString, QVariant> cache;
    QHash<QString, QVariant> pending;
    QTimer *timer = nullptr;
    QThreadPool *writer = nullptr;
    velmora::Settings *reading = nullptr;
};

UiStore &store()
{
    static UiStore *s = [] {
        auto *u = new UiStore; // lives until the process ends
        u->writer = new QThreadPool;
        // One thread keeps the batches in order. With two, an older batch could finish last and
        // put an old value back.
        u->writer->setMaxThreadCount(1);
        u->writer->setExpiryTimeout(-1);
        return u;
    }();
    return *s;
}

QString fullKey(const QString &key)
{
    return QStringLiteral("ui/") + key;
}

void flush()
{
    UiStore &s = store();
    if (s.pending.isEmpty())
        return;
    QHash<QString, QVariant> batch;
    // Empties the pending table and takes its content in one step, so changes made from now on
    // form the next batch and the writer works on a copy of its own.
    batch.swap(s.pending);
    s.writer->start([batch]() {
        velmora::Settings settings;
        for (auto it = batch.constBegin(); it != batch.constEnd(); ++it)
            settings.setValue(it.key(), it.value());
        settings.sync();
    });
}

class HoldTimer
{
public:
    explicit HoldTimer(const char *label) : m_label(label) { m_timer.start(); }
    ~HoldTimer()
    {
        if (m_timer.elapsed() >= 30)
            qInfo().noquote() << QStringLiteral("[ui] %1 held the window for %2 ms").arg(QLatin1String(m_label)).arg(m_timer.elapsed());
    }

private:
    const char *m_label;
    QElapsedTimer m_timer;
};

} // namespace

namespace velmora {

QVariant UiVars::uiVar(const QString &key, const QVariant &def) const
{
    UiStore &s = store();
    const QString full = fullKey(key);
    const auto it = s.cache.constFind(full);
    if (it != s.cache.constEnd())
        return it.value();
    if (!s.reading)
        s.reading = new velmora::Settings;
    return s.reading->value(full, def);
}

int UiVars::uiInt(const QString &key, int def) const
{
    return uiVar(key, def).toInt();
}

// Goes by the text, so 1, "1" and " TRUE " all give true. Anything else, such as 2 or "yes", falls
// back to def and is not taken as true.
bool UiVars::uiBool(const QString &key, bool def) const
{
    const QVariant v = uiVar(key);
    if (!v.isValid())
        return def;
    const QString text = v.toString().trimmed().toLower();
    if (text == QLatin1String("false") || text == QLatin1String("0"))
        return false;
    if (text == QLatin1String("true") || text == QLatin1String("1"))
        return true;
    return def;
}

void UiVars::setUiVar(const QString &key, const QVariant &value)
{
    HoldTimer hold("setUiVar");
    UiStore &s = store();
    const QString full = fullKey(key);
    s.cache.insert(full, value);
    s.pending.insert(full, value);
    if (!s.timer) {
        s.timer = new QTimer(this);
        s.timer->setSingleShot(true);
        s.timer->setInterval(500);
        connect(s.timer, &QTimer::timeout, this, []() { flush(); });
        // The timer goes with the owner that made it; a later owner makes its own.
        connect(s.timer, &QObject::destroyed, []() { store().timer = nullptr; });
        if (QCoreApplication *app = QCoreApplication::instance())
            connect(app, &QCoreApplication::aboutToQuit, this, &UiVars::flushNow);
    }
    // Each change postpones the write: changes at 0 and 300 ms are written together at 800 ms.
    s.timer->start();
}

void UiVars::setUiInt(const QString &key, int value)
{
    setUiVar(key, value);
}

void UiVars::setVersionsShelf(bool v)
{
    m_versionsShelf = v;
    setUiVar(QStringLiteral("versionsShelf"), v ? 1 : 0);
}

void UiVars::setShowComposers(bool v)
{
    m_showComposers = v;
    setUiVar(QStringLiteral("showComposers"), v ? 1 : 0);
}

void UiVars::uiMark(const QString &what)
{
    qInfo().noquote() << QStringLiteral("[ui] mark: %1").arg(what);
}

void UiVars::flushNow()
{
    // The batch must be queued before the wait, or the wait would miss it. A timer still running
    // does no harm, as its flush finds nothing pending.
    flush();
    store().writer->waitForDone(3000);
}

} // namespace velmora
