/*
 * Keeps counts of failed downloads and placements in the settings and chooses the listener's
 * sentence from them. damagedText only reads the counts, so noteDamagedDownload has to run first
 * for the present failure to be included. Nothing here sets a count back to zero.
 */
#include "records/downloadreport.h"

#include "common/settings.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>

namespace velmora::mb {

void noteDamagedDownload()
{
    Settings s;
    s.setValue(QStringLiteral("mb/damagedDownloads"), s.value(QStringLiteral("mb/damagedDownloads"), 0).toInt() + 1);
    s.remove(QStringLiteral("mb/target"));
    s.sync();
}

QString damagedText()
{
    Settings s;
    // Damage on this computer is tested first, so it wins when both counts have reached 2; a fresh
    // network would not help a failing disk.
    if (s.value(QStringLiteral("mb/damagedHere"), 0).toInt() >= 2)
        return QCoreApplication::translate("MbDownload",
                                           "The album database was damaged on this computer twice. The computer's disk "
                                           "or memory may be failing. Try again to download it fresh.");
    if (s.value(QStringLiteral("mb/damagedDownloads"), 0).toInt() >= 2)
        return QCoreApplication::translate(
            "MbDownload", "The download keeps arriving damaged. Try again later, or from another network.");
    return QCoreApplication::translate("MbDownload", "What arrived is not what was published. The download was changed "
                                                     "on the way. It has been thrown away; try again.");
}

void notePlaceFailure()
{
    Settings s;
    const int count = s.value(QStringLiteral("mb/placeFails"), 0).toInt() + 1;
    s.setValue(QStringLiteral("mb/placeFails"), count);
    s.sync();
    qWarning().noquote() << QStringLiteral("[mb] putting the album database in place failed (%1 in a row)").arg(count);
}

} // namespace velmora::mb
