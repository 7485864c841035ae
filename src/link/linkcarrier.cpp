/*
 * Wraps the link library's handle so that its blocking observations and its callbacks from foreign
 * threads reach the program as queued signals on the application's thread. The handle is made in
 * the constructor; when that fails it stays null, and the calls that need it do nothing or answer
 * 0. Port reports go into a mutex-guarded book first and are then announced, while observations
 * run on detached threads. Handle and book are shared pointers because both must survive the
 * carrier for as long as an observation still runs.
 */
#include "link/linkcarrier.h"

#include "link/velmoralink.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QHash>
#include <QtCore/QMutex>
#include <QtCore/QPointer>

#include <thread>

namespace velmora {

// The source ports of live carrier streams. Written by the library's threads through the
// callback, read by anyone; it outlives the handle, whose deleter holds it until link_free returns.
class LinkCarrier::PortBook
{
public:
    explicit PortBook(LinkCarrier *owner) : m_owner(owner) {}

    // Keeps a count for a port, not a flag, so that a port opened again before its former close is
    // reported stays listed. Open, open, close leaves one stream and the entry; the second close
    // brings the count to 0 and removes it.
    static void report(void *ctx, uint16_t port, uint8_t open, const char *peer)
    {
        auto *book = static_cast<PortBook *>(ctx);
        {
            QMutexLocker lock(&book->m_mutex);
            Live &live = book->m_live[port];
            if (open) {
                ++live.streams;
                live.peer = QString::fromLatin1(peer);
            } else if (--live.streams <= 0) {
                book->m_live.remove(port);
            }
        }
        // The announcement is posted to the application object, not to the owner, since the owner
        // may be destroyed on its own thread meanwhile; the weak pointer is tested once the call
        // runs there.
        QPointer<LinkCarrier> owner = book->m_owner; // set once on the GUI thread, read-only here
        if (QCoreApplication *app = QCoreApplication::instance()) {
            QMetaObject::invokeMethod(app, [owner, port, open] {
                if (owner)
                    open ? emit owner->streamOpened(port) : emit owner->streamClosed(port);
            }, Qt::QueuedConnection);
        }
    }

    bool contains(quint16 port) const
    {
        QMutexLocker lock(&m_mutex);
        return m_live.contains(port);
    }

    QString peer(quint16 port) const
    {
        QMutexLocker lock(&m_mutex);
        // An unknown port yields a default entry, hence an empty text, without inserting anything.
        return m_live.value(port).peer;
    }

private:
    struct Live
    {
        int streams = 0;
        QString peer;
    };
    const QPointer<LinkCarrier> m_owner;
    mutable QMutex m_mutex;
    QHash<quint16, Live> m_live; // guarded by m_mutex
};

LinkCarrier::LinkCarrier(const QByteArray &certPem, const QByteArray &keyPem, quint16 localPort, QObject *parent)
    : CarrierFace(parent), m_book(std::make_shared<PortBook>(this))
{
    // constData() of a QByteArray is NUL-terminated.
    VelmoraLink *link = link_new_reporting(certPem.constData(), keyPem.constData(), localPort, &PortBook::report,
                                           m_book.get());
    if (link) {
        // The deleter's copy keeps the book alive until link_free has returned, so late reports
        // through the raw context pointer still find it.
        std::shared_ptr<PortBook> book = m_book;
        m_handle = std::shared_ptr<VelmoraLink>(link, [book](VelmoraLink *l) { link_free(l); });
    }
}

LinkCarrier::~LinkCarrier() = default;

quint16 LinkCarrier::port() const
{
    return m_handle ? link_port(m_handle.get()) : 0;
}

quint16 LinkCarrier::portV6() const
{
    return m_handle ? link_port_v6(m_handle.get()) : 0;
}

void LinkCarrier::observe(const QString &host, quint16 port)
{
    startObservation(false, host, port);
}

void LinkCarrier::observeV6(const QString &host, quint16 port)
{
    startObservation(true, host, port);
}

void LinkCarrier::startObservation(bool v6, const QString &host, quint16 port)
{
    if (!m_handle)
        return;
    std::atomic_bool &flag = v6 ? m_observingV6 : m_observingV4;
    // The exchange tests and claims the slot in one step; the queued answer below releases it.
    if (flag.exchange(true))
        return;
    // The thread blocks inside the library (about 3.5 s at most); the handle copy keeps the
    // library alive should the carrier go first.
    std::thread([guard = QPointer<LinkCarrier>(this), handle = m_handle, host = host.toUtf8(), port, v6] {
        char buffer[64] = {};
        const bool ok = v6 ? link_observe_v6(handle.get(), host.constData(), port, buffer, sizeof buffer)
                           : link_observe(handle.get(), host.constData(), port, buffer, sizeof buffer);
        // A failed observation answers too, with an empty text, or the flag would stay set.
        const QString text = ok ? QString::fromLatin1(buffer, int(qstrnlen(buffer, sizeof buffer))) : QString();
        if (QCoreApplication *app = QCoreApplication::instance()) {
            QMetaObject::invokeMethod(app, [guard, text, v6] {
                if (!guard)
                    return;
                // Cleared before the signal, so a receiver may start the next observation.
                (v6 ? guard->m_observingV6 : guard->m_observingV4).store(false);
                v6 ? emit guard->observedV6(text) : emit guard->observed(text);
            }, Qt::QueuedConnection);
        }
    }).detach();
}

void LinkCarrier::punch(const QString &address)
{
    if (!m_handle || address.isEmpty() || address.size() >= 64)
        return;
    link_punch(m_handle.get(), address.toLatin1().constData());
}

void LinkCarrier::beatStart(const QString &host, quint16 port, const QByteArray &serverKeys,
                            const QByteArray &deviceKey, quint64 beatId, int interval, int flag)
{
    // The library gets a number of keys, not a byte length, so the joined keys must be a whole
    // multiple of 32: 64 bytes give 2 keys, 40 bytes are refused.
    if (!m_handle || host.isEmpty() || deviceKey.size() != 32 || serverKeys.isEmpty() || serverKeys.size() % 32 != 0)
        return;
    link_beat_start(m_handle.get(), host.toUtf8().constData(), port,
                    reinterpret_cast<const uint8_t *>(serverKeys.constData()), size_t(serverKeys.size() / 32),
                    reinterpret_cast<const uint8_t *>(deviceKey.constData()), beatId, quint16(interval),
                    quint8(flag));
}

void LinkCarrier::beatNow()
{
    if (m_handle)
        link_beat_now(m_handle.get());
}

void LinkCarrier::beatStop()
{
    if (m_handle)
        link_beat_stop(m_handle.get());
}

int LinkCarrier::beatState() const
{
    return m_handle ? link_beat_state(m_handle.get()) & 0xff : 0;
}

bool LinkCarrier::isCarrierSource(quint16 sourcePort) const
{
    return m_book->contains(sourcePort);
}

QString LinkCarrier::carrierPeer(quint16 sourcePort) const
{
    return m_book->peer(sourcePort);
}

} // namespace velmora
