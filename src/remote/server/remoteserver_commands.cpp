// A phone steers the computer: the "cmd" verbs and their one answer each. GUI thread only, like
// the rest of the server; the engine's calls are its own thread-safe invokables.
#include "remoteserver.h"

#include "remoteserver_connection.h"
#include "audio/audioengine.h"
#include "library/details/detailsworker.h"
#include "library/library.h"
#include "library/queries/albumrows.h"
#include "remote/queries/playlistrows.h"
#include "remote/server/commandrules.h"

#include <QtCore/QDebug>
#include <QtCore/QJsonArray>
#include <QtCore/QMetaMethod>
#include <QtCore/QSet>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>
#include <QtWebSockets/QWebSocket>

namespace velmora {

namespace {

// A verb listed here leaves handleCommand early, before the phone routing and the engine check,
// and gets its answer from handlePlaylistCommand. The set is built on the first call and shared
// afterwards, so callers hold a reference and must not expect a copy.
const QSet<QString> &playlistVerbs()
{
    static const QSet<QString> verbs = {QStringLiteral("createPlaylist"), QStringLiteral("deletePlaylist"),
                                        QStringLiteral("addToPlaylist"), QStringLiteral("removeFromPlaylist"),
                                        QStringLiteral("undoRemoveFromPlaylist")};
    return verbs;
}

// This list has to agree with the branches in handleCompareCommand. A verb listed here without a
// branch there is answered "unknown command", and a branch whose verb is left out here cannot be
// reached from handleCommand.
const QSet<QString> &compareVerbs()
{
    static const QSet<QString> verbs = {
        QStringLiteral("compareStart"), QStringLiteral("comparePress"), QStringLiteral("comparePlayAgain"),
        QStringLiteral("compareSong"),  QStringLiteral("compareLevel"), QStringLiteral("compareStop"),
        QStringLiteral("blindStart"),   QStringLiteral("blindBegin"),   QStringLiteral("blindPress"),
        QStringLiteral("blindAnswer"),  QStringLiteral("blindMore"),    QStringLiteral("blindStop")};
    return verbs;
}

// The verbs that go to the phone that plays; "stop" is not among them: it always reaches the computer.
const QSet<QString> &transportVerbs()
{
    // "seek" and the play verbs also go to the phone but stay out of this set, because they carry
    // arguments and handleCommand has to read those first.
    static const QSet<QString> verbs = {QStringLiteral("pause"), QStringLiteral("resume"), QStringLiteral("playPause"),
                                        QStringLiteral("next"), QStringLiteral("prev")};
    return verbs;
}

// The id goes back with the JSON type it came with, so the phone can match the answer to its
// request. An absent or null id is left out of the answer. Callers that return data, such as
// listDevices and the comparison verbs, add their fields to this object before sending it.
QJsonObject ackFor(const QJsonValue &id)
{
    QJsonObject ack = remoteMessage(QStringLiteral("ack"));
    if (!id.isUndefined() && !id.isNull())
        ack.insert(QStringLiteral("id"), id);
    ack.insert(QStringLiteral("ok"), true);
    return ack;
}

QString notWired(const QString &verb)
{
    return QStringLiteral("'%1' is not wired to the player yet").arg(verb);
}

} // namespace

// Returns true only when the library has a row for exactly this folder. Pass nullptr for `album`
// when only the existence matters; otherwise the map is filled on success and left as it was on
// failure.
bool RemoteServer::albumOfDir(const QString &dir, QVariantMap *album) const
{
    // The second argument keeps Qt from opening the connection here, so a database that is not
    // open yet counts as "no such album" instead of being opened as a side effect of a phone's
    // message.
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("velmora"), false);
    if (dir.isEmpty() || !db.isOpen())
        return false;
    QSqlQuery q(db);
    // The folder exactly as the library names it: anything else is no album, and nothing is opened.
    if (!q.prepare(QStringLiteral("SELECT %1 FROM albums WHERE dir=?").arg(albumrows::albumColumnsSql())))
        return false;
    q.addBindValue(dir);
    if (!q.exec() || !q.next())
        return false;
    if (album)
        *album = albumrows::albumRowToMap(q, true);
    return true;
}

// The order of the blocks is part of the behaviour. The guest check comes first, then the verbs
// that do not need the engine (playlists, versions, comparisons), then the routing to a phone that
// plays, and last the verbs for the computer's own engine. Each block answers and returns, so a
// verb moved above or below the phone block changes which device it steers.
void RemoteServer::handleCommand(QWebSocket *socket, const QJsonObject &m)
{
    const QJsonValue id = m.value(QLatin1String("id"));
    const QString verb = m.value(QLatin1String("cmd")).toString();
    const QJsonObject args = m.value(QLatin1String("args")).toObject();
    // Nothing has been changed at this point, so a refused guest leaves no trace. The level
    // depends on the verb alone, not on its arguments.
    if (guestRefused(socket, id, guestLevelForCommand(verb)))
        return;
    // Read on the engine's thread when it must ask whether an output takes DSD.
    if (m_engine)
        m_engine->startedFromRemote.exchange(true);

    const auto ack = [&] { sendJson(socket, ackFor(id)); };
    const auto fail = [&](const QByteArray &code, const QString &text = QString()) {
        sendError(socket, id, code, text);
    };
    // Emitting a signal that nobody is connected to does nothing and reports nothing. The verbs
    // that work through a signal ask this first, so the phone gets an error instead of an "ok" for
    // something that never happened.
    const auto wired = [this](auto signal) { return isSignalConnected(QMetaMethod::fromSignal(signal)); };

    if (playlistVerbs().contains(verb)) {
        handlePlaylistCommand(socket, m);
        return;
    }

    if (verb == QLatin1String("setVersionStar") || verb == QLatin1String("measureVersions")) {
        const QString dir = args.value(QLatin1String("dir")).toString();
        const bool star = verb == QLatin1String("setVersionStar");
        // Without a library the two verbs differ: a star that cannot be stored is an error, while
        // a request to measure is acknowledged and simply does nothing.
        if (!m_library) {
            if (star)
                fail("bad-request");
            else
                ack();
            return;
        }
        if (!albumOfDir(dir, nullptr)) {
            fail("not-found");
            return;
        }
        if (star)
            m_library->setVersionStar(dir, args.value(QLatin1String("wayKey")).toString(),
                                      args.value(QLatin1String("on")).toBool());
        else
            m_library->details().measureVersionsForRemote(dir);
        ack();
        return;
    }

    if (compareVerbs().contains(verb)) {
        const RemoteSession session = sessionFor(socket);
        // The label wins over the device's own name when both exist. This text becomes the owner's
        // name that other devices read when their comparison is refused as busy.
        const QString shown = session.deviceLabel.isEmpty() ? session.deviceName : session.deviceLabel;
        const QJsonObject result = handleCompareCommand(verb, args, session.deviceId, shown);
        // An error object from the comparison code has no "ok" field, which reads as false here
        // and leads to the branch that passes on its code and message. On success the answer also
        // carries the session's generation, which the phone sends back with its next verb.
        if (result.value(QLatin1String("ok")).toBool()) {
            QJsonObject answer = ackFor(id);
            answer.insert(QStringLiteral("gen"), result.value(QLatin1String("gen")));
            sendJson(socket, answer);
        } else {
            fail(result.value(QLatin1String("code")).toString().toLatin1(), result.value(QLatin1String("msg")).toString());
        }
        return;
    }

    if (verb == QLatin1String("switchVersion")) {
        if (!wired(&RemoteServer::switchVersionRequested)) {
            fail("bad-request", notWired(verb));
            return;
        }
        QVariantMap album;
        // Only the target folder is looked up, since its row is what the signal carries. The
        // "from" folder is handed on as the phone sent it.
        if (!albumOfDir(args.value(QLatin1String("to")).toString(), &album)) {
            fail("not-found");
            return;
        }
        emit switchVersionRequested(album, args.value(QLatin1String("from")).toString());
        ack();
        return;
    }

    // One music for the house: while a phone plays it, the other devices' play and transport
    // verbs steer that phone, and the phone's own steer the computer.
    int index = 0;
    // The index is read once here because both the phone block and the computer block below use
    // it. A value that is refused stops the command before either device is touched.
    if ((verb == QLatin1String("play") || verb == QLatin1String("playPlaylist"))
        && !commandrules::intArgument(args, "index", 0, &index)) {
        fail("bad-request", QStringLiteral("'index' is not a whole number"));
        return;
    }
    // All three conditions are needed: the music is shared, a phone is playing it, and the sender
    // is not one of the devices holding the output. A holder's own verbs skip this block and reach
    // the engine. So do verbs the block does not name, such as "stop" and "listDevices".
    if (m_sharedMusic && phonePlays() && !m_outputHolders.contains(socket)) {
        if (verb == QLatin1String("play")) {
            if (phonePlayTrack(args.value(QLatin1String("dir")).toString(), index))
                ack();
            else
                fail("not-found");
            return;
        }
        if (verb == QLatin1String("playPlaylist")) {
            if (phonePlayPlaylist(args.value(QLatin1String("name")).toString(), index))
                ack();
            else
                fail("not-found");
            return;
        }
        if (verb == QLatin1String("playDirs")) {
            // A phone is given only the first folder of the list. An empty or missing list yields
            // an empty string here, which ends as "not-found".
            const QString first = args.value(QLatin1String("dirs")).toArray().first().toString();
            if (!first.isEmpty() && albumOfDir(first, nullptr) && phonePlayTrack(first, 0))
                ack();
            else
                fail("not-found");
            return;
        }
        if (transportVerbs().contains(verb)) {
            forwardPhoneCommand(verb, socket, 0);
            ack();
            return;
        }
        if (verb == QLatin1String("seek")) {
            forwardPhoneCommand(verb, socket, double(commandrules::seekMs(args.value(QLatin1String("ms")))));
            ack();
            return;
        }
    }

    // Everything below uses m_engine without testing it again, so a new verb that must work
    // without an engine belongs above this line.
    if (!m_engine) {
        fail("bad-request", QStringLiteral("no engine"));
        return;
    }

    if (verb == QLatin1String("startRadio")) {
        // Whoever asks and whatever the music setting: the radio is the computer's.
        if (phonePlays()) {
            fail("bad-request", QStringLiteral("The radio plays on the computer. Choose one of its outputs first."));
            return;
        }
        if (!wired(&RemoteServer::startRadioRequested)) {
            fail("bad-request", notWired(verb));
            return;
        }
        emit startRadioRequested();
        ack();
        return;
    }
    if (verb == QLatin1String("stopRadio")) {
        if (!wired(&RemoteServer::stopRadioRequested)) {
            fail("bad-request", notWired(verb));
            return;
        }
        emit stopRadioRequested();
        ack();
        return;
    }
    // These three call the engine directly instead of emitting a signal, so they need no check for
    // a connected receiver.
    if (verb == QLatin1String("pause") || verb == QLatin1String("resume") || verb == QLatin1String("stop")) {
        if (verb == QLatin1String("pause"))
            m_engine->pause();
        else if (verb == QLatin1String("resume"))
            m_engine->resume();
        else
            m_engine->stop();
        ack();
        return;
    }
    if (verb == QLatin1String("seek")) {
        m_engine->seek(commandrules::seekMs(args.value(QLatin1String("ms"))));
        ack();
        return;
    }
    if (verb == QLatin1String("listDevices")) {
        const bool showAll = m_engine->showAllOutputs();
        QJsonObject answer = ackFor(id);
        answer.insert(QStringLiteral("rows"), commandrules::deviceRows(remoteOutputs(), sessionFor(socket).deviceId,
                                                                        showAll, m_engine->listDevices()));
        sendJson(socket, answer);
        return;
    }
    if (verb == QLatin1String("afterEnd")) {
        recordAfterEnd(socket, args.value(QLatin1String("on")).toBool());
        ack();
        return;
    }
    if (verb == QLatin1String("playDirs")) {
        if (!wired(&RemoteServer::playDirsRequested)) {
            fail("bad-request", notWired(verb));
            return;
        }
        // Unknown folders are dropped and the rest still play: of five folders with two in the
        // library, those two are requested. Only a list with no known folder at all is refused.
        const QStringList dirs = knownAlbumDirs(args.value(QLatin1String("dirs")));
        if (dirs.isEmpty()) {
            fail("not-found");
            return;
        }
        emit playDirsRequested(dirs);
        ack();
        return;
    }
    if (verb == QLatin1String("play")) {
        if (!wired(&RemoteServer::playRequested)) {
            fail("bad-request", notWired(verb));
            return;
        }
        QVariantMap album;
        if (!albumOfDir(args.value(QLatin1String("dir")).toString(), &album)) {
            fail("not-found");
            return;
        }
        // The window would open the record and play nothing: the phone hears why instead.
        if (index < 0 || index >= album.value(QStringLiteral("tracks")).toInt()) {
            fail("not-found", QStringLiteral("no such track"));
            return;
        }
        emit playRequested(album, index);
        // The pause has to follow the play request. Sent earlier it would act on whatever was
        // sounding before, and the new record would then start aloud.
        if (args.value(QLatin1String("paused")).toBool())
            m_engine->pause();
        ack();
        return;
    }
    if (verb == QLatin1String("playPlaylist")) {
        if (!wired(&RemoteServer::playPlaylistRequested)) {
            fail("bad-request", notWired(verb));
            return;
        }
        const QString name = args.value(QLatin1String("name")).toString();
        // The range check needs the library's own lists. With no library, the name and the index
        // go to the receiver of the signal unchecked.
        if (m_library) {
            const QVariantList lists = m_library->playlists();
            const int at = playlistByName(lists, name);
            // A name that is not found gives a count of 0, so the one range test below catches it
            // for every index. The value of `at` then decides which of the two reasons the phone
            // hears.
            const qsizetype count = at < 0 ? 0 : lists.at(at).toMap().value(QStringLiteral("tracks")).toList().size();
            if (index < 0 || index >= count) {
                fail("not-found", at < 0 ? QStringLiteral("no playlist by that name") : QStringLiteral("no such track"));
                return;
            }
        }
        emit playPlaylistRequested(name, index);
        if (args.value(QLatin1String("paused")).toBool())
            m_engine->pause();
        ack();
        return;
    }
    if (verb == QLatin1String("next") || verb == QLatin1String("prev") || verb == QLatin1String("playPause")) {
        const bool next = verb == QLatin1String("next");
        const bool prev = verb == QLatin1String("prev");
        const bool on = next ? wired(&RemoteServer::nextRequested)
                        : prev ? wired(&RemoteServer::prevRequested)
                               : wired(&RemoteServer::playPauseRequested);
        if (!on) {
            fail("bad-request", notWired(verb));
            return;
        }
        if (next)
            emit nextRequested();
        else if (prev)
            emit prevRequested();
        else
            emit playPauseRequested();
        ack();
        return;
    }
    if (verb == QLatin1String("setDevice")) {
        if (!wired(&RemoteServer::setDeviceRequested)) {
            fail("bad-request", notWired(verb));
            return;
        }
        const QString device = args.value(QLatin1String("id")).toString();
        static const QString remotePrefix = QStringLiteral("velmora:remote:");
        // The id tells the two kinds of output apart: "velmora:remote:abc" selects the remote
        // device "abc", while an id without the prefix is handed on whole as an output of the
        // computer.
        if (device.startsWith(remotePrefix)) {
            selectRemoteOutput(device.mid(remotePrefix.size()));
            phoneSetOutput(QStringLiteral("phone"));
        } else {
            selectLocalOutput();
            emit setDeviceRequested(device);
        }
        ack();
        return;
    }
    fail("bad-request", QStringLiteral("unknown cmd '%1'").arg(verb));
}

// Keeps the folders the library knows, in the order the phone sent them and with repeats intact. A
// value that is not an array, a closed database or a failed prepare gives an empty list, which the
// caller answers as "not-found".
QStringList RemoteServer::knownAlbumDirs(const QJsonValue &dirs) const
{
    // One message holds the GUI thread for at most this many single-row look-ups.
    constexpr int cap = 200;
    QStringList accepted;
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("velmora"), false);
    if (!db.isOpen())
        return accepted;
    QSqlQuery q(db);
    if (!q.prepare(QStringLiteral("SELECT 1 FROM albums WHERE dir=?")))
        return accepted;
    for (const QJsonValue &v : dirs.toArray()) {
        if (accepted.size() >= cap)
            break;
        const QString dir = v.toString();
        if (dir.isEmpty())
            continue;
        q.addBindValue(dir);
        if (q.exec() && q.next())
            accepted.append(dir);
        // The statement is prepared once and run again for every folder, so the previous result is
        // released before the next value is bound.
        q.finish();
    }
    return accepted;
}

// Each connection has at most one vote and the newest vote stands last, since updateAfterEndWanted
// reads only the last one. Voting again therefore moves a device to the end, even when its answer
// is the same.
void RemoteServer::recordAfterEnd(QWebSocket *socket, bool on)
{
    // Walking backwards keeps the positions still to be visited valid after a removal.
    for (qsizetype i = m_afterEndVotes.size() - 1; i >= 0; --i)
        if (m_afterEndVotes.at(i).first == socket)
            m_afterEndVotes.removeAt(i);
    m_afterEndVotes.append({socket, on});
    updateAfterEndWanted();
    qInfo().noquote() << "[remote] «συνέχισε μετά το τέλος» από τη συσκευή:"
                      << (on ? QStringLiteral("ναι") : QStringLiteral("όχι"));
}

// Dropping a vote lets the one before it count again. If A voted yes and then B voted no, the wish
// is 0; when B is forgotten it becomes 1, and when A is forgotten too it becomes -1.
void RemoteServer::forgetAfterEndVote(QWebSocket *socket)
{
    for (qsizetype i = m_afterEndVotes.size() - 1; i >= 0; --i)
        if (m_afterEndVotes.at(i).first == socket)
            m_afterEndVotes.removeAt(i);
    updateAfterEndWanted();
}

void RemoteServer::updateAfterEndWanted()
{
    // -1 means that nobody has voted, 0 that the latest vote is no, and 1 that it is yes. The
    // signal goes out only when this value changes, so a repeated vote stays silent.
    const int wanted = m_afterEndVotes.isEmpty() ? -1 : (m_afterEndVotes.last().second ? 1 : 0);
    if (wanted == m_afterEndWanted)
        return;
    m_afterEndWanted = wanted;
    emit afterEndChanged();
}

// The list is emptied first, so a sid with no socket leaves no holder at all. Only the list that
// handleCommand consults is changed, not whether a phone counts as playing.
void RemoteServer::holdOutputForTest(quint64 sid)
{
    m_outputHolders.clear();
    if (QWebSocket *socket = m_sockets.value(sid))
        m_outputHolders.append(socket);
}

} // namespace velmora
