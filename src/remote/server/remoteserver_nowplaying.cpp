// What plays, told to every phone: "state" at each change, "tick" each second, and the small pushes.
// GUI thread throughout: the engine and the library signal here, and the timers are the server's.
#include "remoteserver.h"

#include "remoteserver_connection.h"

#include "art/crates.h"
#include "audio/audioengine.h"
#include "library/library.h"
#include "library/queries/albumrows.h"
#include "remote/queries/remoteworker.h"
#include "remote/server/nowplayingcredits.h"

#include <QtCore/QDebug>
#include <QtCore/QMetaObject>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>
#include <QtWebSockets/QWebSocket>

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

constexpr int kShelvesCacheMost = 256;

// Names a track by folder and place: "/m/A" and 2 give "/m/A|2". Questions and answers about works
// must both build their key here, or they would never match.
QString workKey(const QString &dir, int index)
{
    return dir + QLatin1Char('|') + QString::number(index);
}

// A phone reports its position as a JSON number; a broken one counts as 0.
qint64 wholeMs(const QVariant &value)
{
    // Text that isn't a number already reads as 0. The clamp has to precede the cast, because
    // casting a double beyond qint64's range is undefined. 1234.9 becomes 1234, and 1e300 becomes
    // 9,000,000,000,000,000.
    const double ms = value.toDouble();
    return std::isfinite(ms) ? qint64(std::trunc(std::clamp(ms, -9.0e15, 9.0e15))) : 0;
}

} // namespace

// Sets up the timers and ties the engine's and the library's signals to the pushes. Either of the
// two may be absent, and its signals are then left out. Calling it twice would connect everything
// twice.
void RemoteServer::connectNowPlaying()
{
    m_tickTimer.setInterval(1000);
    connect(&m_tickTimer, &QTimer::timeout, this, &RemoteServer::pushTick);
    m_libraryChangedTimer.setSingleShot(true);
    m_libraryChangedTimer.setInterval(1500);
    // Precise: a coarse timer may run out up to 5 % early, before the last change has settled.
    m_libraryChangedTimer.setTimerType(Qt::PreciseTimer);
    // The phones hear of the change first; then the shelves of the current record are looked up
    // again, which may send a new state.
    connect(&m_libraryChangedTimer, &QTimer::timeout, this, [this] {
        pushLibraryChanged();
        refreshShelves();
    });
    if (m_engine) {
        connect(m_engine, &AudioEngine::statusChanged, this, &RemoteServer::broadcastNowPlaying);
        connect(m_engine, &AudioEngine::playingChanged, this, &RemoteServer::broadcastNowPlaying);
        connect(m_engine, &AudioEngine::deviceChanged, this, [this] {
            // The name is refreshed before the broadcast, since the state message carries it.
            refreshDeviceName();
            broadcastNowPlaying();
        });
        connect(m_engine, &AudioEngine::durationChanged, this, &RemoteServer::pushTick);
        connect(m_engine, &AudioEngine::positionChanged, this, &RemoteServer::onEnginePosition);
        connect(m_engine, &AudioEngine::dopWaitsForDesktop, this, [this](const QString &deviceName) {
            pushNotice(QStringLiteral("Playing DSD as PCM for now. %1 may take DSD itself: start a DSD record once on "
                                      "the computer, and Velmora will ask you there.")
                               .arg(deviceName));
        });
    }
    if (m_library) {
        // Each signal starts the timer again, so a burst ends in one push: changes at 0 and 1000
        // ms are told at 2500 ms.
        connect(m_library, &Library::shelvesChanged, &m_libraryChangedTimer, qOverload<>(&QTimer::start));
        connect(m_library, &Library::playlistsChanged, this, &RemoteServer::pushPlaylistsChanged);
        connect(m_library, &Library::workReady, this, &RemoteServer::acceptWork);
        connect(m_library, &Library::oneArtArrived, this, [this](const QString &gid, const QString &, bool ok) {
            if (ok)
                pushArtNew(gid);
        });
    }
}

void RemoteServer::onEnginePosition()
{
    // While playing the tick timer speaks; paused, only a moved position (a seek) is worth a tick.
    if (!m_engine || !m_engine->paused())
        return;
    // The last paused position is remembered, so a signal that repeats the same value sends
    // nothing.
    const qint64 position = m_engine->position();
    if (position == m_lastPausedPosition)
        return;
    m_lastPausedPosition = position;
    pushTick();
}

// Takes over what the computer plays and tells the phones. Shelves and credits are put in before
// the broadcast, so the first state about a new record already has them.
void RemoteServer::setNowPlaying(const QVariantMap &np)
{
    m_nowPlaying = np;
    if (m_library)
        m_nowPlaying.insert(QStringLiteral("shelves"),
                            shelvesFor(np.value(QStringLiteral("dir")).toString(),
                                       np.value(QStringLiteral("genre")).toString()));
    nowPlayingCredits(m_nowPlaying);
    broadcastNowPlaying();
    requestVizColours();
}

// Reads the album row for a folder from the open database. An empty map stands for every failure:
// no folder, no open database, a failed query or no such record. Callers build on it as on any
// other map.
QVariantMap RemoteServer::albumForDir(const QString &dir) const
{
    if (dir.isEmpty())
        return {};
    // The false keeps Qt from opening the connection here; a closed one is simply treated as
    // having no answer.
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("velmora"), false);
    if (!db.isOpen())
        return {};
    QSqlQuery query(db);
    if (!query.prepare(QStringLiteral("SELECT %1 FROM albums WHERE dir=?")
                               .arg(albumColumns(QString(), true, QStringLiteral("albums")))))
        return {};
    query.addBindValue(dir);
    if (!query.exec() || !query.next())
        return {};
    return albumrows::albumRowToMap(query, true);
}

// The phone whose playback is being told to everyone, the first of the output holders, or null
// when the computer's own engine is the source. State, ticks and the tick timer all decide by
// this.
QWebSocket *RemoteServer::sourcePhone() const
{
    return m_sharedMusic && !m_outputHolders.isEmpty() ? m_outputHolders.first() : nullptr;
}

// Builds the full state, from the source phone's last report if there is one and otherwise from
// the engine. With neither, the message goes out without playback fields. It isn't const: it
// counts the states built and may start a question about a work.
QJsonObject RemoteServer::nowPlayingState()
{
    ++m_statesBuilt;
    QJsonObject state = remoteMessage(QStringLiteral("state"));
    if (QWebSocket *phone = sourcePhone()) {
        const QVariantMap ps = m_phoneStates.value(phone);
        // A phone that has reported nothing yet has no index, which counts as -1 and so as nothing
        // playing.
        const bool active = ps.value(QStringLiteral("index"), -1).toInt() >= 0;
        state.insert(QStringLiteral("playing"), active);
        state.insert(QStringLiteral("paused"), active && !ps.value(QStringLiteral("playing")).toBool());
        state.insert(QStringLiteral("status"), 3);
        state.insert(QStringLiteral("fmt"), QJsonObject());
        state.insert(QStringLiteral("device"), QStringLiteral("velmora:remote:") + sessionFor(phone).deviceId);
        QString name;
        for (const auto &entry : std::as_const(m_outputNames))
            if (entry.first == phone) {
                name = entry.second;
                break;
            }
        state.insert(QStringLiteral("deviceName"), name);
        state.insert(QStringLiteral("np"), QJsonObject::fromVariantMap(phoneNowPlaying(ps)));
        return state;
    }
    if (!m_engine)
        return state;
    const int playState = m_engine->playing() ? 1 : m_engine->paused() ? 2 : 0;
    state.insert(QStringLiteral("playing"), playState == 1);
    state.insert(QStringLiteral("paused"), playState == 2);
    state.insert(QStringLiteral("status"), m_engine->getStatusLevel());
    state.insert(QStringLiteral("fmt"), QJsonObject{{QStringLiteral("rate"), m_engine->getFmtRate()},
                                                    {QStringLiteral("enc"), m_engine->getFmtEnc()},
                                                    {QStringLiteral("chan"), m_engine->getFmtChan()},
                                                    {QStringLiteral("path"), m_engine->getFmtPath()},
                                                    {QStringLiteral("codec"), m_engine->getFmtCodec()},
                                                    {QStringLiteral("lossy"), m_engine->getFmtLossy()}});
    const QString device = m_engine->currentDevice();
    state.insert(QStringLiteral("device"), device);
    // Falls back on the raw device id until a display name is known, so the field isn't left blank
    // while there is a device.
    state.insert(QStringLiteral("deviceName"), m_deviceDisplayName.isEmpty() ? device : m_deviceDisplayName);
    state.insert(QStringLiteral("np"), QJsonObject::fromVariantMap(m_nowPlaying));
    return state;
}

// Sends the state to every client and sets the tick timer to match it. With no clients it returns
// early and leaves the timer as it was; pushTick then sends nothing either.
void RemoteServer::broadcastNowPlaying()
{
    if (clientCount() == 0)
        return;
    pushToAll(nowPlayingState());
    // The timer runs only while the computer's own engine plays. Starting it again on each state
    // puts the next tick a full second after that state.
    if (sourcePhone() || !m_engine || !m_engine->playing())
        m_tickTimer.stop();
    else
        m_tickTimer.start();
    updateVizDemand();
}

// Sends only position and duration, much less than a full state. The phone's numbers pass through
// wholeMs because they come from outside; the engine's don't need it.
void RemoteServer::pushTick()
{
    if (clientCount() == 0)
        return;
    QJsonObject tick = remoteMessage(QStringLiteral("tick"));
    if (QWebSocket *phone = sourcePhone()) {
        const QVariantMap ps = m_phoneStates.value(phone);
        tick.insert(QStringLiteral("posMs"), wholeMs(ps.value(QStringLiteral("posMs"))));
        tick.insert(QStringLiteral("durMs"), wholeMs(ps.value(QStringLiteral("durMs"))));
    } else if (m_engine) {
        tick.insert(QStringLiteral("posMs"), qint64(m_engine->position()));
        tick.insert(QStringLiteral("durMs"), qint64(m_engine->duration()));
    } else {
        return;
    }
    pushToAll(tick);
}

// Builds the "np" part for a phone's playback: the album row from the library is the base and the
// phone's report goes over it. The phone's title and artist only fill gaps, as for a folder the
// library doesn't know.
QVariantMap RemoteServer::phoneNowPlaying(const QVariantMap &state)
{
    const QString dir = state.value(QStringLiteral("dir")).toString();
    const int index = state.value(QStringLiteral("index"), -1).toInt();
    const QString queue = state.value(QStringLiteral("queue")).toString();
    QVariantMap np = albumForDir(dir);
    const QString genre = np.value(QStringLiteral("genre")).toString();
    np.insert(QStringLiteral("dir"), state.value(QStringLiteral("dir")));
    np.insert(QStringLiteral("trackIndex"), state.value(QStringLiteral("index")));
    np.insert(QStringLiteral("trackTitle"), state.value(QStringLiteral("trackTitle")));
    np.insert(QStringLiteral("queue"), state.value(QStringLiteral("queue")));
    for (const QString &key : {QStringLiteral("title"), QStringLiteral("artist")})
        if (np.value(key).toString().isEmpty())
            np.insert(key, state.value(key));

    // A track of a playlist or of the radio has no place on a record to look its work up by.
    const bool onRecord = !dir.isEmpty() && index >= 0 && !queue.startsWith(QLatin1String("pl:"))
                          && queue != QLatin1String("radio:");
    // An empty key switches off both the question and the answer below.
    const QString key = onRecord ? workKey(dir, index) : QString();
    // Asked once per track. acceptWork's broadcast comes through here again with the same key, and
    // without this test each answer would raise the next question.
    if (!key.isEmpty() && key != m_workAsked && m_library) {
        m_workAsked = key;
        // Queued, so the question runs after this state has gone out.
        Library *library = m_library;
        // The library is also the context object, so a call still waiting when the library is
        // deleted is dropped.
        QMetaObject::invokeMethod(library, [library, dir, index] { library->workLater(dir, index); },
                                  Qt::QueuedConnection);
    }
    // Until the answer for this very track is in, the work fields are left out, so the previous
    // track's work is never shown under the new one.
    if (!key.isEmpty() && key == m_workFor) {
        np.insert(QStringLiteral("workTop"), m_workAnswer.value(QStringLiteral("top")));
        np.insert(QStringLiteral("work"), m_workAnswer.value(QStringLiteral("work")));
        np.insert(QStringLiteral("workCat"), m_workAnswer.value(QStringLiteral("catno")));
        np.insert(QStringLiteral("movement"), m_workAnswer.value(QStringLiteral("movement")));
        np.insert(QStringLiteral("composer"), m_workAnswer.value(QStringLiteral("composer")));
        np.insert(QStringLiteral("others"), m_workAnswer.value(QStringLiteral("others")).toInt());
    }
    if (m_library)
        np.insert(QStringLiteral("shelves"), shelvesFor(dir, genre));
    nowPlayingCredits(np);
    return np;
}

// Keeps the answer and broadcasts again, which is when its fields reach the phones. If the phone
// went from track 2 to track 3 meanwhile, the late answer for 2 no longer matches and is dropped.
void RemoteServer::acceptWork(const QString &dir, int index, const QVariantMap &work)
{
    // The window's own work questions are answered on the same signal: only ours is taken.
    const QString key = workKey(dir, index);
    if (key != m_workAsked)
        return;
    m_workFor = key;
    m_workAnswer = work;
    broadcastNowPlaying();
}

// Shelves for a record, looked up in the library once and then taken from the cache, since a
// phone's state is rebuilt often. Empty lists are cached too.
QStringList RemoteServer::shelvesFor(const QString &dir, const QString &genre)
{
    if (!m_library)
        return {};
    // The separator keeps the two parts apart: without it, "ab" with "c" and "a" with "bc" would
    // share a key.
    const QString key = dir + QChar(0x1F) + genre;
    const auto it = m_shelvesCache.constFind(key);
    if (it != m_shelvesCache.constEnd())
        return *it;
    // Tested before the insert, so the cache can reach 257 entries; the next new key then empties
    // it and starts again with one.
    if (m_shelvesCache.size() > kShelvesCacheMost)
        m_shelvesCache.clear();
    const QStringList shelves = m_library->shelvesShown(dir, genre);
    m_shelvesCache.insert(key, shelves);
    return shelves;
}

// Runs after the library has settled. The cache is emptied before the early returns, so later
// lookups are fresh even when the computer has no record on.
void RemoteServer::refreshShelves()
{
    m_shelvesCache.clear();
    const QString dir = m_nowPlaying.value(QStringLiteral("dir")).toString();
    if (!m_library || dir.isEmpty())
        return;
    const QStringList shelves = shelvesFor(dir, m_nowPlaying.value(QStringLiteral("genre")).toString());
    // Without this test, every library change would send a full state, even when the current
    // record stands on the same shelves as before.
    if (shelves == m_nowPlaying.value(QStringLiteral("shelves")).toStringList())
        return;
    m_nowPlaying.insert(QStringLiteral("shelves"), shelves);
    broadcastNowPlaying();
}

void RemoteServer::pushLibraryChanged()
{
    const int clients = clientCount();
    if (clients == 0)
        return;
    qInfo().noquote() << "remote: library changed, telling" << clients << "client(s)";
    pushToAll(remoteMessage(QStringLiteral("library-changed")));
}

// Tells the phones that a folder has a new sleeve. The picture's gid is turned back into the
// folder through m_artRequests; a gid not noted there has no folder to name, and nothing is sent.
void RemoteServer::pushArtNew(const QString &gid)
{
    if (clientCount() == 0)
        return;
    const QString dir = m_artRequests.value(gid);
    if (dir.isEmpty())
        return;
    // The image worker keeps the folder's pictures for a while: the new sleeve must be looked up.
    if (RemoteWorker *worker = m_imageWorker)
        QMetaObject::invokeMethod(worker, [worker, dir] { worker->forgetFolderArt(dir); }, Qt::QueuedConnection);
    QJsonObject message = remoteMessage(QStringLiteral("art-new"));
    message.insert(QStringLiteral("dir"), dir);
    pushToAll(message);
}

void RemoteServer::pushPlaylistsChanged()
{
    if (clientCount() == 0)
        return;
    pushToAll(remoteMessage(QStringLiteral("playlists-changed")));
}

void RemoteServer::pushNotice(const QString &text)
{
    if (clientCount() == 0)
        return;
    QJsonObject message = remoteMessage(QStringLiteral("notice"));
    message.insert(QStringLiteral("text"), text);
    pushToAll(message);
}

// Puts one socket in place as the output holder without the usual messages. Earlier holders,
// reports and names are cleared first, so an unknown sid leaves no holder at all. An invalid state
// stands for a phone that has not reported yet.
void RemoteServer::holdOutputWithReportForTest(quint64 sid, const QVariant &state, const QString &name)
{
    QWebSocket *socket = m_sockets.value(sid);
    m_outputHolders.clear();
    m_phoneStates.clear();
    m_outputNames.clear();
    if (!socket)
        return;
    m_outputHolders.append(socket);
    if (state.isValid())
        m_phoneStates.insert(socket, state.toMap());
    if (!name.isEmpty())
        m_outputNames.append({socket, name});
}

} // namespace velmora
