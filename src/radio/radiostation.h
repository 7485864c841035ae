// The radio station its callers see: lives on the thread that made it, plans on a worker thread of
// its own, and drops answers overtaken by a later start, stop or replan.
#pragma once
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QThread>
#include <QtCore/QVariant>

namespace velmora::radio {

class StationWorker;

class RadioStation : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool on READ isOn NOTIFY onChanged)
    Q_PROPERTY(QString seedTitle READ seedTitle NOTIFY onChanged)

public:
    explicit RadioStation(QObject *parent = nullptr, bool guest = false);
    ~RadioStation() override;

    bool isOn() const { return m_on; }
    QString seedTitle() const { return m_seedTitle; }

    Q_INVOKABLE void start(const QString &dir, const QString &trackTitle, int trackIndex = -1, int minutes = 8);
    Q_INVOKABLE void more(int count = 4);
    Q_INVOKABLE void skipped(const QString &dir);
    Q_INVOKABLE void heard(int seconds);
    Q_INVOKABLE void stop();
    Q_INVOKABLE void setWander(bool on);
    Q_INVOKABLE void setTransitions(const QString &mode);
    Q_INVOKABLE void replan();

signals:
    void onChanged();
    void picks(const QVariantList &list);
    void dry(const QString &why);

private slots:
    void onReady(int gen, const QVariantList &list);
    void onDry(int gen, const QString &why);

private:
    // All members are touched on the station's own thread only.
    QThread m_thread;
    StationWorker *m_worker = nullptr; // lives on m_thread, deleted there when it finishes
    bool m_on = false;
    QString m_seedTitle;
    bool m_pending = false;
    int m_gen = 0;
};

} // namespace velmora::radio
