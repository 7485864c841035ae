// The stations of share guests: one per share and device, at most 12 at once, all sharing one
// cached library profile; their picks are passed on with the guest's identity.
#pragma once
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariant>

namespace velmora::radio {

class RadioStation;

class GuestRadios : public QObject
{
    Q_OBJECT

public:
    static constexpr int maxStations = 12;

    explicit GuestRadios(QObject *parent = nullptr);
    ~GuestRadios() override;

    // The pair's station, made (off) when it has none; null for an empty part or when all 12
    // places are taken.
    RadioStation *start(const QString &share, const QString &device);
    RadioStation *find(const QString &share, const QString &device) const;
    void stop(const QString &share, const QString &device);
    // Every station of the share.
    void stopGuest(const QString &share);
    int count() const { return int(m_stations.size()); }

signals:
    // A batch, or an empty list when the station ran dry.
    void picks(const QString &share, const QString &device, const QVariantList &list);

private:
    void dropProfileIfIdle();
    // Both on the object's own thread.
    QHash<QString, RadioStation *> m_stations; // guest station key -> its station (a child)
    QHash<QString, QString> m_shareOf;         // guest station key -> its share id
};

QString guestStationKey(const QString &share, const QString &device);

} // namespace velmora::radio
