/*
 * Hands out stations by share and device and tears them down again. Both hashes use the same key
 * and are changed together; the second lets a whole share be ended without taking keys apart.
 * Signals of a station come back out as picks, and when the last station goes the cached profile
 * is released.
 */
#include "radio/guestradios.h"

#include "radio/profilecache.h"
#include "radio/radiostation.h"

#include <QtCore/QDebug>

namespace velmora::radio {

// The separator keeps pairs apart that would otherwise join to the same text, such as "ab" with
// "c" and "a" with "bc".
QString guestStationKey(const QString &share, const QString &device)
{
    return share + QChar(0x1f) + device;
}

GuestRadios::GuestRadios(QObject *parent)
    : QObject(parent)
{
}

GuestRadios::~GuestRadios()
{
    const QList<RadioStation *> stations = m_stations.values();
    m_stations.clear();
    m_shareOf.clear();
    qDeleteAll(stations);
    dropProfile();
}

RadioStation *GuestRadios::start(const QString &share, const QString &device)
{
    if (share.isEmpty() || device.isEmpty())
        return nullptr;
    const QString key = guestStationKey(share, device);
    if (RadioStation *s = m_stations.value(key))
        return s;
    // Checked after the lookup, so a pair that already has a station still gets it when the places
    // are full.
    if (m_stations.size() >= maxStations) {
        qWarning().noquote() << QStringLiteral("remote: guest radio refused — all 12 stations are in use");
        return nullptr;
    }
    auto *station = new RadioStation(this, true);
    m_stations.insert(key, station);
    m_shareOf.insert(key, share);
    connect(station, &RadioStation::picks, this, [this, share, device](const QVariantList &list) { emit picks(share, device, list); });
    connect(station, &RadioStation::dry, this, [this, share, device](const QString &) { emit picks(share, device, {}); });
    return station;
}

RadioStation *GuestRadios::find(const QString &share, const QString &device) const
{
    if (share.isEmpty() || device.isEmpty())
        return nullptr;
    return m_stations.value(guestStationKey(share, device));
}

void GuestRadios::stop(const QString &share, const QString &device)
{
    if (share.isEmpty() || device.isEmpty())
        return;
    const QString key = guestStationKey(share, device);
    RadioStation *station = m_stations.take(key);
    m_shareOf.remove(key);
    if (!station)
        return;
    // Cut off first, so nothing the station emits while stopping is passed on as picks.
    station->disconnect(this);
    station->stop();
    delete station;
    dropProfileIfIdle();
}

void GuestRadios::stopGuest(const QString &share)
{
    if (share.isEmpty())
        return;
    // Keys are gathered first because removing entries inside the loop would invalidate its
    // iterator.
    QStringList keys;
    for (auto it = m_shareOf.cbegin(); it != m_shareOf.cend(); ++it) {
        if (it.value() == share)
            keys.append(it.key());
    }
    for (const QString &key : std::as_const(keys)) {
        RadioStation *station = m_stations.take(key);
        m_shareOf.remove(key);
        if (station) {
            station->disconnect(this);
            station->stop();
            delete station;
        }
    }
    dropProfileIfIdle();
}

void GuestRadios::dropProfileIfIdle()
{
    if (m_stations.isEmpty())
        dropProfile();
}

} // namespace velmora::radio
