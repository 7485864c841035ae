/*
 * A request to start is taken and dropped, with no signal in reply; building the object writes the
 * log line.
 */
#include "windowseams.h"

#include <QtCore/QDebug>

namespace velmora {

StationStandIn::StationStandIn(QObject *parent) : QObject(parent)
{
    qInfo().noquote() << QStringLiteral("[radio] stand-in: this build has no radio; the window offers none");
}

void StationStandIn::start(const QString &dir, const QString &trackTitle, int trackIndex, int minutes)
{
    Q_UNUSED(dir)
    Q_UNUSED(trackTitle)
    Q_UNUSED(trackIndex)
    Q_UNUSED(minutes)
}

} // namespace velmora
