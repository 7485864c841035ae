// The slow side of a station, on a thread of its own: its library connection, its album-database
// reader, its pulse file connection and the station's planning state.
#pragma once
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtSql/QSqlDatabase>

#include <memory>

namespace velmora::mb {
class Matcher;
}

namespace velmora::radio {

class PulseFile;
struct RadioPick;
struct StationState;

class StationWorker : public QObject
{
    Q_OBJECT

public:
    explicit StationWorker(bool guest = false);
    ~StationWorker() override;

    // The list of maps the window queues.
    static QVariantList toVariantList(const QList<RadioPick> &batch);

signals:
    void ready(int gen, const QVariantList &list);
    void dry(int gen, const QString &why);

public slots:
    void begin(int gen, const QString &dir, const QString &trackTitle, int trackIndex, int minutes);
    void next(int gen, int count);
    void skip(const QString &dir);
    void listened(int seconds);
    void wander(bool on);
    void transitions(const QString &mode);
    void end();

private:
    void closeLibrary();
    void deliver(int gen, const QList<RadioPick> &batch, const QString &note, const QString &why);
    // Why a batch came out empty, in the listener's words.
    QString emptyWhy() const;

    // Everything below is touched only on the worker's thread.
    const QString m_connectionName;
    QSqlDatabase m_db;
    std::unique_ptr<mb::Matcher> m_matcher;
    std::unique_ptr<PulseFile> m_pulses; // made on the worker's thread at the first begin
    std::unique_ptr<StationState> m_state;
    int m_wanderSpan = 0;
    int m_step = 0;
    int m_plateau = 0;
    const bool m_guest;
};

} // namespace velmora::radio
