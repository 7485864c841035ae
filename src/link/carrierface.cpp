/*
 * Holds the interface's destructor and a heartbeat start doing nothing.
 */
#include "carrierface.h"

namespace velmora {

CarrierFace::~CarrierFace() = default;

void CarrierFace::beatStart(const QString &, quint16, const QByteArray &, const QByteArray &, quint64, int, int) {}

} // namespace velmora
