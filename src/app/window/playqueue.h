#pragma once
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QTimer>
#include <QtCore/QVariant>

#include <functional>

namespace velmora {

// The now-playing queue of the window, kept apart from the record in view so that browsing never
// interrupts playback. It starts tracks, arms the engine with the next one for a gapless change,
// and answers the engine's events: a flow moves the index on, an end plays the next, a failure
// shows a line and goes on after a pause, and a track heard long enough is credited.
// The engine and the library are reached by name, so the window's tests can hand in stand-ins.
class PlayQueue : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantList npList READ npList NOTIFY npListChanged)
    Q_PROPERTY(int npIndex READ npIndex NOTIFY npIndexChanged)
    Q_PROPERTY(QString npKey READ npKey NOTIFY npKeyChanged)
    Q_PROPERTY(QVariantMap npAlbum READ npAlbum WRITE setNpAlbum NOTIFY npAlbumChanged)
    Q_PROPERTY(int npActiveArea READ npActiveArea NOTIFY npActiveAreaChanged)
    Q_PROPERTY(bool npCued READ npCued WRITE setNpCued NOTIFY npCuedChanged)
    Q_PROPERTY(QString failNote READ failNote NOTIFY failNoteChanged)
    Q_PROPERTY(QString versionNote READ versionNote WRITE setVersionNote NOTIFY versionNoteChanged)
    Q_PROPERTY(int failStreak READ failStreak NOTIFY failNoteChanged)
    Q_PROPERTY(QVariantMap lastHeard READ lastHeard NOTIFY lastHeardChanged)
    Q_PROPERTY(QVariantMap currentTrackRecord READ currentTrackRecord NOTIFY npIndexChanged)
    // The radio's side of the queue (playqueue_radio.cpp).
    Q_PROPERTY(bool radioAvailable READ radioAvailable CONSTANT)
    Q_PROPERTY(bool radioOn READ radioOn NOTIFY radioChanged)
    Q_PROPERTY(QString radioNote READ radioNote WRITE setRadioNote NOTIFY radioChanged)
    Q_PROPERTY(QString radioWhy READ radioWhy NOTIFY radioChanged)
    Q_PROPERTY(bool radioEnding READ radioEnding NOTIFY radioChanged)
    Q_PROPERTY(bool radioWaiting READ radioWaiting NOTIFY radioChanged)
    Q_PROPERTY(QVariantList radioKept READ radioKept NOTIFY radioChanged)
    Q_PROPERTY(QVariantMap radioUndo READ radioUndo NOTIFY radioChanged)
    Q_PROPERTY(bool radioAskAuto READ radioAskAuto NOTIFY radioChanged)
    Q_PROPERTY(bool radioHintShowing READ radioHintShowing NOTIFY radioChanged)
    Q_PROPERTY(bool radioAfterEnd READ radioAfterEnd WRITE setRadioAfterEnd NOTIFY radioAskChanged)
    Q_PROPERTY(bool radioAfterAsked READ radioAfterAsked WRITE setRadioAfterAsked NOTIFY radioAskChanged)
    Q_PROPERTY(QString radioAskDir READ radioAskDir NOTIFY radioAskChanged)
    Q_PROPERTY(QString radioAskTitle READ radioAskTitle NOTIFY radioAskChanged)
    Q_PROPERTY(int radioAskIndex READ radioAskIndex NOTIFY radioAskChanged)
    Q_PROPERTY(int radioAskCount READ radioAskCount NOTIFY radioAskChanged)
    Q_PROPERTY(bool radioAskSeen READ radioAskSeen NOTIFY radioAskChanged)
    Q_PROPERTY(bool radioAskHover READ radioAskHover WRITE setRadioAskHover NOTIFY radioAskChanged)
    // The window's screen, which the window keeps here for the question after the end.
    Q_PROPERTY(QString windowScreen MEMBER m_windowScreen)

public:
    // How long the failure line waits before going on, and how long it stays once music is heard.
    static constexpr int goOnMs = 4000;
    static constexpr int noteClearMs = 6000;
    static constexpr qint64 heardMs = 1500;
    static constexpr qint64 creditMs = 10000;

    explicit PlayQueue(QObject *engine, QObject *library, QObject *parent = nullptr);

    // Tests: shorter failure pauses than goOnMs and noteClearMs, so a test of them need not wait
    // the real ones out.
    void setFailPausesForTest(int goOn, int noteClear)
    {
        m_failGoOn.setInterval(goOn);
        m_failNoteClear.setInterval(noteClear);
    }
    int failGoOnForTest() const { return m_failGoOn.interval(); }
    int failNoteClearForTest() const { return m_failNoteClear.interval(); }

    // Folder key of a path; the identity until the program's key function is handed in.
    void setKeyOf(std::function<QString(const QString &)> keyOf) { m_keyOf = std::move(keyOf); }

    QVariantList npList() const { return m_list; }
    int npIndex() const { return m_index; }
    QString npKey() const { return m_key; }
    QVariantMap npAlbum() const { return m_album; }
    void setNpAlbum(const QVariantMap &album);
    int npActiveArea() const { return m_area; }
    bool npCued() const { return m_cued; }
    void setNpCued(bool cued);
    QString failNote() const { return m_failNote; }
    QString versionNote() const { return m_versionNote; }
    void setVersionNote(const QString &note);
    int failStreak() const { return m_failStreak; }
    QVariantMap lastHeard() const { return m_lastHeard; }
    QVariantMap currentTrackRecord() const;

    Q_INVOKABLE static bool isTrackQueue(const QString &key);
    Q_INVOKABLE static QString albumKey(const QVariantMap &album);
    Q_INVOKABLE static QVariantMap trackAlbum(const QVariantMap &track);
    Q_INVOKABLE QString albumKeyAt(int i) const;
    // A track's identity that survives edits of its list.
    Q_INVOKABLE static QString trackId(const QVariantMap &track);
    Q_INVOKABLE QString playingId() const { return trackId(currentTrackRecord()); }
    // The playing list was edited: the queue follows the track it played, or stops when that
    // track is gone.
    Q_INVOKABLE void followEditedList(const QVariantList &list, const QString &playingTrackId);
    // The rows selected in a playlist, as row numbers. A Ctrl+click toggles one row; a Shift+click
    // adds every row from the anchor (the row itself when there is none, -1) to the clicked one and
    // never takes a row away.
    Q_INVOKABLE static QVariantList rowsToggled(const QVariantList &selected, int row);
    Q_INVOKABLE static QVariantList rowsExtended(const QVariantList &selected, int anchor, int row);
    Q_INVOKABLE static QVariantList allRows(int count);

    Q_INVOKABLE void playFrom(const QVariantList &list, int i, const QString &key);
    // Plays track i of a record as an album queue; the record becomes the now-playing record.
    Q_INVOKABLE void playAlbum(const QVariantMap &album, int i);
    Q_INVOKABLE void maybeQueueNext();
    Q_INVOKABLE void playArea(int area);
    Q_INVOKABLE void playNext();
    Q_INVOKABLE void skipNext();
    Q_INVOKABLE void playPrev();
    Q_INVOKABLE void syncNpToIndex();
    // The listener left the track that waited cued (another record or playlist opened): the play
    // button plays what is shown now, and with nothing sounding a failure of what was left goes too.
    Q_INVOKABLE void leaveCued();
    // Selects a queue without playing it (a queue restored from the previous run).
    Q_INVOKABLE void cue(const QVariantList &list, int i, const QString &key, const QVariantMap &album);
    // Appends tracks to the end of the playing queue and re-arms the next one.
    Q_INVOKABLE void append(const QVariantList &tracks);

    // ---- The radio (playqueue_radio.cpp) ---------------------------------------------------------
    static inline const QString radioKey = QStringLiteral("radio:");
    static constexpr int radioAskSeconds = 7;
    static constexpr int radioHintMs = 20000;
    // The station (the radio's chooser) and the phone server, reached by name; either may be null.
    // A station whose "standIn" property is true is none: nothing offers or starts the radio.
    void setStation(QObject *station);
    void setRemote(QObject *remote) { m_remote = remote; }
    bool radioAvailable() const;
    bool radioOn() const;
    QString radioNote() const { return m_radioNote; }
    void setRadioNote(const QString &note);
    QString radioWhy() const;
    bool radioEnding() const { return m_radioEnding; }
    bool radioWaiting() const { return m_radioWaiting; }
    QVariantList radioKept() const { return m_radioKept; }
    QVariantMap radioUndo() const { return m_radioUndo; }
    bool radioAskAuto() const { return m_radioAskAuto; }
    bool radioHintShowing() const { return m_radioHintShowing; }
    bool radioAfterEnd() const { return m_radioAfterEnd; }
    void setRadioAfterEnd(bool on);
    bool radioAfterAsked() const { return m_radioAfterAsked; }
    void setRadioAfterAsked(bool on);
    QString radioAskDir() const { return m_askDir; }
    QString radioAskTitle() const { return m_askTitle; }
    int radioAskIndex() const { return m_askIndex; }
    int radioAskCount() const { return m_askCount; }
    bool radioAskSeen() const { return m_askSeen; }
    bool radioAskHover() const { return m_askHover; }
    void setRadioAskHover(bool on);
    // Reads the two switches kept between runs (once, when the window is built).
    void readRadioSwitches();

    Q_INVOKABLE void startRadio(const QString &dir, const QString &trackTitle = QString(), int trackIndex = -1);
    Q_INVOKABLE void continueRadio(const QString &dir, const QString &trackTitle = QString(), int trackIndex = -1);
    Q_INVOKABLE void stopRadio();
    Q_INVOKABLE void radioTopUp();
    Q_INVOKABLE bool radioCanGoBack() const;
    Q_INVOKABLE void radioBackToRecord();
    Q_INVOKABLE void radioStopAfterThis();
    Q_INVOKABLE void radioKeepOn();
    Q_INVOKABLE void radioReplan();
    Q_INVOKABLE QVariant trackPlaceNow() const;
    // pageAlbum: the record the window shows, the last resort of a seed.
    Q_INVOKABLE QVariant radioSeedOfNow(const QVariantMap &pageAlbum) const;
    Q_INVOKABLE void radioFromNow(const QVariantMap &pageAlbum);
    // The answer to the question after the end, from the transport bar.
    Q_INVOKABLE void answerRadioAsk(bool yes);

signals:
    void npListChanged();
    void npIndexChanged();
    void npKeyChanged();
    void npAlbumChanged();
    void npActiveAreaChanged();
    void npCuedChanged();
    void failNoteChanged();
    void versionNoteChanged();
    void lastHeardChanged();
    // The queue reached its end with nothing to follow; the music stops here.
    void queueEnded();
    void radioChanged();
    void radioAskChanged();
    // The radio's music should be in front: the window opens the record that sounds.
    void radioFollowWanted();

private slots:
    void onStationPicks(const QVariantList &picks);
    void onStationDry(const QString &why);
    void onStationOnChanged();
    void onAskTick();
    void onPlayingChanged();
    void onTrackFailed();
    void onOutputLost();
    void onTrackFinished();
    void onSegmentAdvanced();
    void onPositionChanged();
    void onGoOn();

private:
    void setQueue(const QVariantList &list, int i, const QString &key);
    void handSeedBack();
    void setIndex(int i);
    void setFailNote(const QString &note);
    bool engineCall(const char *method, const QVariantList &args);
    QVariant engineValue(const char *name) const;
    void libraryCall(const char *method, const QVariantList &args);
    QString keyOf(const QString &path) const;
    void stationCall(const char *method, const QVariantList &args);
    bool phoneActive() const;
    // The radio's rules inside the queue's own steps.
    void radioOnPlayFrom(const QString &key);
    bool radioAtEnd();
    void carryOnAfterEnd();
    void radioHeard(qlonglong ms);
    void setRadioEnding(bool on);
    void setRadioWaiting(bool on);
    void clearAsk();
    QVariantMap radioTrack(const QVariantMap &track, const QVariantMap &album, const QString &dir, int index,
                           const QString &why) const;

    QPointer<QObject> m_engine;
    QPointer<QObject> m_library;
    std::function<QString(const QString &)> m_keyOf;

    QVariantList m_list;
    int m_index = 0;
    QString m_key;
    QVariantMap m_album;
    int m_area = 0;
    bool m_cued = false;

    QString m_failNote;
    QString m_versionNote;
    QString m_failAlbum;
    bool m_failSkipAlbum = false;
    int m_failStreak = 0;
    // The last track that failed (key, index and identity) and whether that failure went on, and
    // past its record: the same track failing again before anything else was tried is the same try.
    QString m_failTrack;
    bool m_failTrackGoesOn = false;
    bool m_failTrackSkips = false;
    QVariantMap m_lastHeard;
    QString m_heardKey;
    QString m_lastNoted;

    QPointer<QObject> m_station;
    QPointer<QObject> m_remote;
    QString m_windowScreen;
    QString m_radioNote;
    bool m_radioEnding = false;
    bool m_radioWaiting = false;
    QVariantList m_radioKept;
    QVariantMap m_radioUndo;
    bool m_radioAskAuto = false;
    bool m_radioHintShowing = false;
    bool m_radioAfterEnd = true;
    bool m_radioAfterAsked = true;
    QString m_askDir;
    QString m_askTitle;
    int m_askIndex = -1;
    int m_askCount = 0;
    bool m_askSeen = false;
    bool m_askHover = false;
    QTimer m_askTick;
    QTimer m_hintClear;

    QTimer m_failGoOn;
    QTimer m_failNoteClear;
    QTimer m_versionNoteClear;
};

} // namespace velmora
