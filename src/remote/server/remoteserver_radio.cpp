// The radio for phones and guests: one station the paired phones share, and a station for each
// guest of a share. Requests wait for a station's next picks; one batch answers every waiting phone.
#include "remoteserver.h"

#include "remoteserver_connection.h"
#include "common/loc.h"
#include "library/library.h"
#include "radio/guestradios.h"
#include "radio/radiostation.h"
#include "remote/queries/sharehooks.h"
#include "remote/server/shareconnections.h"
#include "remote/queries/trackfields.h"

#include <QtCore/QJsonArray>
#include <QtSql/QSqlDatabase>
#include <QtWebSockets/QWebSocket>

#include <cmath>
#include <limits>

namespace velmora {

namespace {

// Requests pass through handleRadioQuery, which reads the message, tells a running station what
// was heard or skipped, puts the caller on a waiting list and then asks for picks with start or
// more. The station answers later by signal, and the picks handler turns the picks into rows and
// sends them to whoever waits. Guests branch off early to handleGuestRadio and onGuestRadioPicks,
// which keep stations and waiting lists by share and device and give album tokens instead of
// folders. The caller must be on the list before the station is asked, since picks that arrive
// with nobody waiting are dropped. Waiters hold session ids, not sockets, so a closed connection
// is simply not found when the answer goes out.
constexpr int maxPicksAsked = 12;
constexpr int maxHeardSeconds = 3600;
constexpr int seedMinutes = 8;
constexpr int trackTitleCap = 200;
const QString guestRefusal = QStringLiteral("that request could not be answered");

// One radio request as the phone sent it; error names the first field of the wrong kind.
struct RadioRequest
{
    QString dir;
    QString track;
    QString skip;
    // Stays -1 when the phone sends no index.
    int index = -1;
    // Below 1 the request only reports what was heard or skipped and asks for no picks.
    int limit = 4;
    int heard = 0;
    QString error;
};

// A text field: absent or null reads as empty; any other kind is refused.
bool readText(const QJsonObject &m, const char *key, QString &out, QString &error)
{
    const QJsonValue v = m.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return true;
    if (!v.isString()) {
        error = QStringLiteral("\"%1\" must be a text").arg(QLatin1String(key));
        return false;
    }
    out = v.toString();
    return true;
}

// A whole-number field, held within int; absent or null keeps the default.
bool readWhole(const QJsonObject &m, const char *key, int &out, QString &error)
{
    const QJsonValue v = m.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return true;
    const double d = v.toDouble();
    if (!v.isDouble() || !std::isfinite(d) || std::floor(d) != d) {
        error = QStringLiteral("\"%1\" must be a whole number").arg(QLatin1String(key));
        return false;
    }
    // Held to the range before the cast, because converting a double that does not fit an int is
    // undefined. 1e12 becomes 2147483647.
    if (d >= double(std::numeric_limits<int>::max()))
        out = std::numeric_limits<int>::max();
    else if (d <= double(std::numeric_limits<int>::min()))
        out = std::numeric_limits<int>::min();
    else
        out = int(d);
    return true;
}

RadioRequest readRadioRequest(const QJsonObject &m)
{
    RadioRequest r;
    // The chain stops at the first field that fails, so error names that one and the later fields
    // keep their defaults. The earlier ones are already filled in, so a caller must look at error
    // before it uses anything else.
    if (readText(m, "dir", r.dir, r.error) && readText(m, "track", r.track, r.error)
        && readText(m, "skip", r.skip, r.error) && readWhole(m, "index", r.index, r.error)
        && readWhole(m, "limit", r.limit, r.error) && readWhole(m, "heard", r.heard, r.error))
        r.track = r.track.left(trackTitleCap);
    return r;
}

// The album's folder as the library stores it; empty when the text names no album of it.
QString albumFolder(const Library *library, const QString &dir)
{
    // The lookup serves as the test of membership: text from a phone is turned into a key only
    // once the library has found an album for it.
    return library && !library->albumByDir(dir).isEmpty() ? loc::key(dir) : QString();
}

QJsonObject rowsAnswer(const QJsonValue &id, const QJsonArray &rows)
{
    QJsonObject r = remoteMessage(QStringLiteral("r"));
    // The phone's id goes back unchanged, whatever kind of JSON value it is, so that the phone can
    // match the answer to its request.
    if (!id.isUndefined() && !id.isNull())
        r.insert(QStringLiteral("id"), id);
    // Counts the rows of this answer; 0 is a normal result, both for a mere report and for a
    // station with nothing to give.
    r.insert(QStringLiteral("total"), int(rows.size()));
    r.insert(QStringLiteral("rows"), rows);
    return r;
}

// The album's fields every radio row carries; a missing one is an empty text.
void addAlbumFields(QJsonObject &row, const QVariantMap &album)
{
    // Renamed on the way, because "title" and "artist" in a row belong to the track.
    row.insert(QStringLiteral("albumTitle"), album.value(QStringLiteral("title")).toString());
    row.insert(QStringLiteral("albumArtist"), album.value(QStringLiteral("artist")).toString());
    for (const char *key : {"base", "accent", "genre", "badge"})
        row.insert(QLatin1String(key), album.value(QLatin1String(key)).toString());
}

// The picks whose track is on its album's list, each with the album's tracks and row; tracks and
// albums are read once per folder.
struct PickedTrack
{
    QString dir;
    int index = -1;
    QVariantMap entry;
    QVariantMap album;
    QString why;
};

QList<PickedTrack> pickedTracks(Library &library, const QVariantList &picks)
{
    QHash<QString, QVariantList> tracks;
    QHash<QString, QVariantMap> albums;
    QList<PickedTrack> out;
    for (const QVariant &v : picks) {
        const QVariantMap pick = v.toMap();
        PickedTrack p;
        p.dir = pick.value(QStringLiteral("dir")).toString();
        bool ok = false;
        // A pick without a number here leaves ok false and is passed over; without that test it
        // would read as track 0.
        p.index = pick.value(QStringLiteral("trackIndex")).toInt(&ok);
        if (p.dir.isEmpty() || !ok)
            continue;
        if (!tracks.contains(p.dir)) {
            tracks.insert(p.dir, library.tracksFor(p.dir));
            albums.insert(p.dir, library.albumByDir(p.dir));
        }
        const QVariantList &list = tracks[p.dir];
        // A list of 10 tracks admits 0 to 9. An album that gives no tracks loses all its picks
        // here, so the result may be shorter than the picks or empty.
        if (p.index < 0 || p.index >= list.size())
            continue;
        p.entry = list.at(p.index).toMap();
        p.album = albums.value(p.dir);
        p.why = pick.value(QStringLiteral("why")).toString();
        out.append(p);
    }
    return out;
}

} // namespace

// Told after the call, so that a test sees the station in the state the call left it.
void RemoteServer::watchRadio(const QString &call) const
{
    if (m_radioWatch)
        m_radioWatch(call);
}

void RemoteServer::ensureRemoteRadio()
{
    // The signals are connected once, with the station; connecting them again on a later request
    // would run the handler twice for one batch.
    if (m_remoteRadio)
        return;
    m_remoteRadio = new radio::RadioStation(this, false);
    connect(m_remoteRadio, &radio::RadioStation::picks, this, &RemoteServer::onRadioPicks);
    // Why it ran dry is the window's to say; the phones only learn that nothing came.
    connect(m_remoteRadio, &radio::RadioStation::dry, this, [this](const QString &) { onRadioPicks({}); });
}

void RemoteServer::handleRadioQuery(QWebSocket *socket, const QJsonObject &m)
{
    const QJsonValue id = m.value(QLatin1String("id"));
    // An unknown socket yields 0, which therefore stands for no session. Without an id the request
    // could not be put on the waiting list.
    const quint64 sid = m_sids.value(socket);
    if (!sid) {
        sendError(socket, id, "bad-request", QString());
        return;
    }
    if (sessionFor(socket).guest) {
        handleGuestRadio(socket, m, sid);
        return;
    }
    // The whole request is read before the station hears any of it: a bad one changes nothing.
    const RadioRequest r = readRadioRequest(m);
    if (!r.error.isEmpty()) {
        sendError(socket, id, "bad-request", r.error);
        return;
    }
    // A seed is only ever a record the library names, and the station hears it by the library's
    // own name; anything else is never opened.
    const QString seedDir = r.dir.isEmpty() ? QString() : albumFolder(m_library, r.dir);
    // Refused ahead of the reports below, so a request with an unknown seed does not pass on its
    // heard or skip either.
    if (!r.dir.isEmpty() && seedDir.isEmpty()) {
        sendError(socket, id, "not-found", QStringLiteral("that record is not in the library"));
        return;
    }

    ensureRemoteRadio();
    radio::RadioStation *station = m_remoteRadio;
    // The reports concern what the station has been playing, so they are told before a new seed
    // restarts it. While it is off they are dropped without an error.
    if (station->isOn()) {
        if (r.heard >= 1) {
            const int heard = std::min(r.heard, maxHeardSeconds);
            station->heard(heard);
            watchRadio(QStringLiteral("heard %1").arg(heard));
        }
        // Unlike an unknown seed, an unknown record to skip is ignored and the request goes on.
        const QString skipped = r.skip.isEmpty() ? QString() : albumFolder(m_library, r.skip);
        if (!skipped.isEmpty()) {
            station->skipped(skipped);
            watchRadio(QStringLiteral("skipped %1").arg(skipped));
        }
    }
    // This comes before the seed is used: a request with a record and a limit of 0 gets an empty
    // answer and starts nothing.
    if (r.limit < 1) {
        sendJson(socket, rowsAnswer(id, {}));
        return;
    }
    if (r.dir.isEmpty() && !station->isOn()) {
        sendError(socket, id, "bad-request", QStringLiteral("a seed is needed the first time"));
        return;
    }

    // The list is rebuilt without closed sessions and without this phone's earlier request. A
    // phone that asks with id 1 and again with id 2 before the picks come is answered for id 2
    // only.
    QList<RadioWaiter> kept;
    for (const RadioWaiter &w : std::as_const(m_radioWaiters)) {
        if (w.first != sid && m_sockets.contains(w.first))
            kept.append(w);
    }
    kept.append({sid, id});
    m_radioWaiters = kept;

    if (!seedDir.isEmpty()) {
        const bool wander = m_library ? m_library->uiBool(QStringLiteral("radioWander"), true) : true;
        const QString transitions = m_library
                ? m_library->uiVar(QStringLiteral("radioTransitions"), QStringLiteral("normal")).toString()
                : QStringLiteral("normal");
        // Both settings are told before start, so the station has them when it takes the seed.
        station->setWander(wander);
        station->setTransitions(transitions);
        // The phone's limit is not passed on here; it only shapes a call to more. Phones already
        // waiting stay on the list and are answered with the next batch.
        station->start(seedDir, r.track, r.index, seedMinutes);
        watchRadio(QStringList{QStringLiteral("start"), seedDir, r.track, QString::number(r.index), QString::number(seedMinutes)}
                           .join(QLatin1Char('|')));
        return;
    }
    // Others already wait: their picks are on the way and answer this request too.
    if (m_radioWaiters.size() == 1) {
        // A limit of 50 asks for 12.
        const int count = std::min(r.limit, maxPicksAsked);
        station->more(count);
        watchRadio(QStringLiteral("more %1").arg(count));
    }
}

void RemoteServer::onRadioPicks(const QVariantList &picks)
{
    if (m_radioWaiters.isEmpty())
        return;
    QJsonArray rows;
    if (m_library) {
        for (const PickedTrack &p : pickedTracks(*m_library, picks)) {
            // A paired phone gets the whole tracklist entry. The inserts that follow replace any
            // key of the same name, so "dir" and "index" are those of the pick.
            QJsonObject row = QJsonObject::fromVariantMap(p.entry);
            normaliseTrackTime(row);
            trackPlayability(row, p.entry, false);
            row.insert(QStringLiteral("dir"), p.dir);
            row.insert(QStringLiteral("index"), p.index);
            addAlbumFields(row, p.album);
            if (row.value(QLatin1String("artist")).toString().isEmpty())
                row.insert(QStringLiteral("artist"), p.album.value(QStringLiteral("artist")).toString());
            row.insert(QStringLiteral("why"), p.why);
            rows.append(row);
        }
    }
    // The list is emptied before anything is sent, so a request that arrives meanwhile waits for
    // the next batch instead of being wiped with this one. Without a library the waiters still get
    // an answer, with no rows.
    const QList<RadioWaiter> waiters = std::exchange(m_radioWaiters, {});
    answerRadioWaiters(waiters, rows);
}

void RemoteServer::answerRadioWaiters(const QList<RadioWaiter> &waiters, const QJsonArray &rows)
{
    for (const RadioWaiter &w : waiters) {
        QWebSocket *to = m_sockets.value(w.first);
        // A waiter passed over here is not kept for later: the caller has already taken it off the
        // list.
        if (!to || isBacklogged(to))
            continue;
        sendJson(to, rowsAnswer(w.second, rows));
    }
}

void RemoteServer::handleGuestRadio(QWebSocket *socket, const QJsonObject &m, quint64 sid)
{
    const QJsonValue id = m.value(QLatin1String("id"));
    const RemoteSession session = sessionFor(socket);
    // Share and device together name the guest's station, so neither may be empty.
    if (session.shareId.isEmpty() || session.deviceKey.isEmpty() || !m_lending) {
        sendError(socket, id, "forbidden", guestRefusal);
        return;
    }
    // A guest learns nothing from the refusal's words, not even which field was wrong.
    const RadioRequest r = readRadioRequest(m);
    if (!r.error.isEmpty()) {
        sendError(socket, id, "bad-request", guestRefusal);
        return;
    }
    if (!m_guestRadios) {
        m_guestRadios = new radio::GuestRadios(this);
        connect(m_guestRadios, &radio::GuestRadios::picks, this, &RemoteServer::onGuestRadioPicks);
    }
    // Only a request with a seed may bring a station into being; one without looks for a station
    // that is already there.
    radio::RadioStation *station = r.dir.isEmpty() ? m_guestRadios->find(session.shareId, session.deviceKey)
                                                   : m_guestRadios->start(session.shareId, session.deviceKey);
    if (!station) {
        // A guest who only reports gets the usual empty answer even without a station; one who
        // wants picks is refused.
        if (r.limit >= 1)
            sendError(socket, id, "bad-request", guestRefusal);
        else
            sendJson(socket, rowsAnswer(id, {}));
        return;
    }
    // Noted by socket so that forgetRadioWaiter can still find the guest's station when the
    // connection closes.
    m_guestRadioOwners.insert(socket, {session.shareId, session.deviceKey});

    const ShareStoreHooks &hooks = shareStoreHooks();
    // The folder a token of this share names; empty for any other text.
    const auto folderFor = [this, &hooks, &session](const QString &token) {
        // A missing hook or a database that is not open reads like an unknown token: a skip is
        // ignored and a seed refused.
        if (token.isEmpty() || !hooks.albumDir)
            return QString();
        QSqlDatabase db = shareDbReadOnly();
        return db.isOpen() ? hooks.albumDir(db, session.shareId, token) : QString();
    };
    if (station->isOn()) {
        if (r.heard >= 1) {
            const int heard = std::min(r.heard, maxHeardSeconds);
            station->heard(heard);
            watchRadio(QStringLiteral("guest heard %1").arg(heard));
        }
        const QString skipped = folderFor(r.skip);
        if (!skipped.isEmpty()) {
            station->skipped(skipped);
            watchRadio(QStringLiteral("guest skipped %1").arg(skipped));
        }
    }
    if (r.limit < 1) {
        sendJson(socket, rowsAnswer(id, {}));
        return;
    }
    if (r.dir.isEmpty() && !station->isOn()) {
        sendError(socket, id, "bad-request", guestRefusal);
        return;
    }

    const QString key = radio::guestStationKey(session.shareId, session.deviceKey);
    // This refers into the hash, and onGuestRadioPicks erases the entry. It must not be used once
    // the station has been asked or the key removed.
    QList<RadioWaiter> &waiters = m_guestRadioWaiters[key];
    waiters.removeIf([sid](const RadioWaiter &w) { return w.first == sid; });
    waiters.append({sid, id});

    if (!r.dir.isEmpty()) {
        const QString folder = folderFor(r.dir);
        if (!folder.isEmpty()) {
            station->start(folder, r.track, r.index, seedMinutes);
            watchRadio(QStringList{QStringLiteral("guest start"), folder, r.track, QString::number(r.index),
                                   QString::number(seedMinutes)}
                               .join(QLatin1Char('|')));
            return;
        }
        // The seed is looked up after the guest was put on the list, so a refusal takes the waiter
        // off again. Left there, it would make the next request believe that picks are on their
        // way.
        waiters.removeIf([sid](const RadioWaiter &w) { return w.first == sid; });
        if (waiters.isEmpty())
            m_guestRadioWaiters.remove(key);
        sendError(socket, id, "bad-request", guestRefusal);
        return;
    }
    if (waiters.size() == 1) {
        const int count = std::min(r.limit, maxPicksAsked);
        station->more(count);
        watchRadio(QStringLiteral("guest more %1").arg(count));
    }
}

void RemoteServer::onGuestRadioPicks(const QString &shareId, const QString &deviceKey, const QVariantList &picks)
{
    const auto it = m_guestRadioWaiters.find(radio::guestStationKey(shareId, deviceKey));
    if (it == m_guestRadioWaiters.end())
        return;
    // Copied out and erased before the answers go, as for the paired phones; the iterator is not
    // valid after the erase.
    const QList<RadioWaiter> waiters = *it;
    m_guestRadioWaiters.erase(it);
    if (waiters.isEmpty())
        return;

    QJsonArray rows;
    const ShareStoreHooks &hooks = shareStoreHooks();
    QSqlDatabase db = shareDbReadOnly();
    // Permission is asked again because time has passed since the request. If any condition fails,
    // the waiters still get an answer, with no rows.
    if (m_library && db.isOpen() && hooks.albumToken && guestMayUseRadio(shareId, deviceKey)) {
        for (const PickedTrack &p : pickedTracks(*m_library, picks)) {
            const QString token = hooks.albumToken(db, shareId, p.dir);
            // An album without a token in this share is left out, so a guest's rows hold only
            // albums the share can name.
            if (token.isEmpty())
                continue;
            // Built from nothing: no key of the tracklist entry reaches a guest unless named here.
            QJsonObject row{{QStringLiteral("title"), p.entry.value(QStringLiteral("title")).toString()},
                            {QStringLiteral("time"), p.entry.value(QStringLiteral("time")).toString()}};
            normaliseTrackTime(row);
            trackPlayability(row, p.entry, true);
            // The guest sees the token where a paired phone sees the folder, and sends it back as
            // "dir" or "skip" for folderFor to resolve.
            row.insert(QStringLiteral("dir"), token);
            row.insert(QStringLiteral("index"), p.index);
            QString artist = p.entry.value(QStringLiteral("artist")).toString();
            if (artist.isEmpty())
                artist = p.album.value(QStringLiteral("artist")).toString();
            row.insert(QStringLiteral("artist"), artist);
            addAlbumFields(row, p.album);
            row.insert(QStringLiteral("why"), p.why);
            rows.append(row);
        }
    }
    answerRadioWaiters(waiters, rows);
}

void RemoteServer::forgetRadioWaiter(QWebSocket *socket, bool wasGuest)
{
    // The session ids of closed sockets are gone from the table by now.
    m_radioWaiters.removeIf([this](const RadioWaiter &w) { return !m_sockets.contains(w.first); });
    const auto owner = m_guestRadioOwners.find(socket);
    if (owner == m_guestRadioOwners.end())
        return;
    // Copied before the entry it points to is erased.
    const QPair<QString, QString> guest = *owner;
    m_guestRadioOwners.erase(owner);
    if (!wasGuest || !m_guestRadios)
        return;
    // The waiters go before the station is stopped, so picks it might still give find nobody to
    // answer.
    m_guestRadioWaiters.remove(radio::guestStationKey(guest.first, guest.second));
    m_guestRadios->stop(guest.first, guest.second);
    watchRadio(QStringLiteral("guest stop"));
}

} // namespace velmora
