// The radio's side of the play queue: starting and stopping the station, turning its picks into
// queue tracks under the radio's key, keeping that queue topped up, the three gestures on a running
// radio, and carrying on with the radio when a record or playlist ends.
#include "playqueue.h"

#include "invokebyname.h"

#include <QtCore/QDebug>

#include <cmath>

namespace velmora {

namespace {

QString text(const QVariantMap &m, const char *key) { return m.value(QLatin1String(key)).toString(); }
// A missing or null value gives absent, so callers can pass -1 and tell "no index" from a real
// index 0. A value that is there but is no number still comes back as 0.
qlonglong number(const QVariantMap &m, const char *key, qlonglong absent)
{
    const QVariant v = m.value(QLatin1String(key));
    return v.isValid() && !v.isNull() ? v.toLongLong() : absent;
}

// Shared by radioStopAfterThis and radioOnPlayFrom, so the second finds the same words and
// setRadioNote stays silent.
const QString endingNote = QStringLiteral("the radio stops when this song ends");

} // namespace

// The old station is disconnected first, or its late picks would still land in this queue. A null
// station is allowed and leaves the queue without a radio. The connections go by signature text
// because the station is known only as a QObject, so a station's signals must match these strings
// exactly.
void PlayQueue::setStation(QObject *station)
{
    if (m_station)
        disconnect(m_station, nullptr, this, nullptr);
    m_station = station;
    if (!m_station)
        return;
    connect(m_station, SIGNAL(picks(QVariantList)), this, SLOT(onStationPicks(QVariantList)));
    connect(m_station, SIGNAL(dry(QString)), this, SLOT(onStationDry(QString)));
    connect(m_station, SIGNAL(onChanged()), this, SLOT(onStationOnChanged()));
}

// A station without a "standIn" property counts as a real one, since an invalid QVariant reads as
// false.
bool PlayQueue::radioAvailable() const { return m_station && !m_station->property("standIn").toBool(); }

bool PlayQueue::radioOn() const { return radioAvailable() && m_station->property("on").toBool(); }

// Without a real station the call is dropped silently, which lets stopRadio and radioHeard call it
// unchecked. The warning is kept for a real station that lacks the method.
void PlayQueue::stationCall(const char *method, const QVariantList &args)
{
    if (radioAvailable() && !invokeByName(m_station, method, args))
        qWarning().noquote() << QStringLiteral("[radio] the station cannot take %1").arg(QLatin1String(method));
}

bool PlayQueue::phoneActive() const { return m_remote && m_remote->property("phoneActive").toBool(); }

// Emits only on a change. Methods that change several radio fields at once write the members
// directly instead and emit radioChanged once at the end.
void PlayQueue::setRadioNote(const QString &note)
{
    if (m_radioNote == note)
        return;
    m_radioNote = note;
    emit radioChanged();
}

void PlayQueue::setRadioEnding(bool on)
{
    if (m_radioEnding == on)
        return;
    m_radioEnding = on;
    emit radioChanged();
}

void PlayQueue::setRadioWaiting(bool on)
{
    if (m_radioWaiting == on)
        return;
    m_radioWaiting = on;
    emit radioChanged();
}

QString PlayQueue::radioWhy() const
{
    if (!radioOn() || m_key != radioKey)
        return QString();
    return text(currentTrackRecord(), "why");
}

// Each switch keeps its present value when there is no library or the call fails; v is read only
// after a call that succeeded.
void PlayQueue::readRadioSwitches()
{
    QVariant v;
    if (m_library && invokeByName(m_library, "uiBool", {QStringLiteral("radioAfterEnd"), true}, &v))
        m_radioAfterEnd = v.toBool();
    if (m_library && invokeByName(m_library, "uiBool", {QStringLiteral("radioAfterAsked"), true}, &v))
        m_radioAfterAsked = v.toBool();
    emit radioAskChanged();
}

void PlayQueue::setRadioAfterEnd(bool on)
{
    if (m_radioAfterEnd == on)
        return;
    m_radioAfterEnd = on;
    libraryCall("setUiVar", {QStringLiteral("radioAfterEnd"), on});
    emit radioAskChanged();
}

void PlayQueue::setRadioAfterAsked(bool on)
{
    if (m_radioAfterAsked == on)
        return;
    m_radioAfterAsked = on;
    libraryCall("setUiVar", {QStringLiteral("radioAfterAsked"), on});
    emit radioAskChanged();
}

// While this is on, onAskTick leaves the countdown where it stands.
void PlayQueue::setRadioAskHover(bool on)
{
    if (m_askHover == on)
        return;
    m_askHover = on;
    emit radioAskChanged();
}

// A non-empty m_askDir is what marks the question as open. The title and index are left behind, so
// callers that still need the question's values must copy m_askDir before calling this.
void PlayQueue::clearAsk()
{
    if (m_askDir.isEmpty() && !m_askTick.isActive())
        return;
    m_askDir.clear();
    m_askTick.stop();
    m_askHover = false;
    emit radioAskChanged();
}

// A copy of a record's track that carries its record and why it plays.
QVariantMap PlayQueue::radioTrack(const QVariantMap &track, const QVariantMap &album, const QString &dir, int index,
                                  const QString &why) const
{
    // Works on a copy. An empty artist is filled from the album, but genre, cover and album title
    // only when the key is absent, so a track that carries an empty genre keeps it.
    QVariantMap t = track;
    if (text(t, "artist").isEmpty())
        t.insert(QStringLiteral("artist"), text(album, "artist"));
    if (!t.contains(QStringLiteral("genre")))
        t.insert(QStringLiteral("genre"), text(album, "genre"));
    if (!t.contains(QStringLiteral("cover")))
        t.insert(QStringLiteral("cover"), text(album, "cover"));
    if (!t.contains(QStringLiteral("albumTitle")))
        t.insert(QStringLiteral("albumTitle"), text(album, "title"));
    t.insert(QStringLiteral("why"), why);
    // The folder and index name the song's place in its record. trackPlaceNow and handSeedBack
    // read them back, since a position in the radio's queue says nothing about the record.
    t.insert(QStringLiteral("radioDir"), dir);
    t.insert(QStringLiteral("radioTrackIndex"), index);
    return t;
}

void PlayQueue::radioTopUp()
{
    if (!radioOn() || m_radioEnding || m_key != radioKey)
        return;
    // The difference counts the current track too. With 8 tracks, index 4 gives 4 and nothing is
    // asked; index 5 gives 3, two songs still to come, and four more are requested.
    if (m_list.size() - m_index > 3)
        return;
    stationCall("more", {4});
}

// Starts the station and puts the chosen track at the head of a new queue as its seed. If that
// very song is already sounding, only the queue around it changes; otherwise playFrom starts it.
void PlayQueue::startRadio(const QString &dir, const QString &trackTitle, int trackIndex)
{
    if (dir.isEmpty())
        return;
    if (!radioAvailable()) {
        // Static, so the line is logged once for the whole process however often a start is tried.
        static bool said = false;
        if (!said) {
            said = true;
            qInfo().noquote() << QStringLiteral("[radio] stand-in: this build has no radio; nothing is started");
        }
        return;
    }
    if (phoneActive()) {
        setRadioNote(QStringLiteral("the radio plays on this machine. Move the output back here first"));
        return;
    }
    // The old ending is cleared before the station is called; otherwise onStationPicks could still
    // take the new picks for held ones and put them in m_radioKept.
    m_radioNote.clear();
    m_radioEnding = false;
    m_radioKept.clear();
    emit radioChanged();
    stationCall("start", {dir, trackTitle, trackIndex, 8});
    // A negative index means the place is unknown: the seed then is the record's first track,
    // while the station still gets the raw value along with the title.
    const int i = trackIndex < 0 ? 0 : trackIndex;
    QVariant v;
    QVariantMap a;
    if (m_library && invokeByName(m_library, "albumByDir", {dir}, &v))
        a = v.toMap();
    if (text(a, "path").isEmpty())
        a = {{QStringLiteral("path"), dir}};
    QVariantList tracks;
    if (m_library && invokeByName(m_library, "tracksFor", {dir}, &v))
        tracks = v.toList();
    if (i >= tracks.size())
        return; // the station's first batch starts the evening
    QVariantMap seed = radioTrack(tracks.at(i).toMap(), a, dir, i, QStringLiteral("the track you started from"));
    // radioCanGoBack and onStationDry know the seed by this mark.
    seed.insert(QStringLiteral("radioSeed"), true);

    const QVariantMap cur = currentTrackRecord();
    const bool sounding = engineValue("playing").toBool() || engineValue("paused").toBool();
    // A paused song counts as sounding. The path alone isn't enough, because several songs can lie
    // in one file: tracks starting at 0 and at 240000 ms share a path and differ only in startMs.
    const bool same = m_index >= 0 && m_index < m_list.size() && sounding && text(cur, "path") == text(seed, "path")
        && number(cur, "startMs", 0) == number(seed, "startMs", 0);
    // The way back is saved only when the song moves from another queue into the radio, and it
    // must be saved before setQueue replaces the list, index and key. A start from inside the
    // radio has no record to return to.
    if (same && m_key != radioKey)
        m_radioUndo = {{QStringLiteral("list"), m_list},
                       {QStringLiteral("index"), m_index},
                       {QStringLiteral("key"), m_key},
                       {QStringLiteral("album"), m_album}};
    else
        m_radioUndo.clear();
    emit radioChanged();
    if (same) {
        // The song sounding now becomes the seed without a restart; the record's armed next goes.
        setNpCued(false);
        setQueue({seed}, 0, radioKey);
        setNpAlbum(trackAlbum(seed));
        maybeQueueNext();
    } else {
        playFrom({seed}, 0, radioKey);
    }
    emit radioFollowWanted();
}

// Carries on after a song has ended, so there is no seed to play. The queue is emptied under the
// radio's key before the station is called; onStationPicks then finds it empty and starts playing
// the first batch.
void PlayQueue::continueRadio(const QString &dir, const QString &trackTitle, int trackIndex)
{
    if (dir.isEmpty() || phoneActive() || !radioAvailable())
        return;
    m_radioEnding = false;
    m_radioKept.clear();
    m_radioNote = QStringLiteral("finding what follows…");
    emit radioChanged();
    setNpCued(false);
    setQueue({}, -1, radioKey);
    stationCall("start", {dir, trackTitle, trackIndex, 8});
    emit radioFollowWanted();
}

// Resets the radio's own state only. The list, index and key stay as they are, so a caller that
// wants another queue sets it afterwards.
void PlayQueue::stopRadio()
{
    stationCall("stop", {});
    m_radioNote.clear();
    m_radioWaiting = false;
    m_radioEnding = false;
    m_radioKept.clear();
    m_radioUndo.clear();
    emit radioChanged();
}

// Finds the record folder, title and index of the current track, from the cheapest source to the
// dearest: the track's own radio fields, then the album being played, then a search through the
// record's tracks. An invalid QVariant means no place was found.
QVariant PlayQueue::trackPlaceNow() const
{
    if (m_index < 0 || m_index >= m_list.size())
        return QVariant();
    const QVariantMap t = m_list.at(m_index).toMap();
    if (!text(t, "radioDir").isEmpty())
        return QVariantMap{{QStringLiteral("dir"), text(t, "radioDir")},
                           {QStringLiteral("title"), text(t, "title")},
                           {QStringLiteral("index"), number(t, "radioTrackIndex", -1)}};
    // In a queue that is one real record, the queue index is also the track's index in that
    // record, so no lookup is needed.
    if (!isTrackQueue(m_key) && !text(m_album, "path").isEmpty() && !m_album.value(QStringLiteral("synthetic")).toBool())
        return QVariantMap{{QStringLiteral("dir"), text(m_album, "path")},
                           {QStringLiteral("title"), text(t, "title")},
                           {QStringLiteral("index"), m_index}};
    const QString d = albumKeyAt(m_index);
    if (d.isEmpty())
        return QVariant();
    QVariant v;
    QVariantList tracks;
    if (m_library && invokeByName(m_library, "tracksFor", {d}, &v))
        tracks = v.toList();
    // A mixed queue gives no index, so the song is matched by path and startMs against its record.
    for (int i = 0; i < tracks.size(); ++i) {
        const QVariantMap r = tracks.at(i).toMap();
        if (text(r, "path") == text(t, "path") && number(r, "startMs", 0) == number(t, "startMs", 0))
            return QVariantMap{{QStringLiteral("dir"), d}, {QStringLiteral("title"), text(t, "title")},
                               {QStringLiteral("index"), i}};
    }
    return QVariant();
}

// Tries what plays now, then the last song heard, then the first track of the record on the page.
// Synthetic albums are passed over.
QVariant PlayQueue::radioSeedOfNow(const QVariantMap &pageAlbum) const
{
    const QVariant place = trackPlaceNow();
    if (place.isValid())
        return place;
    if (!text(m_lastHeard, "dir").isEmpty())
        return m_lastHeard;
    if (!text(pageAlbum, "path").isEmpty() && !pageAlbum.value(QStringLiteral("synthetic")).toBool())
        return QVariantMap{{QStringLiteral("dir"), text(pageAlbum, "path")},
                           {QStringLiteral("title"), QString()},
                           {QStringLiteral("index"), 0}};
    return QVariant();
}

void PlayQueue::radioFromNow(const QVariantMap &pageAlbum)
{
    // During an ending the same gesture takes the ending back instead of starting a new station.
    if (m_radioEnding && radioOn() && m_key == radioKey) {
        radioKeepOn();
        return;
    }
    const QVariant seed = radioSeedOfNow(pageAlbum);
    if (!seed.isValid()) {
        setRadioNote(QStringLiteral("play a record first, and the radio follows it"));
        return;
    }
    const QVariantMap s = seed.toMap();
    startRadio(text(s, "dir"), text(s, "title"), int(number(s, "index", -1)));
}

// Holds only while the seed is still the current track. Once the first pick plays, m_index is 1
// and the way back is closed.
bool PlayQueue::radioCanGoBack() const
{
    return !m_radioUndo.isEmpty() && radioOn() && !m_radioEnding && m_key == radioKey && m_index == 0
        && !m_list.isEmpty() && m_list.constFirst().toMap().value(QStringLiteral("radioSeed")).toBool();
}

void PlayQueue::radioBackToRecord()
{
    // Copied first, because stopRadio clears m_radioUndo. setQueue then swaps the list without
    // playFrom, so the song goes on sounding.
    const QVariantMap u = m_radioUndo;
    stopRadio();
    setNpCued(false);
    setQueue(u.value(QStringLiteral("list")).toList(), u.value(QStringLiteral("index")).toInt(),
             text(u, "key"));
    setNpAlbum(u.value(QStringLiteral("album")).toMap());
    maybeQueueNext();
}

void PlayQueue::radioStopAfterThis()
{
    if (!radioOn() || m_radioEnding || m_key != radioKey)
        return;
    // On the seed, stopping simply means returning to the record it came from, so no ending is
    // needed.
    if (radioCanGoBack()) {
        radioBackToRecord();
        return;
    }
    m_radioWaiting = false;
    if (m_index + 1 < m_list.size()) {
        // The songs to come are set aside, not lost, so that radioKeepOn can restore them. With 6
        // tracks at index 2, the last three go to m_radioKept and the first three stay.
        m_radioKept = m_list.mid(m_index + 1);
        m_list = m_list.mid(0, m_index + 1);
        emit npListChanged();
    } else {
        m_radioKept.clear();
    }
    maybeQueueNext();
    m_radioEnding = true;
    m_radioNote = endingNote;
    emit radioChanged();
}

void PlayQueue::radioKeepOn()
{
    if (!m_radioEnding)
        return;
    // Has to be false before radioTopUp below, which does nothing during an ending.
    m_radioEnding = false;
    m_radioNote.clear();
    if (!m_radioKept.isEmpty()) {
        m_list += m_radioKept;
        m_radioKept.clear();
        emit npListChanged();
        maybeQueueNext();
    }
    emit radioChanged();
    radioTopUp();
}

// Keeps the songs up to the current one and drops the rest, including those set aside by an
// ending. One track then counts from the index on, so radioTopUp asks for more unless the radio is
// ending.
void PlayQueue::radioReplan()
{
    if (!radioOn() || m_key != radioKey)
        return;
    stationCall("replan", {});
    m_radioKept.clear();
    if (m_index + 1 < m_list.size()) {
        m_list = m_list.mid(0, m_index + 1);
        emit npListChanged();
    }
    emit radioChanged();
    maybeQueueNext();
    radioTopUp();
}

// Turns the picks into tracks and adds them to one of three lists: the songs set aside during an
// ending, the running radio queue, or a new list when another queue is in place. A list that was
// empty starts playing at once.
void PlayQueue::onStationPicks(const QVariantList &picks)
{
    const bool held = m_radioEnding && m_key == radioKey;
    QVariantList q = held ? m_radioKept : (m_key == radioKey ? m_list : QVariantList());
    const bool wasEmpty = q.isEmpty();
    for (const QVariant &pv : picks) {
        const QVariantMap p = pv.toMap();
        const QString dir = text(p, "dir");
        QVariant v;
        QVariantMap a;
        if (m_library && invokeByName(m_library, "albumByDir", {dir}, &v))
            a = v.toMap();
        // When the library doesn't know the folder, the pick's own title and artist stand in for
        // the album's.
        if (text(a, "path").isEmpty())
            a = {{QStringLiteral("path"), dir},
                 {QStringLiteral("title"), text(p, "albumTitle")},
                 {QStringLiteral("artist"), text(p, "artist")}};
        QVariantList tracks;
        if (m_library && invokeByName(m_library, "tracksFor", {dir}, &v))
            tracks = v.toList();
        // The index counts from 0, so the log below prints at + 1. A pick without an index, or
        // with one past the record's end, is skipped and the others still count.
        const qlonglong at = number(p, "trackIndex", -1);
        if (at < 0 || at >= tracks.size())
            continue;
        q.append(radioTrack(tracks.at(int(at)).toMap(), a, dir, int(at), text(p, "why")));
        // One line a pick, so a listener (or a test) can follow what the station chose and why.
        qInfo().noquote() << QStringLiteral("[radio] next: %1 — %2 · track %3 · %4 · pulse %5 · %6")
                                 .arg(text(p, "artist"), text(p, "albumTitle"))
                                 .arg(at + 1)
                                 .arg(dir)
                                 .arg(p.value(QStringLiteral("pulse")).toDouble(), 0, 'f', 1)
                                 .arg(text(p, "why"));
    }
    // Picks that come during an ending stay out of the visible list and are played only if
    // radioKeepOn brings them back.
    if (held) {
        m_radioKept = q;
        emit radioChanged();
        return;
    }
    if (q.isEmpty()) {
        setRadioNote(QStringLiteral("that record could not be read"));
        return;
    }
    if (wasEmpty) {
        // Set by onAskTick when the countdown ran out unanswered. It is used up here, so the hint
        // comes with that one start and goes when its timer fires.
        if (m_radioAskAuto) {
            m_radioAskAuto = false;
            m_radioHintShowing = true;
            m_radioNote = QStringLiteral("the radio carried on when your music ended. The switch lives in Settings");
            m_hintClear.start(radioHintMs);
        } else {
            m_radioNote.clear();
        }
        emit radioChanged();
        playFrom(q, 0, radioKey);
        emit radioFollowWanted();
        // Comes after playFrom has set the index. A first batch of three songs or fewer asks for
        // more right away.
        radioTopUp();
        return;
    }
    m_list = q;
    emit npListChanged();
    // radioAtEnd set this at the last track, so the first new pick is the one after it: with 5
    // tracks and index 4, it sits at 5.
    if (m_radioWaiting) {
        m_radioWaiting = false;
        m_radioNote.clear();
        emit radioChanged();
        playFrom(q, m_index + 1, radioKey);
    } else {
        maybeQueueNext();
    }
}

void PlayQueue::onStationDry(const QString &why)
{
    m_radioNote = why;
    m_radioWaiting = false;
    const bool onlyTheSeed = m_key == radioKey && m_index == 0 && m_list.size() == 1
                             && m_list.constFirst().toMap().value(QStringLiteral("radioSeed")).toBool();
    if (onlyTheSeed)
        handSeedBack();
    emit radioChanged();
}

// A station that gave nothing after its seed leaves the record as it was: the seed goes on as the
// record's own song, without a restart, and Next takes the record's next song.
void PlayQueue::handSeedBack()
{
    QVariantList list;
    int index = -1;
    QString key;
    QVariantMap album;
    // The saved queue is restored whole when there is one. Otherwise the record is built anew from
    // the folder and index the seed carries.
    if (!m_radioUndo.isEmpty()) {
        list = m_radioUndo.value(QStringLiteral("list")).toList();
        index = m_radioUndo.value(QStringLiteral("index")).toInt();
        key = text(m_radioUndo, "key");
        album = m_radioUndo.value(QStringLiteral("album")).toMap();
    } else {
        const QVariantMap seed = m_list.constFirst().toMap();
        const QString dir = text(seed, "radioDir");
        QVariant v;
        if (m_library && invokeByName(m_library, "albumByDir", {dir}, &v))
            album = v.toMap();
        list = album.value(QStringLiteral("tracklist")).toList();
        if (list.isEmpty() && m_library && invokeByName(m_library, "tracksFor", {dir}, &v))
            list = v.toList();
        index = int(number(seed, "radioTrackIndex", -1));
        key = albumKey(album);
        // The album's tracklist may be ordered unlike the list the index was taken from, so the
        // path must agree. On a mismatch the queue is left with just the seed.
        if (index >= 0 && index < list.size()
            && text(list.at(index).toMap(), "path") != text(seed, "path"))
            index = -1;
    }
    m_radioUndo.clear();
    if (index < 0 || index >= list.size() || key.isEmpty())
        return;
    setQueue(list, index, key);
    setNpAlbum(album);
    maybeQueueNext();
}

// radioOn is read from the station each time, so there is no copy to update here, only the news to
// pass on.
void PlayQueue::onStationOnChanged() { emit radioChanged(); }

// The radio's rules as playFrom takes a track (the index is valid).
void PlayQueue::radioOnPlayFrom(const QString &key)
{
    // Whatever starts playing closes an open question, so its countdown can't start the radio over
    // the new song.
    clearAsk();
    if (radioOn() && key != radioKey)
        stopRadio();
    else if (!radioOn() && !m_radioNote.isEmpty())
        setRadioNote(QString());
    if (key != radioKey) {
        setRadioEnding(false);
    } else if (m_radioEnding) {
        setRadioNote(endingNote);
    } else if (m_radioWaiting) {
        m_radioWaiting = false;
        m_radioNote.clear();
        emit radioChanged();
    }
    // Kept last, and the note set after stopRadio, because stopRadio clears the note.
    if (phoneActive() && key == radioKey) {
        stopRadio();
        setRadioNote(QStringLiteral("the radio plays on this machine. The output moved to the phone"));
    }
}

// At the end of the queue: a running radio waits for picks, an ending one stops; otherwise the
// radio may carry on. True when the radio took the end.
bool PlayQueue::radioAtEnd()
{
    if (radioOn() && !m_radioEnding && m_key == radioKey) {
        // Set before the station is called, so that picks arriving during the call already find
        // the queue waiting.
        m_radioWaiting = true;
        m_radioNote = QStringLiteral("finding the next one…");
        emit radioChanged();
        stationCall("more", {4});
        return true;
    }
    // An ending radio has nothing more to play, and returning here keeps carryOnAfterEnd from
    // starting it again.
    if (radioOn() && m_radioEnding)
        return true;
    carryOnAfterEnd();
    return false;
}

void PlayQueue::carryOnAfterEnd()
{
    if (!radioAvailable() || radioOn() || m_index < 0 || m_index + 1 < m_list.size())
        return;
    const QVariantMap last = currentTrackRecord();
    QString sdir = !text(last, "radioDir").isEmpty() ? text(last, "radioDir") : text(m_album, "path");
    // In a mixed queue the index isn't the song's place in its record, so -1 is passed and the
    // title has to name it.
    int sidx = isTrackQueue(m_key) ? -1 : m_index;
    QString title = text(last, "title");
    // When the current track belongs to the album in m_failAlbum, the last song really heard is
    // the better start, if one is known.
    if (!m_failAlbum.isEmpty() && m_failAlbum == albumKeyAt(m_index) && !text(m_lastHeard, "dir").isEmpty()) {
        sdir = text(m_lastHeard, "dir");
        sidx = int(number(m_lastHeard, "index", -1));
        title = text(m_lastHeard, "title");
    }
    if (sdir.isEmpty())
        return;
    // 1 carries on, 0 doesn't, and -1 or no remote leaves it to the listener's switch. A remote
    // without this property reads as 0.
    const int wants = m_remote ? m_remote->property("afterEndWanted").toInt() : -1;
    if (wants == 1 || (wants == -1 && m_radioAfterEnd)) {
        continueRadio(sdir, title, sidx);
        return;
    }
    // A listener who has answered already and left the switch off isn't asked again.
    if (wants == 0 || m_radioAfterAsked || phoneActive())
        return;
    m_askTitle = title;
    m_askIndex = sidx;
    m_askCount = radioAskSeconds;
    m_askSeen = m_windowScreen == QLatin1String("wall");
    m_askHover = false;
    m_askDir = sdir;
    m_askTick.start(1000);
    emit radioAskChanged();
}

void PlayQueue::onAskTick()
{
    if (m_askDir.isEmpty()) {
        m_askTick.stop();
        return;
    }
    // Checked before the hover test, so a question counts as seen even while its countdown is
    // held. Once true, it stays so for this question.
    if (m_windowScreen == QLatin1String("wall"))
        m_askSeen = true;
    if (m_askHover)
        return;
    // One step a second: a count of 3 goes to 2, 1 and 0, and the third tick acts.
    --m_askCount;
    emit radioAskChanged();
    if (m_askCount > 0)
        return;
    const QString dir = m_askDir, title = m_askTitle;
    const int index = m_askIndex;
    const bool seen = m_askSeen;
    clearAsk();
    // Silence counts as a lasting yes only if the question was on screen. Unseen, the radio
    // carries on this once and the switches stay as they were.
    if (seen) {
        setRadioAfterAsked(true);
        setRadioAfterEnd(true);
    }
    m_radioAskAuto = true;
    emit radioChanged();
    continueRadio(dir, title, index);
}

// An answer that comes after the question has closed is ignored. Either answer is stored, so it
// holds for later endings too.
void PlayQueue::answerRadioAsk(bool yes)
{
    if (m_askDir.isEmpty())
        return;
    setRadioAfterAsked(true);
    setRadioAfterEnd(yes);
    const QString dir = m_askDir, title = m_askTitle;
    const int index = m_askIndex;
    clearAsk();
    if (yes)
        continueRadio(dir, title, index);
}

// What of a radio song was really heard: the position, or the length when it ended at 0.
void PlayQueue::radioHeard(qlonglong ms)
{
    // Rounded to whole seconds: 1499 ms reports 1, 500 ms also 1, and 499 ms gives 0 and isn't
    // reported.
    const qlonglong secs = std::llround(double(ms) / 1000.0);
    if (secs > 0)
        stationCall("heard", {secs});
}

} // namespace velmora
