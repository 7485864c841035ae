/*
 * Applies the remote's command-line switches and routes its problem reports to ProblemReport.
 */
#include "remotestart.h"

#include "app/startup/commandline.h"
#include "desktop/problemreport.h"
#include "remote/server/remoteserver.h"

#include <QtCore/QDebug>

namespace velmora {

void applyRemoteSwitches(RemoteServer &remote, const QStringList &line)
{
    // Looked at first, so "--no-remote" wins when "--remote" is given too.
    if (hasSwitch(line, QStringLiteral("--no-remote"))) {
        remote.setEnabled(false);
        qInfo().noquote() << "Velmora Remote: DISABLED (persisted).";
        return;
    }
#if VELMORA_DEVELOPER_SWITCHES
    if (!hasSwitch(line, QStringLiteral("--remote")))
        return;
    QString pairingFile;
    // Set before beginPairing, so the file is known when the window opens.
    if (switchValue(line, QStringLiteral("--pairing-file"), &pairingFile))
        remote.setPairingFile(pairingFile);
    remote.setEnabled(true);
    remote.beginPairing();
    qInfo().noquote() << "Velmora Remote: ENABLED (persisted; turn off with --no-remote)." << "port=" + QString::number(remote.port());
#endif
}

void wireRemoteReports(RemoteServer &remote, ProblemReport &report)
{
    // The lambda keeps a reference, so report must outlive every call the remote makes through it.
    // The email is left empty.
    remote.sendProblemReport = [&report](const QString &what, const QString &ref) {
        report.send(what, QString(), ref);
    };
}

} // namespace velmora
