// Measuring how much the program stores: the dry run of data removal on a pool thread, stopped by
// a flag that the asker shares with it, answered on the GUI thread.
#pragma once
#include "desktop/dataremoval.h"

#include <QtCore/QObject>
#include <QtCore/QString>

#include <atomic>
#include <functional>
#include <memory>

namespace velmora {

// The notes a measurement shows: of what would be left, then of links of which only the link would
// go, the first six joined by line feeds (none after the last).
QString measureNotes(const RemovalReport &report);

// Starts the dry run over locations (the task owns its copy) on the global thread pool. Its stop
// test reads stop, so setting the flag ends the walk at its next entry. Once the walk is done, and
// only while receiver still exists and stop is still false (read again on the GUI thread), answer
// is called there with the byte total and measureNotes. A flag set at any time before that means
// no answer. The task sets no alternate signal stack.
void startDataMeasure(const DataLocations &locations, std::shared_ptr<std::atomic<bool>> stop, QObject *receiver,
                      std::function<void(double bytes, const QString &notes)> answer);

} // namespace velmora
