// The phone remote's server: the encrypted port, the phones' sessions, pairing and login, the
// announcement on the home network, and the library questions a logged-in phone asks. Published
// to QML as "remote". Everything here runs on the GUI thread; queries go to worker threads.
#pragma once
#include "remote/identitydevice.h"
#include "remote/identitytls.h"
#include "remote/server/devicetokens.h"
#include "remote/server/guestgate.h"
#include "remote/server/outsidereach.h"
#include "remote/server/pairingwindow.h"
#include "remote/server/playlistundo.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QHash>
#include <QtCore/QJsonObject>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QTimer>
#include <QtCore/QVariant>

#include <functional>
#include <memory>

class AudioEngine;
class Library;
class Spectrum;
class QSqlDatabase;
class QHostAddress;
class QSslConfiguration;
class QTcpServer;
class QSslSocket;
class QThread;
class QWebSocket;
class QWebSocketServer;

namespace velmora {

class CompareSession;
class CoverPalette;
class FirewallHelper;
class RemoteWorker;
class VizShadow;
class ShareDesk;
class UpnpMapper;
struct MdnsAdvert;
struct ProofFrame;
struct ShareDescription;
namespace radio {
class GuestRadios;
class RadioStation;
} // namespace radio

// The record of one phone connection.
struct RemoteSession
{
    bool authenticated = false;
    bool guest = false;
    QString shareId;     // a guest's share
    QString deviceKey;   // a guest's device key (Base64)
    QString deviceId;    // names the paired device; set at welcome
    QString deviceName;  // from the hello, "<" and ">" removed
    QString deviceLabel; // the same, trimmed
    QString platform;
    bool visualiser = false;
    // Empty at home; "relay" or "carrier" for a phone that came in from outside the home network.
    QString reachedVia;
};

class RemoteServer : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)
    Q_PROPERTY(bool listening READ listening NOTIFY statusChanged)
    Q_PROPERTY(int port READ port NOTIFY statusChanged)
    Q_PROPERTY(QString lastError READ lastError NOTIFY statusChanged)
    Q_PROPERTY(QString firewallWarning READ firewallWarning NOTIFY statusChanged)
    Q_PROPERTY(QString pin READ pin NOTIFY pinChanged)
    Q_PROPERTY(int pinSecondsLeft READ pinSecondsLeft NOTIFY pinChanged)
    Q_PROPERTY(QString pinAborted READ pinAborted NOTIFY pinChanged)
    Q_PROPERTY(QString pairPayload READ pairPayload NOTIFY pinChanged)
    Q_PROPERTY(int clientCount READ clientCount NOTIFY clientsChanged)
    Q_PROPERTY(QVariantList clients READ clients NOTIFY clientsChanged)
    Q_PROPERTY(int pairedCount READ pairedCount NOTIFY pairedChanged)
    Q_PROPERTY(QString identityFingerprint READ identityFingerprint CONSTANT)
    Q_PROPERTY(bool sharedMusic READ sharedMusic WRITE setSharedMusic NOTIFY sharedMusicChanged)
    Q_PROPERTY(QString ownerName READ ownerName WRITE setOwnerName NOTIFY ownerNameChanged)
    Q_PROPERTY(bool sharingEnabled READ sharingEnabled CONSTANT)
    Q_PROPERTY(int afterEndWanted READ afterEndWanted NOTIFY afterEndChanged)
    // What the window reads of a phone that plays or holds the output.
    Q_PROPERTY(bool phoneActive READ phoneActive NOTIFY phonePlaybackChanged)
    Q_PROPERTY(QVariantMap phonePlayback READ phonePlayback NOTIFY phonePlaybackChanged)
    Q_PROPERTY(bool phonePlaying READ phonePlaying NOTIFY phonePlaybackChanged)
    Q_PROPERTY(bool phoneReachable READ phoneReachable NOTIFY phonePlaybackChanged)
    Q_PROPERTY(QVariantList remoteOutputs READ remoteOutputs NOTIFY phonePlaybackChanged)
    // The meeting point ("host:port"; empty: home network only) and how the line to it stands.
    Q_PROPERTY(QString rendezvous READ rendezvous WRITE setRendezvous NOTIFY rendezvousChanged)
    Q_PROPERTY(QString rendezvousStatus READ rendezvousStatus NOTIFY rendezvousChanged)
    // Whether the home router is asked to forward the remote's port while someone may come from
    // outside ("remote/upnp", off until the listener turns it on).
    Q_PROPERTY(bool upnpAllowed READ upnpAllowed WRITE setUpnpAllowed NOTIFY upnpAllowedChanged)

public:
    // settingsFolder holds the device key and the two TLS identities; empty: the settings folder.
    RemoteServer(Library *library, AudioEngine *engine, QObject *parent = nullptr,
                 const QString &settingsFolder = QString());
    ~RemoteServer() override;

    bool enabled() const { return m_enabled; }
    void setEnabled(bool on);
    bool listening() const;
    int port() const { return m_port; }
    QString lastError() const { return m_lastError; }
    QString firewallWarning() const { return m_firewallWarning; }
    Q_INVOKABLE void allowThroughFirewall();

    // No code, link or pairing file is offered while another program may hold the port: a phone
    // would give it to that program.
    QString pin() const { return listening() ? m_pairing.pin() : QString(); }
    int pinSecondsLeft() const { return listening() ? m_pairing.secondsLeft() : 0; }
    QString pinAborted() const { return m_pairing.aborted(); }
    QString pairPayload() const;
    Q_INVOKABLE void beginPairing();
    Q_INVOKABLE void endPairing();

    int clientCount() const;
    QVariantList clients() const;
    int pairedCount() const { return m_tokens.pairedCount(); }
    Q_INVOKABLE void revokeAll();
    QString identityFingerprint() const;

    bool sharedMusic() const { return m_sharedMusic; }
    void setSharedMusic(bool on);
    QString ownerName() const { return m_ownerName; }
    void setOwnerName(const QString &name);
    bool sharingEnabled() const;
    int afterEndWanted() const { return m_afterEndWanted; }

    // The home network's "address:port" texts of this computer.
    QStringList lanEndpoints() const;

    // Reaching home from outside (remoteserver_reach.cpp). Start-up installs the maker of the
    // carrier and the meeting-point client; the remote makes them while it listens and drops
    // them when it stops. Without a maker the remote serves the home network only.
    void installOutsideReach(OutsideReachMaker maker);
    QString rendezvous() const { return m_rendezvous; }
    void setRendezvous(const QString &text);
    QString rendezvousStatus() const;
    bool upnpAllowed() const { return m_upnpAllowed; }
    void setUpnpAllowed(bool on);
    // Whether a connection from this address and source port came through a relay circuit or
    // the carrier: it is a phone outside, however loopback it looks. Empty when it did not.
    QString outsideWay(const QHostAddress &address, quint16 sourcePort) const;
    // Tests: the carrier's UDP port (0 without one) and the relay circuits' live local ports.
    quint16 carrierPortForTest() const;
    int relayedPortCountForTest() const { return int(m_relayedPorts.size()); }
    QString reachedViaForTest(quint64 sid) const { return sessionFor(m_sockets.value(sid)).reachedVia; }
    // Capabilities told to a phone at login.
    QJsonObject welcomeCapabilities() const;

    RemoteSession sessionFor(QWebSocket *socket) const;
    bool sendJson(QWebSocket *socket, const QJsonObject &message);
    void sendError(QWebSocket *socket, const QJsonValue &id, const QByteArray &code, const QString &message,
                   const QString &why = QString());
    // True (and "forbidden" sent) when a guest may not make a request of this level.
    bool guestRefused(QWebSocket *socket, const QJsonValue &id, GuestLevel level);
    bool isBacklogged(QWebSocket *socket);

    // The window's side of a phone that plays or holds the output (remoteserver_phone.cpp).
    bool phoneActive() const;
    QVariantMap phonePlayback() const { return m_phonePlayback; }
    bool phonePlaying() const;
    bool phoneReachable() const;
    QVariantList remoteOutputs() const;
    Q_INVOKABLE void phoneCommand(const QString &cmd, double ms = 0);
    Q_INVOKABLE bool phonePlayTrack(const QString &dir, int index);
    Q_INVOKABLE bool phonePlayPlaylist(const QString &name, int index);
    Q_INVOKABLE void phoneSetOutput(const QString &to);
    Q_INVOKABLE void selectRemoteOutput(const QString &deviceId);
    Q_INVOKABLE void selectLocalOutput();
    // What plays, as the window tells it (remoteserver_nowplaying.cpp).
    Q_INVOKABLE void setNowPlaying(const QVariantMap &np);
    Q_INVOKABLE QVariantMap albumForDir(const QString &dir) const;
    QJsonObject nowPlayingState();
    void broadcastNowPlaying();
    void pushTick();

    // Start-up hands these over once they exist; null until then.
    void setCompareSession(CompareSession *session);
    void setDesktopSpectrum(Spectrum *spectrum);
    // Comparison, tests: one comparison verb as a phone's command hands it over, and its result.
    QJsonObject compareCommandForTest(const QString &verb, const QJsonObject &args, const QString &deviceId,
                                      const QString &deviceName);
    // How many "compare" pushes were built for the phones (one for all of them at each change).
    int comparePushesBuiltForTest() const { return m_comparePushesBuilt; }
    // The radio for phones, for tests: the phones' station (null before their first "radio"
    // query), how many requests wait for it, and a watcher told after each call made on a station.
    radio::RadioStation *radioStationForTest() const { return m_remoteRadio; }
    int radioWaitersForTest() const { return int(m_radioWaiters.size()); }
    void setRadioWatchForTest(std::function<void(const QString &call)> watch) { m_radioWatch = std::move(watch); }
    // Commands: tests let a logged-in session hold the output as a playing phone would (0: none).
    void holdOutputForTest(quint64 sid);
    // Pictures for phones, tests: the image worker (to hold its thread) and its count in flight.
    RemoteWorker *imageWorkerForTest() const { return m_imageWorker; }
    int imagesInFlightForTest(quint64 sid) const { return m_imagesInFlight.value(sid); }
    // Tests of what plays and the pushes: a session's phone as the output's holder with its last
    // report (none when state is null), the sleeve notes, the tick timer, the shelves cache.
    void holdOutputWithReportForTest(quint64 sid, const QVariant &state, const QString &name = QString());
    void noteArtRequestForTest(const QString &gid, const QString &dir) { m_artRequests.insert(gid, dir); }
    bool tickTimerActiveForTest() const { return m_tickTimer.isActive(); }
    void startTickTimerForTest() { m_tickTimer.start(); }
    int statesBuiltForTest() const { return m_statesBuilt; }
    QVariantMap nowPlayingForTest() const { return m_nowPlaying; }
    QStringList shelvesForTest(const QString &dir, const QString &genre) { return shelvesFor(dir, genre); }
    int shelvesCacheSizeForTest() const { return int(m_shelvesCache.size()); }
    // A phone that plays, and the outputs (remoteserver_phone.cpp, remoteserver_outputs.cpp).
    // Tests: the computer's output as phones see it, and a transport command passed on to the
    // holding phone as if session skipSid had sent it.
    QString deviceDisplayNameForTest() const { return m_deviceDisplayName; }
    void forwardPhoneCommandForTest(const QString &cmd, quint64 skipSid, double ms)
    {
        forwardPhoneCommand(cmd, m_sockets.value(skipSid), ms);
    }
    // The media server beside this room, installed by start-up: a connection whose first request
    // is plain HTTP (no upgrade) is handed over with its head still buffered and nothing of this
    // server attached; without it such connections are dropped. abortMedia ends every media
    // answer when the remote stops or forgets every device.
    std::function<void(QSslSocket *socket)> adoptPlainRequest;
    std::function<void()> abortMedia;
    // What the media server asks of the sessions: whether a token is the media token of an open
    // session (compared by digest), and the device (or guest share) holding it; empty for none.
    bool isMediaToken(const QString &token) const;
    QString deviceOfToken(const QString &token) const;
    QString guestShareOfToken(const QString &token) const;
    QString guestDeviceOfToken(const QString &token) const;
    // Lending: the device keys of the open guest connections of a share (a key may repeat), and a
    // new invitation link of it for up to maxDevices devices; empty when none can be made.
    Q_INVOKABLE QStringList onlineGuests(const QString &shareId) const;
    Q_INVOKABLE QString makeInviteLink(const QString &shareId, const QString &name = QString(), int maxDevices = 5);
    // The media server's side of taking a share or a guest back, installed by start-up.
    std::function<void(const QString &shareId)> dropShareMedia;
    std::function<void(const QString &shareId, const QString &deviceKey)> revokeGuestMedia;
    // Tests: waits until the share store's writes given so far have run.
    void drainShareDeskForTest();
    // Visualiser feed: the media server's way to name the track a phone plays (by album folder and
    // index, or playlist and index) as a file and its track record; an error text when it cannot.
    // Start-up installs it once the media server exists; without it the feed never follows a phone.
    std::function<QString(const QString &dir, const QString &playlist, int index, QString *file, QVariantMap *track)>
            resolvePhoneTrack;
    // Visualiser feed: the authenticated sessions that watch, and whether the 40 ms feed runs.
    int vizSubscriberCount() const;
    bool vizFeedRunning() const { return m_vizTimer.isActive(); }
    // Visualiser feed, tests: stand in for a phone's last "ps" and its hold on the output, then
    // decide the feed again; the shadow's decodings started so far.
    void setPhoneStateForTest(quint64 sid, const QVariantMap &state, bool holdsOutput);
    quint64 vizShadowDecodesForTest() const;
    // Visualiser feed, tests: a binary message of that many bytes queued to a session, as a big
    // answer would be, and the bytes still queued to it.
    bool queueBytesForTest(quint64 sid, int bytes);
    qint64 socketBacklogForTest(quint64 sid) const;

    // Developer build: a file that holds the open pairing window's code and link, for tests that
    // pair a client without a screen. Removed when the window closes.
    void setPairingFile(const QString &path);
    // Tests: where the firewall's switch is read, and the program that asks for the password.
    void setFirewallSources(const QString &ufwConf, const QString &pkexec);
    // Tests: turn a logged-in session into a guest of a share.
    bool makeGuestForTest(quint64 sid, const QString &shareId, const QString &deviceKey);
    quint64 sidForTest(int index) const;
    // Tests: run as if the device key could not be made this run.
    void dropDeviceIdentityForTest();
    // Tests: the query worker (to hold its thread), and the connections not logged in yet.
    QList<RemoteWorker *> queryWorkersForTest() const { return m_queryWorkers; }
    int preLoginCountForTest() const { return int(m_preLogin.size()); }
    int queriesInFlightForTest(quint64 sid) const { return m_queriesInFlight.value(sid); }
    // Tests: the lending switch the guest gate reads (the build's own otherwise).
    void setLendingForTest(bool on) { m_lending = on; }
    // Tests: shorter limits for the TLS handshake and each login step, and a shorter wait before
    // listening is tried again, so a test of them need not wait out the real ones. The limits
    // apply from the next start.
    void setLoginLimitForTest(int ms);
    int loginLimitForTest() const { return m_loginStepMs; }
    void setListenRetryForTest(int ms) { m_retry.setInterval(ms); }
    int listenRetryForTest() const { return m_retry.interval(); }

signals:
    void enabledChanged();
    // Each time the encrypted port starts listening.
    void listeningStarted();
    void statusChanged();
    void pinChanged();
    void clientsChanged();
    void pairedChanged();
    void sharedMusicChanged();
    void ownerNameChanged();
    void afterEndChanged();
    void rendezvousChanged();
    void upnpAllowedChanged();
    void guestJoined(const QString &shareId);
    // The store has written a device's removal from the share (or given up trying).
    void guestRevoked(const QString &shareId);
    // A paired phone asks to send this computer's log with its own problem report: the window
    // asks the listener, and answerReport carries the answer.
    void reportAsked(const QString &ref, const QString &deviceName);
    // The window's side, for phones that play (not fired yet).
    void phonePlaybackChanged();
    void remoteTookOutput();
    void playRequested(const QVariantMap &album, int index);
    void switchVersionRequested(const QVariantMap &album, const QString &fromDir);
    void playPlaylistRequested(const QString &name, int index);
    void playDirsRequested(const QStringList &dirs);
    void playPauseRequested();
    void nextRequested();
    void prevRequested();
    void startRadioRequested();
    void stopRadioRequested();
    void setDeviceRequested(const QString &id);

public slots:
    void dropShareTransfers(const QString &shareId);
    void revokeGuest(const QString &shareId, const QString &deviceKey);
    // Start-up, before any claim: the store's guests that no kept token names (a claim cut short
    // by a kill between the store and the settings) go, and give their invitations' places back.
    void dropGuestsWithoutTokens();
    // The listener's answer to reportAsked.
    void answerReport(const QString &ref, bool send);

public:
    // Sends a problem report with this computer's log; start-up installs it (the report lives in
    // the desktop room). Without it a phone's "report" is refused.
    std::function<void(const QString &what, const QString &ref)> sendProblemReport;

private:
    struct Connection;
    void start();
    void stop();
    void tryListen();
    void advertiseMdns();
    void checkFirewall();
    // ---- reaching home from outside (remoteserver_reach.cpp) ----
    void startOutside();
    void stopOutside();
    // Points the meeting-point client at the setting while the remote listens and someone could
    // come from outside (a paired device, or a guest in a lending build); otherwise at nothing.
    // Keeps one router mapping for as long, when UPnP is allowed.
    void startReachability();
    bool anyoneAway() const;
    OutsideReachMaker m_outsideMaker;
    std::unique_ptr<OutsideReach> m_outside;
    QSet<quint16> m_relayedPorts;
    QString m_rendezvous;
    bool m_rendezvousRead = false;
    // The router's forwarding of the listening port, while wanted and allowed; a child.
    UpnpMapper *m_upnp = nullptr;
    bool m_upnpAllowed = storedUpnpAllowed();
    static bool storedUpnpAllowed();
    void dropMapper();
    void handEndpoints();
    // ---- end of reaching home from outside ----
    // Empty while the device key is usable; otherwise why no phone gets in, for lastError.
    QString identityError() const;
    void onEncrypted(QSslSocket *socket);
    void sniffFirstRequest(QSslSocket *socket);
    void onWebSocket();
    void onTextMessage(QWebSocket *socket, const QString &text);
    // One frame of any kind from the peer; last is false for a piece that leaves a message open.
    void onFrame(QWebSocket *socket, bool last);
    void onDisconnected(QWebSocket *socket);
    void dropPreLogin(QObject *socket);
    // Counts a new connection against its peer's and the total's limits before its handshake.
    void takeConnection(qintptr descriptor, const QSslConfiguration &conf);
    // Whose allowance of connections not logged in a connection spends.
    QString peerBucket(const QHostAddress &address, quint16 port) const;
    int preLoginFrom(const QString &bucket) const;
    void noteDropped(const QHostAddress &peer);
    qint64 m_dropNotedMs = -1;
    int m_dropsUnnoted = 0;
    void handleHello(QWebSocket *socket, Connection &c, const QJsonObject &m);
    void handleProof(QWebSocket *socket, Connection &c, const QJsonObject &m);
    void logIn(QWebSocket *socket, Connection &c, const QString &deviceKey, const QString &name);
    void refuse(QWebSocket *socket, const QByteArray &code, const QString &message, int closeCode);
    void closeConnection(QWebSocket *socket, int closeCode, const QString &reason);
    void route(QWebSocket *socket, Connection &c, const QJsonObject &m);
    void handleReport(QWebSocket *socket, Connection &c, const QJsonObject &m);
    void handleQuery(QWebSocket *socket, const QJsonObject &m);
    bool admitWorkerRequest(QWebSocket *socket, const QJsonValue &id, quint64 sid, bool image);
    void releaseInFlight(quint64 sid, bool image);
    void deliverReply(quint64 sid, const QJsonObject &message, bool image);
    void deliverBinary(quint64 sid, const QJsonObject &header, const QByteArray &bytes, bool image);
    void makeWorkers();
    void closeAll(int closeCode, const QString &reason);
    void writePairingFile();
    bool shareLookup(const QString &shareId, const QString &deviceKey);
    bool guestMayUseRadio(const QString &shareId, const QString &deviceKey);

    // Sessions that receive pushes: logged in, not a share guest, in the order they came.
    QList<QWebSocket *> pushRecipients() const;
    void pushToAll(const QJsonObject &message);
    // A phone plays: the first output holder is a live connection.
    bool phonePlays() const;
    // What the session layer runs when a logged-in session says welcome, and when one goes.
    void sendWelcome(QWebSocket *socket);
    void forgetSession(QWebSocket *socket, bool wasGuest);

    // ---- guests of lent shares (remoteserver_guests.cpp) ----
    ShareDesk &shareDesk();
    void handleClaim(QWebSocket *socket, Connection &c, const ProofFrame &proof, bool signedOk);
    void finishClaim(QPointer<QWebSocket> socket, const ProofFrame &proof, bool admitted, const QString &shareId,
                     const QString &reason, const ShareDescription &share);
    bool logInGuest(QWebSocket *socket, Connection &c, const DeviceToken &record);
    QJsonObject guestShareFields(const ShareDescription &share) const;
    QJsonObject guestCapabilities() const;
    // Closes a share's guest connections, or one device's when deviceKey is given.
    void closeGuests(const QString &shareId, const QString &deviceKey, const QString &reason);
    std::unique_ptr<ShareDesk> m_shareDesk;

    // ---- commands (remoteserver_commands.cpp) ----
    void handleCommand(QWebSocket *socket, const QJsonObject &m);
    void recordAfterEnd(QWebSocket *socket, bool on);
    void forgetAfterEndVote(QWebSocket *socket);
    void updateAfterEndWanted();
    // The album map of a folder exactly as the library names it; false for any other text.
    bool albumOfDir(const QString &dir, QVariantMap *album) const;
    // The folders of the list that are albums of the library, in order, at most 200.
    QStringList knownAlbumDirs(const QJsonValue &dirs) const;
    QList<QPair<QWebSocket *, bool>> m_afterEndVotes; // in order of arrival, one a connection
    int m_afterEndWanted = -1;
    // ---- end of commands ----

    // ---- playlists (remoteserver_playlists.cpp) ----
    void handlePlaylistCommand(QWebSocket *socket, const QJsonObject &m);
    PlaylistUndo m_playlistUndo;
    // ---- end of playlists ----

    // ---- comparison (remoteserver_compare.cpp) ----
    QJsonObject handleCompareCommand(const QString &verb, const QJsonObject &args, const QString &deviceId,
                                     const QString &deviceName);
    QJsonObject compareMessage() const;
    // Sends the session's state to every phone; run at each change of the session.
    void mirrorCompareToDevices();
    QJsonObject compareOk() const;
    QJsonObject startCompareFromPhone(const QJsonObject &args, const QString &deviceId, const QString &deviceName);
    CompareSession *m_compare = nullptr; // owned by start-up; cleared when it goes
    int m_comparePushesBuilt = 0;
    // ---- end of comparison ----

    // ---- now playing and pushes (remoteserver_nowplaying.cpp) ----
    void pushLibraryChanged();
    void pushArtNew(const QString &gid);
    void pushPlaylistsChanged();
    void pushNotice(const QString &text);
    void connectNowPlaying();
    // The phone whose player is the source of "state" and "tick": the first output holder while
    // shared music is on; null while the computer is the source.
    QWebSocket *sourcePhone() const;
    QVariantMap phoneNowPlaying(const QVariantMap &state);
    QStringList shelvesFor(const QString &dir, const QString &genre);
    void refreshShelves();
    void acceptWork(const QString &dir, int index, const QVariantMap &work);
    void onEnginePosition();
    // All of these belong to the GUI thread.
    QVariantMap m_nowPlaying;                   // the window's map with the server's three keys
    QHash<QString, QStringList> m_shelvesCache; // folder, U+001F, genre -> shelves; at most 257
    QString m_workAsked;                        // folder "|" index of the last work question
    QString m_workFor;                          // the key of the last answer taken
    QVariantMap m_workAnswer;
    qint64 m_lastPausedPosition = -1;
    int m_statesBuilt = 0;
    QTimer m_tickTimer;
    QTimer m_libraryChangedTimer;
    QHash<QString, QString> m_artRequests; // release id -> album folder
    // ---- end of now playing ----

    // ---- a phone that plays, and the outputs (remoteserver_phone.cpp, remoteserver_outputs.cpp) ----
    void handlePhoneState(QWebSocket *socket, const QJsonObject &m);
    void forwardPhoneCommand(const QString &cmd, QWebSocket *skip, double ms);
    int sendToOutputHolders(const QJsonObject &message, QWebSocket *skip);
    bool pushOutputState(const QList<QWebSocket *> &holders);
    QString outputName(QWebSocket *socket) const;
    QWebSocket *outputForDevice(const QString &deviceId) const;
    void refreshDeviceName();
    void forgetPhone(QWebSocket *socket);
    QHash<QWebSocket *, QVariantMap> m_phoneStates;
    QList<QPair<QWebSocket *, QString>> m_outputNames; // in the order phones first reported
    QList<QWebSocket *> m_outputHolders;
    QVariantMap m_phonePlayback;
    QString m_deviceDisplayName;
    // The engine's last list of outputs, as it lists them on its own thread.
    void takeDeviceList(const QVariantList &devices);
    QVariantList m_engineDevices;
    bool m_watchingDevices = false;
    // ---- end of phone and outputs ----

    // ---- visualiser feed (remoteserver_viz.cpp) ----
    void setUpViz();
    void handleVizSub(QWebSocket *socket, const QJsonObject &m);
    void updateVizDemand();
    void followPhoneForViz();
    void stopFollowingPhone();
    bool shadowFeedLive() const;
    void pushViz();
    void requestVizColours();
    void pushVizColours();
    // Bytes still queued on a socket, its TLS layer's included; the listener notes each TLS socket
    // it hands to the WebSocket server, by its peer.
    qint64 socketBacklog(QWebSocket *socket) const;
    void noteTlsSocket(QSslSocket *tls);
    QSslSocket *tlsSocketOf(QWebSocket *socket) const;
    // The logged-in connection holding a media token, or null (remoteserver_media.cpp).
    const Connection *connectionOfToken(const QString &token) const;
    QHash<QString, QPointer<QSslSocket>> m_tlsSockets;
    // The album's own sleeve from its library row, as a local file; empty when it has none.
    QString vizCoverFile(const QString &dir) const;
    // Start-up may destroy the desktop's Spectrum before the server.
    QPointer<Spectrum> m_desktopSpectrum;
    // The shadow's Spectrum reads the VizShadow's tap: declared after it, so it goes first.
    std::shared_ptr<VizShadow> m_vizShadow;
    std::shared_ptr<Spectrum> m_shadowSpectrum;
    CoverPalette *m_vizPalette = nullptr; // a child
    QTimer m_vizTimer;
    int m_lastBeatDesktop = 0;
    int m_lastBeatShadow = 0;
    // The Spectrum of the last frame; null once the feed stopped.
    const Spectrum *m_vizLastSource = nullptr;
    QString m_followedKey;
    QString m_refusedKey;
    QString m_followedFile;
    QVariantMap m_followedTrack;
    QVariantMap m_followedState; // the holder's report the shadow was last told
    bool m_noResolverLogged = false;
    QElapsedTimer m_vizClock;
    // ---- end of visualiser ----

    // ---- pictures (remoteserver_pictures.cpp) ----
    void handleArt(QWebSocket *socket, const QJsonObject &m);
    void handleFace(QWebSocket *socket, const QJsonObject &m);
    void takePicture(QWebSocket *socket, const QJsonObject &m, bool face);
    // The picture intake shared by "art" and "face": counts the request and stacks it.
    void admitPicture(QWebSocket *socket, const QJsonValue &id, quint64 sid, const QJsonObject &message, bool face);
    // A busy phone's oldest waiting picture gives way to its newest one.
    void supersedeArt(QWebSocket *socket, quint64 sid);
    // The queries "prepare-art" and "faces" (routed by handleQuery).
    void handlePrepareArt(QWebSocket *socket, const QJsonObject &m);
    void handleFacesQuery(QWebSocket *socket, const QJsonObject &m);
    // The album folders whose release pictures were asked for, by release id.
    void fetchArtFor(const QString &gid, const QString &dir);
    bool m_artFetchWired = false;
    // ---- end of pictures ----

    // ---- radio for phones (remoteserver_radio.cpp) ----
    // A request waiting for a station's next picks: the session id and the request's "id".
    using RadioWaiter = QPair<quint64, QJsonValue>;
    void handleRadioQuery(QWebSocket *socket, const QJsonObject &m);
    void handleGuestRadio(QWebSocket *socket, const QJsonObject &m, quint64 sid);
    void ensureRemoteRadio();
    void onRadioPicks(const QVariantList &picks);
    void onGuestRadioPicks(const QString &shareId, const QString &deviceKey, const QVariantList &picks);
    void answerRadioWaiters(const QList<RadioWaiter> &waiters, const QJsonArray &rows);
    void forgetRadioWaiter(QWebSocket *socket, bool wasGuest);
    void watchRadio(const QString &call) const;
    // All GUI thread. The stations are children of the server, made at their first request.
    radio::RadioStation *m_remoteRadio = nullptr;
    QList<RadioWaiter> m_radioWaiters;
    radio::GuestRadios *m_guestRadios = nullptr;
    QHash<QString, QList<RadioWaiter>> m_guestRadioWaiters; // guest station key -> its requests
    // A guest's station by its socket: the session record is gone by the time the socket closes.
    QHash<QWebSocket *, QPair<QString, QString>> m_guestRadioOwners; // share id, device key
    std::function<void(const QString &)> m_radioWatch;
    // ---- end of radio ----

    Library *m_library;
    AudioEngine *m_engine;
    QString m_folder;
    MdnsAdvert *m_mdns = nullptr;
    DeviceIdentity m_device;
    TlsIdentity m_listenerTls;
    TlsIdentity m_linkTls;
    DeviceTokens m_tokens;
    PairingWindow m_pairing;

    bool m_enabled = false;
    bool m_lending;
    int m_port = 2722;
    bool m_sharedMusic = true;
    QString m_ownerName;
    QString m_lastError;
    QString m_loggedListenError;
    QString m_firewallWarning;
    QString m_ufwConf;
    QString m_pkexec;
    FirewallHelper *m_firewall = nullptr;
    QTimer m_retry;
    QString m_pairingFile;
    // The protocol's limits (remotelimits) unless a test shortened them.
    int m_handshakeMs = 0;
    int m_loginStepMs = 0;

    QTcpServer *m_tls = nullptr;
    QWebSocketServer *m_ws = nullptr;
    // Connections not logged in yet, by peer address: TLS sockets before the upgrade and
    // WebSockets before their login.
    QHash<QObject *, QString> m_preLogin;
    // Connections over those limits, on their way to being told "busy".
    QSet<QObject *> m_refusing;
    QHash<QWebSocket *, std::shared_ptr<Connection>> m_connections;
    QHash<QWebSocket *, quint64> m_sids;
    QHash<quint64, QWebSocket *> m_sockets;
    quint64 m_nextSid = 1;
    QHash<quint64, int> m_queriesInFlight;
    QHash<quint64, int> m_imagesInFlight;
    // Devices that asked for a report, and when (at most one a device every ten minutes).
    QHash<QString, qint64> m_reportAskedAt;
    QHash<QString, QString> m_reportPending; // ref -> the phone's text
    QElapsedTimer m_clock;

    // The query workers, each on a thread and a connection of its own; a phone's questions always go
    // to the same one, so each phone is answered in the order it asked.
    RemoteWorker *queryWorkerFor(quint64 sid) const;
    QList<QThread *> m_queryThreads;
    QList<RemoteWorker *> m_queryWorkers;
    QThread *m_imageThread = nullptr;
    RemoteWorker *m_imageWorker = nullptr;
};

} // namespace velmora
