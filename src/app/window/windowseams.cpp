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

RemoteStandIn::RemoteStandIn(QObject *parent) : QObject(parent)
{
    qInfo().noquote() << QStringLiteral("[remote] stand-in: this build has no phone remote; no device can hold the "
                                        "output or follow what plays");
}

void RemoteStandIn::setNowPlaying(const QVariantMap &report)
{
    Q_UNUSED(report)
}

} // namespace velmora
