// Measured pulses kept in "radio-pulse.db" beside the library under anchored track keys, each
// guarded by the size of the file that holds the track, so a track is decoded at most once.
#pragma once
#include "radio/stationstate.h"

#include <QtCore/QJsonObject>
#include <QtCore/QString>
#include <QtSql/QSqlDatabase>

namespace velmora::radio {

// One station worker's connection to the pulse file, for the worker's whole life: named uniquely
// in the process (never after a thread's address, which a later thread may reuse) and removed
// from the connection registry when the worker ends.
class PulseFile
{
public:
    // path empty: "radio-pulse.db" in the library database's folder.
    explicit PulseFile(const QString &path = QString());
    ~PulseFile();
    PulseFile(const PulseFile &) = delete;
    PulseFile &operator=(const PulseFile &) = delete;

    // The connection, opened with its pragmas and table on first use; invalid handles stay
    // closed when the file will not open.
    QSqlDatabase connection();
    QString connectionName() const { return m_name; }

private:
    void open();
    QString m_path;
    QString m_name;
    bool m_tried = false;
};

// Makes state.pulseDb the worker's pulse connection; nothing when it already holds a handle.
void openPulseCache(StationState &state, PulseFile &file);
// The cache key of a track, with anchored paths; empty when the track cannot be keyed.
QString pulseKeyOf(const QJsonObject &track);
// The track's pulse: remembered, cached with the same file size, or measured when mayMeasure
// (which spends one of state.measuresLeft); -1 for none.
double pulseOf(StationState &state, const QJsonObject &track, bool mayMeasure);
// Runs one statement; a refusal is logged as "[db] label failed: why".
void applyPulsePragma(QSqlDatabase &db, const QString &sql, const char *label);

} // namespace velmora::radio
