// A stand-in for a part the window drives: a station that offers no radio (for windows and tests
// without one). It holds still, says once in the log that its part is missing, and never touches
// the listener's records. The window reads the same members the real station offers.
#pragma once
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariant>

namespace velmora {

// "station": the radio. Its "standIn" tells the window that there is no radio to offer.
class StationStandIn : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool on READ on NOTIFY onChanged)
    Q_PROPERTY(bool standIn READ standIn CONSTANT)
    Q_PROPERTY(QString seedTitle READ seedTitle NOTIFY onChanged)

public:
    explicit StationStandIn(QObject *parent = nullptr);
    bool on() const { return false; }
    bool standIn() const { return true; }
    QString seedTitle() const { return QString(); }
    Q_INVOKABLE void start(const QString &dir, const QString &trackTitle = QString(), int trackIndex = -1, int minutes = 8);
    Q_INVOKABLE void more(int count = 4) { Q_UNUSED(count) }
    Q_INVOKABLE void skipped(const QString &dir) { Q_UNUSED(dir) }
    Q_INVOKABLE void heard(int seconds) { Q_UNUSED(seconds) }
    Q_INVOKABLE void stop() {}
    Q_INVOKABLE void replan() {}
    Q_INVOKABLE void setWander(bool on) { Q_UNUSED(on) }
    Q_INVOKABLE void setTransitions(const QString &mode) { Q_UNUSED(mode) }

signals:
    void onChanged();
    void picks(const QVariantList &list);
    void dry(const QString &why);
};

} // namespace velmora
