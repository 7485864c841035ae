// --covertest: how many albums without a sleeve carry one inside their music files.
#include "app/startup/selftest.h"
#include "art/embeddedpass.h"

#include <QtCore/QDebug>

namespace velmora::selftest {

// Has probeEmbeddedArt look into the music files of albums without a cover and prints its counts
// and the samples it left. All the figures come from the one map the probe returns; an "error"
// entry in it ends the mode with cannotRun before any count is read.
int runCoverTest(const Context &context)
{
    bool isNumber = false;
    const int given = context.args.isEmpty() ? 0 : context.args.constFirst().toInt(&isNumber);
    // The parse decides, not the value: a typed 0 is kept as 0, while no argument or "abc" gives
    // 3000.
    const int cap = isNumber ? given : 3000;
    const QString folder = QStringLiteral("/tmp/velmora-covertest");
    const QVariantMap r = probeEmbeddedArt(cap, 12, folder);
    if (r.contains(QStringLiteral("error"))) {
        qWarning().noquote() << "covertest:" << r.value(QStringLiteral("error")).toString();
        return cannotRun;
    }
    const qint64 blank = r.value(QStringLiteral("blank")).toLongLong();
    const int probed = r.value(QStringLiteral("probed")).toInt();
    const int wouldFill = r.value(QStringLiteral("wouldFill")).toInt();
    qInfo().noquote() << QStringLiteral("albums=%1  with cover=%2  blank=%3")
                             .arg(r.value(QStringLiteral("albums")).toLongLong())
                             .arg(r.value(QStringLiteral("withCover")).toLongLong())
                             .arg(blank);
    // With 12 of 48 filled this prints 25.0%; nothing probed prints 0.0 instead of dividing by
    // zero.
    qInfo().noquote() << QStringLiteral("probed %1 blank albums → %2 carry the sleeve inside the music file (%3%)")
                             .arg(probed)
                             .arg(wouldFill)
                             .arg(probed > 0 ? wouldFill * 100.0 / probed : 0.0, 0, 'f', 1);
    // With 5000 blank and 3000 probed, 2000 are reported as left out.
    if (r.value(QStringLiteral("capped")).toBool())
        qInfo().noquote() << QStringLiteral("(stopped at the %1-album cap — %2 blank albums were not probed)").arg(cap).arg(blank - probed);
    const QStringList samples = r.value(QStringLiteral("samples")).toStringList();
    qInfo().noquote() << QStringLiteral("%1 samples written to %2 — LOOK at them:").arg(samples.size()).arg(folder);
    for (const QString &sample : samples)
        qInfo().noquote() << "  " << sample;
    return passed;
}

} // namespace velmora::selftest
