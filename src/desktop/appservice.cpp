/*
 * Decides whether the program is serving and makes the desktop follow with autostart, the sleep
 * inhibitor and notices. attach connects the remote server and the shares, whose change signals
 * lead to updateServing; after its first decision that method acts only when the answer changes.
 * Serving and first-run work share one sleep inhibitor, so each checks the other before letting it
 * go. A restart or a data removal starts a helper first and quits only when that worked, with
 * m_leaving keeping a second helper from being started.
 */
#include "appservice.h"

#include "common/buildswitches.h"
#include "desktop/datalocations.h"
#include "desktop/datameasure.h"
#include "desktop/servingremote.h"
#include "desktop/servingshares.h"
#include "desktop/sessionservices.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtGui/QGuiApplication>
#include <QtGui/QWindow>

#include <algorithm>

namespace {

// The file a restart and the autostart entry start: the AppImage the program runs from, when it
// runs from one, else the program's own file.
QString servedProgramPath()
{
    // An AppImage runs from a temporary mount that goes away with the process, so a later start
    // needs the path of the image itself.
    const QString image = qEnvironmentVariable("APPIMAGE");
    return image.isEmpty() ? QCoreApplication::applicationFilePath() : image;
}

bool someWindowShowing()
{
    // Without a GUI application there are no windows to ask about; the cast also gives null when
    // no application object exists.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return false;
    const QWindowList windows = QGuiApplication::topLevelWindows();
    return std::any_of(windows.cbegin(), windows.cend(), [](const QWindow *w) { return w->isVisible(); });
}

} // namespace

// The helper function is held in a member, and restart and removeDataAndQuit treat an empty one as
// a failed start.
AppService::AppService(bool startHidden, QObject *parent)
    : QObject(parent)
    , startHelper(&velmora::platform::startRestartHelper)
    , m_startHidden(startHidden)
{
    // A measurement still walking when the loop ends would hold the tear-down, which waits for
    // the pool.
    if (auto *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &AppService::cancelMeasure);
}

AppService::~AppService() = default;

bool AppService::autostarts() const
{
    return velmora::platform::autostartEnabled();
}

// closeHides and autostarts matter only while serving, lending only while not. Serving with
// closeHides but no autostart reads "keeps Velmora running in the background" and ends with the
// advice to open it after restarting the computer.
QString AppService::statusText(bool serving, bool lending, bool closeHides, bool autostarts)
{
    if (serving) {
        return QStringLiteral("Serving. Closing the window %1 so your devices can reach it%2. It's reachable while the "
                              "computer is awake. Quit fully below.")
            .arg(closeHides ? QStringLiteral("keeps Velmora running in the background")
                            : QStringLiteral("minimizes Velmora instead of quitting"),
                 autostarts ? QStringLiteral(", and it starts when you log in")
                            : QStringLiteral(". It doesn't start by itself when you log in, so open it after "
                                             "restarting the computer"));
    }
    if (lending) {
        return QStringLiteral("Not serving. With no paired devices or shares, closing the window quits Velmora, and it "
                              "doesn't start at login. The computer follows its own power settings.");
    }
    return QStringLiteral("Not serving. With no paired devices, closing the window quits Velmora, and it doesn't start "
                          "at login. The computer follows its own power settings.");
}

QString AppService::servingBody(bool awakeHeld, bool lending, bool closeHides)
{
    const QString shares = lending ? QStringLiteral(" and cancel your shares") : QString();
    const QString awake = awakeHeld
        ? QStringLiteral("Your computer stays awake while it is on, so your devices can reach it. This may use more "
                         "power. To let it sleep, remove your remote devices%1. ")
              .arg(shares)
        : QStringLiteral("Your devices can reach Velmora while the computer is awake. If it sleeps, they will not find "
                         "it%1. ")
              .arg(shares);
    return awake
        + (closeHides ? QStringLiteral("Velmora starts by itself when you sign in, and closing its window hides it.")
                      : QStringLiteral("Velmora starts by itself when you sign in, and closing its window minimizes "
                                       "it."));
}

QString AppService::closingBody(bool lending)
{
    return QStringLiteral("There are no remote devices%1 any more. Your computer follows its own power settings and "
                          "may sleep. Velmora no longer starts when you sign in, and closing its window quits it, like "
                          "any program.")
        .arg(lending ? QStringLiteral(" or shares") : QString());
}

QString AppService::statusLine() const
{
    // Passes the build's sharing switch, not whether a share exists at the moment.
    return statusText(m_serving, velmora::sharingEnabled, closeHides(), autostarts());
}

// Either pointer may be null and then counts as absent; without a remote the answer is not
// serving, whatever the shares say.
void AppService::attach(velmora::ServingRemote *remote, velmora::ServingShares *shares)
{
    m_remote = remote;
    m_shares = shares;
    if (remote) {
        connect(remote, &velmora::ServingRemote::enabledChanged, this, &AppService::updateServing);
        connect(remote, &velmora::ServingRemote::pairedChanged, this, &AppService::updateServing);
    }
    if (shares)
        connect(shares, &velmora::ServingShares::changed, this, &AppService::updateServing);
    // Needed even when both are null, because the first decision also settles autostart and the
    // sleep inhibitor.
    updateServing();
}

void AppService::updateServing()
{
    // The paired count only of a switched-on server, the shares only when no device is paired.
    bool serve = false;
    if (m_remote && m_remote->enabled()) {
        // One paired device is enough. With none, a share is enough in a build with sharing, but
        // nothing serves while the server is switched off.
        serve = m_remote->pairedCount() >= 1
            || (velmora::sharingEnabled && m_shares && m_shares->hasShares());
    }

    // The first answer has to be applied even if it equals m_serving, so a flag of its own marks
    // it.
    if (!m_decided) {
        // The first decision is quiet; a start while not serving removes an old autostart entry.
        m_serving = serve;
        m_decided = true;
        applyAutostart(serve);
        setKeepAwake(serve || m_firstRunAwake);
        emit servingChanged();
        return;
    }
    // A second device, taking the count from 1 to 2, leaves the answer as it was and shows no
    // second notice.
    if (serve == m_serving)
        return;

    // Set before the signal, as is autostart, so that a slot reading statusLine gets the new text.
    m_serving = serve;
    if (serve) {
        applyAutostart(true);
        // Has to come before the notice, whose text depends on the m_awakeHeld set here.
        setKeepAwake(true);
        emit servingChanged();
        notify(QStringLiteral("Velmora stays available"),
               servingBody(m_awakeHeld, velmora::sharingEnabled, closeHides()));
    } else {
        applyAutostart(false);
        // First-run work still under way keeps the inhibitor on after serving ends.
        setKeepAwake(m_firstRunAwake);
        emit servingChanged();
        notify(QStringLiteral("Velmora now closes normally"), closingBody(velmora::sharingEnabled));
    }
}

void AppService::notify(const QString &title, const QString &body)
{
    velmora::platform::notify(title, body);
}

void AppService::setKeepAwake(bool on)
{
    // Keeps what the platform granted, not what was asked for, so the serving notice promises an
    // awake computer only when the inhibitor is held.
    m_awakeHeld = velmora::platform::setSleepInhibitor(on);
    if (on && !m_awakeHeld)
        qInfo().noquote() << QStringLiteral("[awake] logind did not keep the computer awake (none here, or it "
                                            "refused): the computer follows its own power settings");
}

void AppService::applyAutostart(bool on)
{
    // The path is worked out at each call, so the first decision of every run passes on where the
    // program is now.
    velmora::platform::setAutostart(on, servedProgramPath());
}

void AppService::setFirstRunAwake(bool on)
{
    if (on == m_firstRunAwake)
        return;
    m_firstRunAwake = on;
    qInfo().noquote() << (on ? QStringLiteral("[awake] first-run work: the computer stays awake until it is done")
                             : QStringLiteral("[awake] first-run work done: the computer follows its own power "
                                              "settings again"));
    // When the work ends while serving, the inhibitor stays on.
    setKeepAwake(on || m_serving);
}

void AppService::quit()
{
    qInfo().noquote() << QStringLiteral("[quit] ζητήθηκε έξοδος από το κουμπί");
    emit quitting();
    cancelMeasure();
    // exit only tells the event loop to stop and then returns, so restart and removeDataAndQuit
    // still get to return true.
    QCoreApplication::exit(0);
}

bool AppService::restart(const QString &reason)
{
    // A leave already under way, by restart or by data removal, counts as success and starts no
    // second helper.
    if (m_leaving)
        return true;
    // A login-started instance whose window the listener opened comes back with its window.
    QStringList arguments = restartArguments;
    if (someWindowShowing())
        arguments.removeAll(QStringLiteral("--hidden"));
    // The helper gets this process's id and starts before the quit; if that fails, the program
    // stays open instead of closing with nothing to bring it back.
    if (!startHelper || !startHelper(QCoreApplication::applicationPid(), servedProgramPath(), arguments)) {
        qWarning().noquote() << QStringLiteral("[quit] could not start the restart helper — staying open");
        return false;
    }
    qInfo().noquote() << (reason.isEmpty() ? QStringLiteral("[quit] restarting Velmora")
                                           : QStringLiteral("[quit] restarting Velmora ") + reason);
    // Set only once the helper has started, so a failed attempt can be repeated.
    m_leaving = true;
    quit();
    return true;
}

void AppService::minimize(QObject *window)
{
    // The cast passes over null and objects that are not windows. Adding the flag to the present
    // states keeps a maximized window marked as maximized.
    if (auto *w = qobject_cast<QWindow *>(window))
        w->setWindowStates(w->windowStates() | Qt::WindowMinimized);
}

void AppService::measureData(bool keepPlaylists)
{
    const velmora::DataLocations locations = velmora::collectDataLocations(keepPlaylists);
    cancelMeasure();
    // Each measurement gets a flag of its own. Setting the old one back to false could let the
    // cancelled walk carry on.
    m_measureCancel = std::make_shared<std::atomic<bool>>(false);
    velmora::startDataMeasure(locations, m_measureCancel, this,
                              [this](double bytes, const QString &notes) { emit dataMeasured(bytes, notes); });
}

void AppService::cancelMeasure()
{
    // Only raises the flag and does not wait for the walk to stop; raising it twice changes
    // nothing.
    if (m_measureCancel)
        m_measureCancel->store(true);
}

bool AppService::removeDataAndQuit(bool keepPlaylists)
{
    if (m_leaving)
        return true;
    // Nothing is deleted here: the helper gets the request as arguments, and restartArguments play
    // no part. With keepPlaylists the list has three entries, otherwise two.
    QStringList arguments{QStringLiteral("--remove-data"), QStringLiteral("--show-result")};
    if (keepPlaylists)
        arguments << QStringLiteral("--keep-playlists");
    if (!startHelper || !startHelper(QCoreApplication::applicationPid(), servedProgramPath(), arguments)) {
        qWarning().noquote() << QStringLiteral("[remove] could not start the helper — staying open");
        return false;
    }
    qInfo().noquote() << QStringLiteral("[remove] Velmora closes; its data is removed after it has gone");
    m_leaving = true;
    quit();
    return true;
}
