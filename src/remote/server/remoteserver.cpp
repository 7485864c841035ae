/*
 * Runs the remote's life cycle on top of the listener, the sessions and the worker threads. The
 * constructor loads settings and identities, starts the workers and listens if the remote was left
 * enabled; start() and stop() then open and shut the port, while the workers live until the
 * destructor. Requests reach a worker chosen by session id, and answers come back as signals to
 * this object's thread. Sessions sit in m_connections by socket and in m_sockets by id, and pushes
 * go only to signed-in phones that are not guests. The pairing window, the pairing file and the
 * listener are kept in step through writePairingFile().
 */
#include "remoteserver.h"

#include "remoteserver_connection.h"

#include "common/buildswitches.h"
#include "common/settings.h"
#include "audio/audioengine.h"
#include "audio/spectrum.h"
#include "library/library.h"
#include "remote/identity.h"
#include "remote/mdnsadvert.h"
#include "remote/pairinglinks.h"
#include "remote/queries/remoteworker.h"
#include "remote/server/firewallhelp.h"
#include "remote/server/sharedesk.h"
#include "remote/server/shareconnections.h"

#include <QtCore/QDebug>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QThread>
#include <QtNetwork/QTcpServer>
#include <QtSql/QSqlDatabase>
#include <QtWebSockets/QWebSocket>
#include <QtWebSockets/QWebSocketServer>

namespace velmora {

namespace {

QString folderOrSettings(const QString &folder)
{
    return folder.isEmpty() ? settingsDir() : folder;
}

// Trimmed before the cut, so leading blanks do not use up the 60 characters. The constructor and
// setOwnerName() share it, which lets the setter compare like with like.
QString trimmedOwnerName(const QString &name)
{
    return name.trimmed().left(60);
}

} // namespace

// Members are initialised in the order the class declares them, so m_folder must stay declared
// ahead of m_device, m_listenerTls and m_linkTls, which read it.
RemoteServer::RemoteServer(Library *library, AudioEngine *engine, QObject *parent, const QString &settingsFolder)
    : QObject(parent),
      m_library(library),
      m_engine(engine),
      m_folder(folderOrSettings(settingsFolder)),
      m_mdns(newMdnsAdvert()),
      m_device(loadDeviceIdentity(m_folder)),
      m_listenerTls(m_folder, QStringLiteral("remote-tls-cert.pem"), QStringLiteral("remote-tls-key.pem")),
      m_linkTls(m_folder, QStringLiteral("remote-link-cert.pem"), QStringLiteral("remote-link-key.pem")),
      m_lending(velmora::sharingEnabled),
      m_ufwConf(QStringLiteral("/etc/ufw/ufw.conf")),
      m_pkexec(QStringLiteral("pkexec"))
{
    m_clock.start();
    Settings settings;
    m_enabled = settings.value(QStringLiteral("remote/enabled"), false).toBool();
    m_port = settings.value(QStringLiteral("remote/port"), 2722).toInt();
    m_sharedMusic = settings.value(QStringLiteral("remote/sharedMusic"), true).toBool();
    m_ownerName = trimmedOwnerName(settings.value(QStringLiteral("remote/ownerName")).toString());
    // Not fatal: the server still runs, but pairPayload() and identityFingerprint() stay empty and
    // the welcome does not list "keys".
    if (!m_device.isUsable())
        qWarning().noquote() << "RemoteServer: no device identity:" << m_device.unavailableReason
                             << "— phones can neither pair nor log in";

    // Covers every way a window opens or closes, the timeout included, so no caller has to rewrite
    // the file itself. The file comes first, so it is up to date when pinChanged is heard.
    connect(&m_pairing, &PairingWindow::changed, this, [this] {
        writePairingFile();
        emit pinChanged();
    });
    m_handshakeMs = remotelimits::handshakeMs;
    m_loginStepMs = remotelimits::loginStepMs;
    m_retry.setSingleShot(true);
    m_retry.setInterval(3000);
    connect(&m_retry, &QTimer::timeout, this, &RemoteServer::tryListen);
    connectNowPlaying();

    refreshDeviceName();
    setUpViz();
    makeWorkers();
    // Last, so the workers and the signal connections exist before the first phone can arrive.
    if (m_enabled)
        start();
}

RemoteServer::~RemoteServer()
{
    stop();
    // The sessions go before the members their signals would reach.
    const auto sockets = m_connections.keys();
    for (QWebSocket *socket : sockets) {
        // Deleting a socket can still emit signals; cut off first, they do not reach a server that
        // is half taken down.
        disconnect(socket, nullptr, this, nullptr);
        delete socket;
    }
    m_connections.clear();
    // The share store's writes given so far still run (a guest's removal among them).
    m_shareDesk.reset();
    freeMdnsAdvert(m_mdns);
    m_mdns = nullptr;
    // The query worker's thread first; each finishes what runs there, then deletes its worker.
    QList<QThread *> threads = m_queryThreads;
    threads.append(m_imageThread);
    for (QThread *thread : threads) {
        if (!thread)
            continue;
        // quit() lets the running call finish and wait() blocks until the thread has ended. The
        // threads are children of this object, and destroying a QThread that still runs would
        // abort the program.
        thread->quit();
        thread->wait();
    }
    // The file may hold a PIN, so it does not outlast the server.
    if (!m_pairingFile.isEmpty())
        QFile::remove(m_pairingFile);
}

void RemoteServer::makeWorkers()
{
    // A QSqlDatabase connection may be used only in the thread that made it, so just the file's
    // path is read here, without opening the database. Each worker gets the path and a name of its
    // own.
    const QString path = QSqlDatabase::database(QStringLiteral("velmora"), false).databaseName();
    auto make = [this, &path](const QString &name, bool image, QThread **thread, RemoteWorker **worker) {
        *thread = new QThread(this);
        *worker = new RemoteWorker(m_library, path, name);
        (*worker)->moveToThread(*thread);
        connect(*thread, &QThread::finished, *worker, &QObject::deleteLater);
        // With this server as the context object, the lambda runs in the server's thread and not
        // in the worker's, so it may touch the sessions. The image flag tells the delivery which
        // kind of worker answered.
        connect(*worker, &RemoteWorker::reply, this,
                [this, image](quint64 sid, const QJsonObject &m) { deliverReply(sid, m, image); });
        connect(*worker, &RemoteWorker::binary, this,
                [this, image](quint64 sid, const QJsonObject &h, const QByteArray &b) { deliverBinary(sid, h, b, image); });
        (*thread)->start();
    };
    // Several phones browsing at once each get a worker of their own, up to four.
    const int workers = qBound(2, QThread::idealThreadCount(), 4);
    // A single core still gives 2 workers, three give 3 and sixteen give 4.
    for (int i = 0; i < workers; ++i) {
        QThread *thread = nullptr;
        RemoteWorker *worker = nullptr;
        // The first name carries no number and the next ones count from 2: "velmora_remote",
        // "velmora_remote_2" and so on.
        make(i == 0 ? QStringLiteral("velmora_remote") : QStringLiteral("velmora_remote_%1").arg(i + 1), false, &thread,
             &worker);
        m_queryThreads.append(thread);
        m_queryWorkers.append(worker);
    }
    make(QStringLiteral("velmora_remote_img"), true, &m_imageThread, &m_imageWorker);
}

// One session stays with one worker for its whole life, as the list does not change after
// construction: with 4 workers, sid 7 goes to index 3. Null only when there are no workers.
RemoteWorker *RemoteServer::queryWorkerFor(quint64 sid) const
{
    return m_queryWorkers.isEmpty() ? nullptr : m_queryWorkers.at(int(sid % quint64(m_queryWorkers.size())));
}

void RemoteServer::setEnabled(bool on)
{
    if (on == m_enabled)
        return;
    m_enabled = on;
    Settings().setValue(QStringLiteral("remote/enabled"), on);
    if (on) {
        start();
    } else {
        stop();
        // A pairing window never outlives the port: a later switch-on would admit a device to it.
        endPairing();
    }
    emit enabledChanged();
}

// m_tls alone is not enough: the object may exist without its port being open.
bool RemoteServer::listening() const
{
    return m_tls && m_tls->isListening();
}

void RemoteServer::start()
{
    // The share store's threads open the library this server answers from.
    const QString db = QSqlDatabase::database(QStringLiteral("velmora"), false).databaseName();
    if (!db.isEmpty())
        setShareDbPath(db);
    tryListen();
}

void RemoteServer::stop()
{
    // First, so that a pending retry cannot open the port again after the switch-off.
    m_retry.stop();
    withdrawAvahi(m_mdns);
    closeAll(QWebSocketProtocol::CloseCodeNormal, QStringLiteral("the remote was switched off"));
    // keys() is a copy, and it has to be: abort() can emit disconnected at once, and a handler may
    // then take the socket out of the map. m_refusing is copied below for the same reason.
    for (QObject *socket : m_preLogin.keys())
        if (auto *tcp = qobject_cast<QAbstractSocket *>(socket))
            tcp->abort();
    m_preLogin.clear();
    const QSet<QObject *> refusing = m_refusing;
    for (QObject *socket : refusing)
        if (auto *tcp = qobject_cast<QAbstractSocket *>(socket))
            tcp->abort();
    m_refusing.clear();
    if (abortMedia)
        abortMedia();
    dropMapper();
    stopOutside();
    // A stop without a listener sends no signals, as in the destructor after the remote was
    // already switched off.
    const bool was = m_tls != nullptr;
    delete m_tls;
    m_tls = nullptr;
    if (was) {
        // Needs m_tls to be null already: listening() is then false and the file is removed, even
        // while a pairing window is open.
        writePairingFile();
        emit pinChanged();
        emit statusChanged();
        emit clientsChanged();
    }
}

void RemoteServer::closeAll(int closeCode, const QString &reason)
{
    // A copy of the keys, so closing a connection may change the map during the loop.
    const auto sockets = m_connections.keys();
    for (QWebSocket *socket : sockets)
        closeConnection(socket, closeCode, reason);
}

void RemoteServer::beginPairing()
{
    m_pairing.begin();
}

void RemoteServer::endPairing()
{
    m_pairing.end();
}

QString RemoteServer::pairPayload() const
{
    // A link is worth showing only with a window open, a device key to name and a port to reach.
    // Without a usable certificate it is still made, with an empty fingerprint.
    if (!m_pairing.isOpen() || !m_device.isUsable() || !listening())
        return {};
    return pairingPayloadUrl(lanEndpoints(), m_device.publicKey,
                             m_listenerTls.isUsable() ? m_listenerTls.fingerprint() : QByteArray(), m_pairing.secret());
}

QStringList RemoteServer::lanEndpoints() const
{
    return lanEndpointsOf(localIPv4Addresses(), m_port);
}

QString RemoteServer::identityFingerprint() const
{
    return m_device.isUsable() ? sha256Fingerprint(m_device.publicKey) : QString();
}

QJsonObject RemoteServer::welcomeCapabilities() const
{
    QJsonObject caps;
    QJsonArray features;
    if (m_device.isUsable()) {
        features.append(QStringLiteral("keys"));
        caps.insert(QStringLiteral("fp"), sha256Fingerprint(m_device.publicKey));
    }
    // Present even when empty; the other entries appear only when what they describe is usable.
    caps.insert(QStringLiteral("features"), features);
    if (m_listenerTls.isUsable()) {
        caps.insert(QStringLiteral("tls"), true);
        caps.insert(QStringLiteral("tlsPort"), m_port);
        caps.insert(QStringLiteral("certFp"), QString::fromLatin1(m_listenerTls.fingerprint().toBase64()));
    }
    // The ways in from outside: the carrier's UDP port with its certificate's pin, and the
    // meeting point's observation door once it named one.
    if (m_outside) {
        // The port is announced only together with the certificate's pin, never alone.
        if (const quint16 quic = m_outside->carrierPort(); quic > 0 && m_linkTls.isUsable()) {
            caps.insert(QStringLiteral("quicPort"), quic);
            caps.insert(QStringLiteral("linkFp"), QString::fromLatin1(m_linkTls.fingerprint().toBase64()));
        }
        if (m_outside->doorsVersion() > 0) {
            caps.insert(QStringLiteral("doorsVersion"), m_outside->doorsVersion());
            caps.insert(QStringLiteral("doors"), m_outside->doors());
        }
    }
    return caps;
}

// Signed-in guests count too; connections still logging in do not.
int RemoteServer::clientCount() const
{
    int n = 0;
    for (const auto &c : m_connections)
        n += c->session.authenticated ? 1 : 0;
    return n;
}

QVariantList RemoteServer::clients() const
{
    QVariantList list;
    for (const auto &c : m_connections) {
        if (!c->session.authenticated)
            continue;
        list.append(QVariantMap{{QStringLiteral("name"), c->session.deviceName},
                                {QStringLiteral("platform"), c->session.platform}});
    }
    return list;
}

void RemoteServer::revokeAll()
{
    // Before the connections close, so a phone that reconnects at once no longer finds its token.
    m_tokens.clear();
    startReachability();
    closeAll(QWebSocketProtocol::CloseCodeNormal, QStringLiteral("every device was forgotten"));
    if (abortMedia)
        abortMedia();
    emit pairedChanged();
    emit clientsChanged();
}

void RemoteServer::setSharedMusic(bool on)
{
    if (on == m_sharedMusic)
        return;
    m_sharedMusic = on;
    Settings().setValue(QStringLiteral("remote/sharedMusic"), on);
    emit sharedMusicChanged();
    emit phonePlaybackChanged();
    // The source of "state" follows the switch; who holds the output does not change.
    broadcastNowPlaying();
}

void RemoteServer::setOwnerName(const QString &name)
{
    const QString kept = trimmedOwnerName(name);
    // Compared after trimming, so an added blank at the end neither writes the settings nor emits
    // a signal.
    if (kept == m_ownerName)
        return;
    m_ownerName = kept;
    Settings().setValue(QStringLiteral("remote/ownerName"), kept);
    emit ownerNameChanged();
}

bool RemoteServer::sharingEnabled() const
{
    return velmora::sharingEnabled;
}

// Returns a copy: changing it does not change the connection. An unknown socket gives a default
// session, so callers need not check first.
RemoteSession RemoteServer::sessionFor(QWebSocket *socket) const
{
    const auto it = m_connections.constFind(socket);
    return it == m_connections.constEnd() ? RemoteSession() : (*it)->session;
}

void RemoteServer::setPairingFile(const QString &path)
{
    m_pairingFile = path;
    writePairingFile();
}

void RemoteServer::writePairingFile()
{
    if (m_pairingFile.isEmpty())
        return;
    // The file exists only while a code in it could be used: window open and port listening. That
    // is why this runs on each change of the window, after stop() and when the path is set.
    if (!m_pairing.isOpen() || !listening()) {
        QFile::remove(m_pairingFile);
        return;
    }
    const QJsonObject o{{QStringLiteral("pin"), m_pairing.pin()},
                        {QStringLiteral("pairPayload"), pairPayload()},
                        {QStringLiteral("port"), m_port},
                        {QStringLiteral("certFp"), QString::fromLatin1(m_listenerTls.fingerprint().toBase64())}};
    if (!saveFileAtomically(m_pairingFile, QJsonDocument(o).toJson(QJsonDocument::Compact), true))
        qWarning().noquote() << "RemoteServer: could not write the pairing file" << m_pairingFile;
}

void RemoteServer::setFirewallSources(const QString &ufwConf, const QString &pkexec)
{
    m_ufwConf = ufwConf;
    m_pkexec = pkexec;
}

void RemoteServer::checkFirewall()
{
    // The flag that allowThroughFirewall() stores after a success goes into the check, so the
    // warning can take it into account after a restart.
    const bool allowed = Settings().value(QStringLiteral("remote/firewallAllowed"), false).toBool();
    m_firewallWarning = firewallWarningText(m_ufwConf, allowed, privateNetworksOf(localIPv4Addresses()), m_port);
}

void RemoteServer::allowThroughFirewall()
{
    const QStringList networks = privateNetworksOf(localIPv4Addresses());
    // Made once and kept, so its finished signal is connected once however often the user asks.
    if (!m_firewall) {
        m_firewall = new FirewallHelper(this);
        connect(m_firewall, &FirewallHelper::finished, this, [this](int exitCode, const QString &errorText) {
            const QStringList nets = privateNetworksOf(localIPv4Addresses());
            // Success clears the warning and is remembered. 126 and 127 are pkexec's codes for a
            // dismissed dialog and for missing authorisation; on these, and on -1, the earlier
            // warning stays as it was. Any other code replaces it with the error and the command
            // to run by hand.
            if (exitCode == 0) {
                m_firewallWarning.clear();
                Settings().setValue(QStringLiteral("remote/firewallAllowed"), true);
            } else if (exitCode != 126 && exitCode != 127 && exitCode != -1) {
                m_firewallWarning = QStringLiteral("The firewall rule could not be added (%1). The manual command "
                                                   "still works:\n")
                                            .arg(errorText)
                                    + manualFirewallCommand(nets, m_port);
            }
            emit statusChanged();
        });
    }
    // Set on each call, so a program given later through setFirewallSources() takes effect.
    m_firewall->setProgram(m_pkexec);
    m_firewall->allow(networks, m_port);
}

void RemoteServer::advertiseMdns()
{
    // Makes repeated calls harmless: an advert already registered is not added a second time.
    if (hasMdnsGroup(m_mdns))
        return;
    const QString host = machineHostName();
    if (advertiseAvahi(m_mdns, QStringLiteral("Velmora on %1").arg(host), QStringLiteral("_velmora._tcp"),
                       quint16(m_port), {QByteArrayLiteral("v=2"), "name=" + host.toUtf8()}))
        qInfo().noquote() << "RemoteServer: advertising _velmora._tcp on port" << m_port;
}

QList<QWebSocket *> RemoteServer::pushRecipients() const
{
    QList<quint64> sids = m_sockets.keys();
    // Sorted so that the order of sending depends on the session ids alone and not on the map.
    std::sort(sids.begin(), sids.end());
    QList<QWebSocket *> out;
    for (quint64 sid : std::as_const(sids)) {
        QWebSocket *socket = m_sockets.value(sid);
        // An id whose socket is no longer in m_connections is passed over, as are connections
        // still logging in, guests and those already closing.
        const auto it = m_connections.constFind(socket);
        if (it != m_connections.constEnd() && (*it)->session.authenticated && !(*it)->session.guest
            && !(*it)->closing)
            out.append(socket);
    }
    return out;
}

void RemoteServer::pushToAll(const QJsonObject &message)
{
    const QList<QWebSocket *> recipients = pushRecipients();
    for (QWebSocket *socket : recipients)
        sendJson(socket, message);
}

bool RemoteServer::phonePlays() const
{
    // The first holder is the one that counts, and only while its socket is still connected.
    return !m_outputHolders.isEmpty() && m_connections.contains(m_outputHolders.first());
}

void RemoteServer::sendWelcome(QWebSocket *socket)
{
    // Guests get none of this, in line with pushRecipients(), which leaves them out of later
    // pushes too.
    if (sessionFor(socket).guest)
        return;
    sendJson(socket, nowPlayingState());
    if (m_compare)
        sendJson(socket, compareMessage());
    pushTick();
    // A phone that holds the output brings its own ticks with its reports.
    if (m_engine && m_engine->playing() && !sourcePhone())
        m_tickTimer.start();
}

// Expects the session to be out of m_connections already: clientCount() would otherwise still
// include it and the tick timer would run on after the last phone. wasGuest is handed in because
// sessionFor() can no longer tell by then.
void RemoteServer::forgetSession(QWebSocket *socket, bool wasGuest)
{
    forgetRadioWaiter(socket, wasGuest);
    forgetAfterEndVote(socket);
    forgetPhone(socket);
    if (clientCount() == 0)
        m_tickTimer.stop();
    updateVizDemand();
}

void RemoteServer::setDesktopSpectrum(Spectrum *spectrum)
{
    m_desktopSpectrum = spectrum;
}

} // namespace velmora
