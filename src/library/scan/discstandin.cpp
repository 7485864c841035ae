#include "library/scan/discstandin.h"

#include <QtCore/QDebug>

namespace velmora::scan {

QStringList discsPassedOver(const QStringList &discs, const QHash<QString, qint64> &stored)
{
    if (discs.isEmpty())
        return {};
    qInfo().noquote() << QStringLiteral("[scan] %1 disc image(s) or Blu-ray folder(s) passed over — Velmora does not read "
                                        "discs yet (the first: %2)")
                             .arg(discs.size())
                             .arg(discs.first());
    QStringList kept;
    for (const QString &disc : discs) {
        if (stored.contains(disc) && !kept.contains(disc)) {
            kept << disc;
            qInfo().noquote() << QStringLiteral("[scan] %1: a disc Velmora does not read yet — its record stays as it was")
                                     .arg(disc);
        }
    }
    return kept;
}

} // namespace velmora::scan
