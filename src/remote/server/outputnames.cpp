#include "remote/server/outputnames.h"

#include <QtCore/QHash>

namespace velmora {

QString outputNameOf(const QString &label, const QString &deviceName)
{
    if (!label.isEmpty())
        return label;
    if (!deviceName.isEmpty())
        return deviceName;
    return QStringLiteral("Remote");
}

QStringList uniqueOutputNames(const QList<OutputNameSource> &outputs)
{
    QStringList names;
    QHash<QString, int> seen; // case-folded name -> how many so far
    for (const OutputNameSource &o : outputs) {
        const int n = ++seen[o.name.toCaseFolded()];
        if (n < 2)
            names.append(o.name);
        else if (!o.deviceName.isEmpty() && !o.name.contains(o.deviceName, Qt::CaseInsensitive))
            names.append(QStringLiteral("%1 (%2)").arg(o.name, o.deviceName));
        else
            // Both in one arg: a "%1" in a phone's name must not take the number.
            names.append(QStringLiteral("%1 (%2)").arg(o.name, QString::number(n)));
    }
    return names;
}

} // namespace velmora
