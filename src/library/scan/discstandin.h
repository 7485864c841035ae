// Stand-in until Velmora reads disc images and Blu-ray folders: the look passes over them. They
// make no record and hold nothing around them back; a record the library already holds for one
// of them stays as it was. The disc readers replace this seam.
#pragma once
#include <QtCore/QHash>
#include <QtCore/QStringList>

namespace velmora::scan {

// The discs the look passed over whose records the library holds: exactly those paths, to keep.
// Logs what was passed over, once per look.
QStringList discsPassedOver(const QStringList &discs, const QHash<QString, qint64> &stored);

} // namespace velmora::scan
