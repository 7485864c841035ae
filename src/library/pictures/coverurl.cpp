/*
 * Turns a stored sleeve reference into text the interface can load, choosing by its prefix and
 * looking on the disk only while the covers folder is being moved.
 */
#include "coverurl.h"

#include "common/loc.h"
#include "coverpaths.h"

#include <QtCore/QFileInfo>
#include <QtCore/QUrl>

namespace velmora {

QString coverRefToUrl(const QString &ref)
{
    if (ref.startsWith(QLatin1String("cache:"))) {
        const QString rel = ref.mid(6);
        QString path = coversFolder() + QLatin1Char('/') + rel;
        const QString oldFolder = coversMovingFrom();
        // When neither folder has the file, the URL still names the new one.
        if (!oldFolder.isEmpty() && !QFileInfo::exists(path)) {
            const QString old = oldFolder + QLatin1Char('/') + rel;
            if (QFileInfo::exists(old))
                path = old;
        }
        return QUrl::fromLocalFile(path).toString();
    }
    if (ref.startsWith(QLatin1Char('@'))) {
        const QString full = loc::fullIfSameAnchor(ref);
        return full.isEmpty() ? QString() : QUrl::fromLocalFile(full).toString();
    }
    return ref;
}

} // namespace velmora
