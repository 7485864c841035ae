#include "playqueue.h"

#include "invokebyname.h"
#include "audio/audiosink.h"
#include "common/loc.h"

#include <QtCore/QDebug>
#include <QtCore/QMetaMethod>
#include <QtCore/QSet>

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

QString text(const QVariantMap &m, const char *key) { return m.value(QLatin1String(key)).toString(); }
bool flag(const QVariantMap &m, const char *key) { return m.value(QLatin1String(key)).toBool(); }
qlonglong number(const QVariantMap &m, const char *key, qlonglong absent)
{
    const QVariant v = m.value(QLatin1String(key));
    return v.isValid() && !v.isNull() ? v.toLongLong() : absent;
}

// The folder of a path: the text before its last "/", when that "/" is not the first character.
QString folderOf(const QString &path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash > 0 ? path.left(slash) : path;
}

} // namespace

PlayQueue::PlayQueue(QObject *engine, QObject *library, QObject *parent)
    : QObject(parent)
    , m_engine(engine)
    , m_library(library)
{
    m_failGoOn.setSingleShot(true);
    m_failGoOn.setInterval(goOnMs);
    m_failNoteClear.setSingleShot(true);
    m_failNoteClear.setInterval(noteClearMs);
    m_versionNoteClear.setSingleShot(true);
    m_versionNoteClear.setInterval(6000);
    connect(&m_failGoOn, &QTimer::timeout, this, &PlayQueue::onGoOn);
    connect(&m_failNoteClear, &QTimer::timeout, this, [this] { setFailNote(QString()); });
    connect(&m_versionNoteClear, &QTimer::timeout, this, [this] { setVersionNote(QString()); });
    connect(&m_askTick, &QTimer::timeout, this, &PlayQueue::onAskTick);
    m_hintClear.setSingleShot(true);
    connect(&m_hintClear, &QTimer::timeout, this, [this] {
        if (!m_radioHintShowing)
            return;
        m_radioHintShowing = false;
        m_radioNote.clear();
        emit radioChanged();
    });

    if (!m_engine)
        return;
    // By signature, so that any object with the engine's signals can stand in for it.
    const struct
    {
        const char *signal;
        const char *slot;
    } wires[] = {
        {SIGNAL(playingChanged()), SLOT(onPlayingChanged())},   {SIGNAL(trackFailed()), SLOT(onTrackFailed())},
        {SIGNAL(outputLost()), SLOT(onOutputLost())},           {SIGNAL(trackFinished()), SLOT(onTrackFinished())},
        {SIGNAL(segmentAdvanced()), SLOT(onSegmentAdvanced())}, {SIGNAL(positionChanged()), SLOT(onPositionChanged())},
    };
    for (const auto &w : wires) {
        if (!connect(m_engine, w.signal, this, w.slot))
            qWarning().noquote() << QStringLiteral("[queue] the engine has no signal %1").arg(QLatin1String(w.signal + 1));
    }
}

// ---- Small members ---------------------------------------------------------------------------

void PlayQueue::setNpAlbum(const QVariantMap &album)
{
    m_album = album;
    emit npAlbumChanged();
}

void PlayQueue::setNpCued(bool cued)
{
    if (m_cued == cued)
        return;
    m_cued = cued;
    emit npCuedChanged();
}

void PlayQueue::setVersionNote(const QString &note)
{
    if (m_versionNote != note) {
        m_versionNote = note;
        emit versionNoteChanged();
    }
    if (!note.isEmpty())
        m_versionNoteClear.start();
}

void PlayQueue::setFailNote(const QString &note)
{
    m_failNote = note;
    emit failNoteChanged();
}

QVariantMap PlayQueue::currentTrackRecord() const
{
    return m_index >= 0 && m_index < m_list.size() ? m_list.at(m_index).toMap() : QVariantMap();
}

bool PlayQueue::isTrackQueue(const QString &key)
{
    return key.startsWith(QLatin1String("pl:")) || key.startsWith(QLatin1String("box:"))
        || key.startsWith(QLatin1String("radio:"));
}

QString PlayQueue::albumKey(const QVariantMap &album)
{
    const QString path = text(album, "path");
    return path.isEmpty() ? text(album, "title") + QLatin1Char('|') + text(album, "artist") : path;
}

QVariantMap PlayQueue::trackAlbum(const QVariantMap &t)
{
    QVariantMap a;
    a.insert(QStringLiteral("title"), !text(t, "albumTitle").isEmpty() ? text(t, "albumTitle") : text(t, "title"));
    a.insert(QStringLiteral("artist"), text(t, "artist"));
    a.insert(QStringLiteral("genre"), text(t, "genre"));
    a.insert(QStringLiteral("cover"), text(t, "cover"));
    QString folder;
    if (flag(t, "bluray"))
        folder = text(t, "bdDisc");
    else if (!text(t, "iso").isEmpty())
        folder = folderOf(text(t, "iso"));
    else if (!text(t, "path").isEmpty())
        folder = folderOf(text(t, "path"));
    a.insert(QStringLiteral("path"), folder.isEmpty() ? QString() : loc::key(folder));
    a.insert(QStringLiteral("badge"), QString());
    // The colours of a record without a sleeve: the palette's ink46 and gold22.
    a.insert(QStringLiteral("base"), QStringLiteral("#2e2820"));
    a.insert(QStringLiteral("accent"), QStringLiteral("#c9a25a"));
    a.insert(QStringLiteral("tracks"), 1);
    a.insert(QStringLiteral("tracklist"), QVariantList{t});
    a.insert(QStringLiteral("synthetic"), true);
    return a;
}

QString PlayQueue::trackId(const QVariantMap &t)
{
    if (t.isEmpty())
        return QString();
    const auto n = [&t](const char *key) { return QString::number(number(t, key, 0)); };
    if (flag(t, "sacd"))
        return QStringLiteral("sacd:%1:%2:%3").arg(text(t, "iso"), n("track"), n("area"));
    if (flag(t, "dvda"))
        return QStringLiteral("dvda:%1:%2").arg(text(t, "iso"), n("track"));
    if (flag(t, "bluray"))
        return QStringLiteral("bd:%1:%2:%3").arg(text(t, "bdDisc"), n("record"), n("track"));
    return QStringLiteral("file:%1:%2").arg(text(t, "path"), n("startMs"));
}

QVariantList PlayQueue::rowsToggled(const QVariantList &selected, int row)
{
    QVariantList out;
    bool wasSelected = false;
    for (const QVariant &r : selected) {
        if (r.toInt() == row)
            wasSelected = true;
        else
            out.append(r.toInt());
    }
    if (!wasSelected)
        out.append(row);
    return out;
}

QVariantList PlayQueue::rowsExtended(const QVariantList &selected, int anchor, int row)
{
    QVariantList out;
    QSet<int> have; // a range over a long playlist must not search the list once per row
    for (const QVariant &r : selected) {
        out.append(r.toInt());
        have.insert(r.toInt());
    }
    const int from = anchor < 0 ? row : anchor;
    for (int r = std::min(from, row); r <= std::max(from, row); ++r)
        if (!have.contains(r))
            out.append(r);
    return out;
}

QVariantList PlayQueue::allRows(int count)
{
    QVariantList out;
    for (int r = 0; r < count; ++r)
        out.append(r);
    return out;
}

void PlayQueue::followEditedList(const QVariantList &list, const QString &playingTrackId)
{
    // The queue changes under a pending go-on after a failure.
    m_failGoOn.stop();
    m_failSkipAlbum = false;
    for (int i = 0; i < list.size() && !playingTrackId.isEmpty(); ++i) {
        if (trackId(list.at(i).toMap()) == playingTrackId) {
            m_list = list;
            emit npListChanged();
            setIndex(i);
            maybeQueueNext();
            return;
        }
    }
    // The playing (or cued) track was removed: no highlight on a row that is gone.
    m_list = list;
    emit npListChanged();
    setIndex(-1);
    if (!m_key.isEmpty()) {
        m_key.clear();
        libraryCall("setUiVar", {QStringLiteral("npKey"), m_key});
        emit npKeyChanged();
    }
    setNpCued(false);
    engineCall("stop", {});
}

QString PlayQueue::keyOf(const QString &path) const { return m_keyOf ? m_keyOf(path) : path; }

QString PlayQueue::albumKeyAt(int i) const
{
    if (i < 0 || i >= m_list.size())
        return QString();
    if (!isTrackQueue(m_key))
        return text(m_album, "path");
    const QVariantMap t = m_list.at(i).toMap();
    if (!text(t, "radioDir").isEmpty())
        return text(t, "radioDir");
    if (flag(t, "bluray"))
        return keyOf(text(t, "bdDisc"));
    if (!text(t, "iso").isEmpty())
        return keyOf(text(t, "iso"));
    return keyOf(folderOf(text(t, "path")));
}

bool PlayQueue::engineCall(const char *method, const QVariantList &args)
{
    if (invokeByName(m_engine, method, args))
        return true;
    qWarning().noquote() << QStringLiteral("[queue] the engine cannot take %1 here").arg(QLatin1String(method));
    return false;
}

QVariant PlayQueue::engineValue(const char *name) const { return m_engine ? m_engine->property(name) : QVariant(); }

void PlayQueue::libraryCall(const char *method, const QVariantList &args)
{
    if (m_library && !invokeByName(m_library, method, args))
        qWarning().noquote() << QStringLiteral("[queue] the library cannot take %1").arg(QLatin1String(method));
}

// ---- Starting tracks -------------------------------------------------------------------------

void PlayQueue::setIndex(int i)
{
    if (m_index == i)
        return;
    m_index = i;
    libraryCall("setUiVar", {QStringLiteral("npIndex"), i});
    emit npIndexChanged();
    // The reason of the song now playing is the radio's: it changes with the place.
    if (m_key == radioKey)
        emit radioChanged();
    radioTopUp();
}

// The list, the index and the key, in that order and the key last, so a handler of the key's
// change sees all three consistent.
void PlayQueue::setQueue(const QVariantList &list, int i, const QString &key)
{
    m_list = list;
    emit npListChanged();
    setIndex(i);
    if (m_key != key) {
        const bool radioLeftOrCame = m_key == radioKey || key == radioKey;
        m_key = key;
        libraryCall("setUiVar", {QStringLiteral("npKey"), key});
        emit npKeyChanged();
        if (radioLeftOrCame)
            emit radioChanged();
    }
}

void PlayQueue::playFrom(const QVariantList &list, int i, const QString &key)
{
    // Whatever the listener picks within the pause after a failure replaces the pending go-on.
    m_failGoOn.stop();
    m_failSkipAlbum = false;
    if (i < 0 || i >= list.size())
        return;
    // A failure belongs to the music that failed: other music chosen does not carry it along.
    if (key != m_key && !m_failNote.isEmpty()) {
        m_failNoteClear.stop();
        setFailNote(QString());
    }
    radioOnPlayFrom(key);
    setNpCued(false);
    const QVariantMap t = list.at(i).toMap();
    if (isTrackQueue(key))
        setNpAlbum(trackAlbum(t));

    if (flag(t, "sacd")) {
        setQueue(list, i, key);
        const int area = m_area == 1 && number(t, "mchChannels", 0) > 2 ? 1 : int(number(t, "area", 0));
        if (area != m_area) {
            m_area = area;
            emit npActiveAreaChanged();
        }
        engineCall("playSacd", {text(t, "iso"), m_area, number(t, "track", 0)});
    } else if (flag(t, "bluray")) {
        setQueue(list, i, key);
        engineCall("playBluray", {text(t, "bdDisc"), number(t, "record", 0), number(t, "track", 0)});
    } else if (flag(t, "dvda")) {
        setQueue(list, i, key);
        engineCall("playDvdAudio", {text(t, "iso"), number(t, "track", 0)});
    } else if (text(t, "path").isEmpty()) {
        // Its drive is absent: nothing plays and the queue stays where it was.
        qInfo().noquote() << QStringLiteral("[queue] “%1” has no file here now (its drive is absent)")
                                 .arg(text(t, "title"));
        return;
    } else {
        setQueue(list, i, key);
        if (flag(t, "dsd"))
            engineCall("playDsdFile", {text(t, "path")});
        else
            engineCall("play", {text(t, "path"), number(t, "startMs", 0), number(t, "endMs", -1)});
    }
    maybeQueueNext();
}

void PlayQueue::playAlbum(const QVariantMap &album, int i)
{
    setNpAlbum(album);
    playFrom(album.value(QStringLiteral("tracklist")).toList(), i, albumKey(album));
}

void PlayQueue::maybeQueueNext()
{
    if (m_index < 0 || m_index + 1 >= m_list.size()) {
        engineCall("clearQueue", {});
        return;
    }
    const QVariantMap cur = m_list.at(m_index).toMap();
    const QVariantMap nxt = m_list.at(m_index + 1).toMap();
    const bool plainNext = !flag(nxt, "sacd") && !flag(nxt, "bluray") && !flag(nxt, "dvda") && !flag(nxt, "dsd");
    if (flag(nxt, "sacd")) {
        if (flag(cur, "sacd") && text(cur, "iso") == text(nxt, "iso")) {
            engineCall("queueNextSacd", {text(nxt, "iso"), m_area, number(nxt, "track", 0)});
            return;
        }
    } else if (flag(nxt, "dsd")) {
        if (flag(cur, "dsd") && !text(nxt, "path").isEmpty()) {
            engineCall("queueNextDsdFile", {text(nxt, "path")});
            return;
        }
    } else if (flag(nxt, "dvda")) {
        if (flag(cur, "dvda") && text(cur, "iso") == text(nxt, "iso")) {
            engineCall("queueNextDvdAudio", {text(nxt, "iso"), number(nxt, "track", 0)});
            return;
        }
    } else if (flag(nxt, "bluray")) {
        if (flag(cur, "bluray") && text(cur, "bdDisc") == text(nxt, "bdDisc")
            && number(cur, "record", 0) == number(nxt, "record", 0)) {
            engineCall("queueNextBluray", {text(nxt, "bdDisc"), number(nxt, "record", 0), number(nxt, "track", 0)});
            return;
        }
    } else if (plainNext && !text(nxt, "path").isEmpty()) {
        if (text(nxt, "path") == text(cur, "path")) {
            // A segment of the same file flows only where it begins within 25 ms of the end.
            const qlonglong endMs = number(cur, "endMs", -1);
            const qlonglong startMs = number(nxt, "startMs", -1);
            if (endMs > 0 && startMs >= 0 && std::llabs(endMs - startMs) <= 25) {
                engineCall("queueNext", {text(nxt, "path"), startMs, number(nxt, "endMs", -1)});
                return;
            }
        } else {
            engineCall("queueNext", {text(nxt, "path"), number(nxt, "startMs", 0), number(nxt, "endMs", -1)});
            return;
        }
    }
    engineCall("clearQueue", {});
}

void PlayQueue::playArea(int area)
{
    if (m_area != area) {
        m_area = area;
        emit npActiveAreaChanged();
    }
    const QVariantMap t = currentTrackRecord();
    const bool active = engineValue("playing").toBool() || engineValue("paused").toBool();
    if (!active || !flag(t, "sacd"))
        return;
    const qlonglong pos = engineValue("position").toLongLong();
    const bool paused = engineValue("paused").toBool();
    engineCall("playSacd", {text(t, "iso"), area, number(t, "track", 0)});
    if (pos > 0)
        engineCall("seek", {pos});
    if (paused)
        engineCall("pause", {});
    maybeQueueNext();
}

void PlayQueue::playNext()
{
    m_failGoOn.stop();
    if (m_index < 0 || m_key.isEmpty())
        return;
    if (m_index + 1 >= m_list.size()) {
        // A running radio waits for its picks; otherwise the radio may carry on, or the music stops
        // here and the queue keeps its place.
        if (!radioAtEnd())
            emit queueEnded();
        return;
    }
    playFrom(m_list, m_index + 1, m_key);
}

void PlayQueue::skipNext()
{
    if (radioOn() && m_key == radioKey && m_index >= 0 && m_index + 1 < m_list.size()) {
        const qlonglong pos = engineValue("position").toLongLong();
        if (pos > 0)
            radioHeard(pos);
        const QVariantMap cur = currentTrackRecord();
        if (!text(cur, "radioDir").isEmpty() && !flag(cur, "radioSeed")) {
            stationCall("skipped", {text(cur, "radioDir")});
            // Later songs by the artist turned down go too.
            const auto fold = [this](const QString &name) {
                QVariant v;
                return m_library && invokeByName(m_library, "fold", {name}, &v) ? v.toString() : name.toLower();
            };
            const QString artist = fold(text(cur, "artist"));
            QVariantList kept = m_list.mid(0, m_index + 1);
            for (int i = m_index + 1; i < m_list.size(); ++i) {
                if (fold(text(m_list.at(i).toMap(), "artist")) != artist)
                    kept.append(m_list.at(i));
            }
            if (kept.size() != m_list.size()) {
                m_list = kept;
                emit npListChanged();
            }
        }
    }
    playNext();
}

void PlayQueue::playPrev() { playFrom(m_list, m_index - 1, m_key); }

void PlayQueue::syncNpToIndex()
{
    if (!isTrackQueue(m_key) || m_index < 0 || m_index >= m_list.size())
        return;
    setNpAlbum(trackAlbum(m_list.at(m_index).toMap()));
}

void PlayQueue::leaveCued()
{
    if (!m_cued)
        return;
    setNpCued(false);
    if (m_failNote.isEmpty() || engineValue("playing").toBool() || engineValue("paused").toBool())
        return;
    m_failNoteClear.stop();
    setFailNote(QString());
}

void PlayQueue::cue(const QVariantList &list, int i, const QString &key, const QVariantMap &album)
{
    if (i < 0 || i >= list.size())
        return;
    setNpAlbum(album);
    setQueue(list, i, key);
    setNpCued(true);
}

void PlayQueue::append(const QVariantList &tracks)
{
    if (tracks.isEmpty() || m_key.isEmpty())
        return;
    m_list += tracks;
    emit npListChanged();
    // The armed next track must stay the one after the playing one.
    if (m_index + 1 == m_list.size() - tracks.size())
        maybeQueueNext();
}

// ---- The engine's events ---------------------------------------------------------------------

void PlayQueue::onPlayingChanged() { libraryCall("setListening", {engineValue("playing").toBool()}); }

void PlayQueue::onTrackFailed()
{
    // A double click, or Play pressed again on the track that just failed, is one listener action:
    // it neither counts as another record failing nor passes over the rest of this one.
    const QString failed = QStringLiteral("%1#%2#%3").arg(m_key).arg(m_index).arg(trackId(currentTrackRecord()));
    if (failed == m_failTrack) {
        if (m_failTrackGoesOn) {
            m_failSkipAlbum = m_failTrackSkips;
            m_failGoOn.start();
        }
        return;
    }
    m_failTrack = failed;
    m_failTrackGoesOn = false;
    const QString album = albumKeyAt(m_index);
    const bool repeat = !album.isEmpty() && album == m_failAlbum;
    m_failAlbum = album;
    if (!repeat)
        ++m_failStreak;
    QString why = engineValue("formatInfo").toString();
    if (why.isEmpty())
        why = QStringLiteral("it could not be played");
    if (m_failStreak < 3) {
        QString name = text(m_album, "title");
        if (name.isEmpty())
            name = QStringLiteral("this record");
        m_failSkipAlbum = repeat;
        m_failTrackGoesOn = true;
        m_failTrackSkips = repeat;
        setFailNote(repeat ? QStringLiteral("“%1” can't be played: %2. Skipping it…").arg(name, why)
                           : QStringLiteral("Couldn't play this track: %1. Going on…").arg(why));
        m_failGoOn.start();
        return;
    }
    // Three records in a row: the drive has most likely gone; running the queue through helps no one.
    if (radioOn()) {
        stopRadio();
        setRadioNote(QStringLiteral("three in a row could not be played. The drive may be unplugged, or those files "
                                    "may not be all here"));
        setFailNote(QString());
        return;
    }
    setFailNote(QStringLiteral("three records in a row couldn't be played. The drive may be unplugged. Stopped."));
    // Nothing goes on that could clear it: the line says it for a while, not on every page for good.
    m_failNoteClear.start();
}

void PlayQueue::onGoOn()
{
    if (m_failSkipAlbum) {
        int i = m_index;
        while (i + 1 < m_list.size() && albumKeyAt(i + 1) == m_failAlbum)
            ++i;
        setIndex(i);
        m_failSkipAlbum = false;
    }
    playNext();
}

void PlayQueue::onOutputLost()
{
    m_failStreak = 0;
    const QString why = engineValue("formatInfo").toString();
    if (radioOn()) {
        stopRadio();
        setRadioNote(QStringLiteral("the music stopped and cannot go on: %1").arg(why));
        emit failNoteChanged();
        return;
    }
    // Nothing sounds and nothing goes on by itself: the listener is told why in the bar, and the
    // track waits cued, so Play tries it again once another output is chosen.
    setNpCued(m_index >= 0 && m_index < m_list.size());
    QString said = why.trimmed();
    // With nowhere to play, choosing another output would be no help: the sentence says what to do.
    if (said != noSoundOutputText()) {
        if (said.isEmpty())
            said = QStringLiteral("The sound output stopped.");
        else if (!QStringLiteral(".!?…").contains(said.back()))
            said += QLatin1Char('.');
        said += QStringLiteral(" Choose another output and press Play.");
    }
    setFailNote(said);
    // The output picker keeps saying what is wrong with the output; the line goes after a while.
    m_failNoteClear.start();
}

void PlayQueue::onTrackFinished()
{
    if (radioOn() && m_key == radioKey) {
        const qlonglong pos = engineValue("position").toLongLong();
        const qlonglong dur = engineValue("duration").toLongLong();
        radioHeard(std::min(pos > 0 ? pos : dur, dur));
        if (m_radioEnding && m_index + 1 >= m_list.size()) {
            stopRadio();
            return;
        }
    }
    playNext();
}

void PlayQueue::onSegmentAdvanced()
{
    if (m_index + 1 >= m_list.size())
        return;
    setIndex(m_index + 1);
    syncNpToIndex();
    maybeQueueNext();
}

void PlayQueue::onPositionChanged()
{
    if (!engineValue("playing").toBool() || m_index < 0)
        return;
    const qlonglong pos = engineValue("position").toLongLong();
    const QString key = m_key + QLatin1Char('#') + QString::number(m_index);
    if (pos > heardMs && key != m_heardKey) {
        m_heardKey = key;
        m_failStreak = 0;
        m_failAlbum.clear();
        m_failTrack.clear();
        const QString album = albumKeyAt(m_index);
        if (!album.isEmpty()) {
            m_lastHeard = {{QStringLiteral("dir"), album},
                           {QStringLiteral("title"), text(currentTrackRecord(), "title")},
                           {QStringLiteral("index"), isTrackQueue(m_key) ? -1 : m_index}};
            emit lastHeardChanged();
        }
        if (!m_failNote.isEmpty())
            m_failNoteClear.start();
    }
    if (pos > creditMs && key != m_lastNoted) {
        m_lastNoted = key;
        const QVariantMap t = currentTrackRecord();
        const QString genre = text(t, "genre").isEmpty() ? text(m_album, "genre") : text(t, "genre");
        // A track with its own artist credits that artist alone; otherwise the record and its folder.
        if (!text(t, "artist").isEmpty())
            libraryCall("notePlayed", {text(t, "artist"), genre, QString()});
        else
            libraryCall("notePlayed", {text(m_album, "artist"), genre, text(m_album, "path")});
    }
}

} // namespace velmora
