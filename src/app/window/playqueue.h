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

public:
    // How long the failure line waits before going on, and how long it stays once music is heard.
    static constexpr int goOnMs = 4000;
    static constexpr int noteClearMs = 6000;
    static constexpr qint64 heardMs = 1500;
    static constexpr qint64 creditMs = 10000;

    explicit PlayQueue(QObject *engine, QObject *library, QObject *parent = nullptr);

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

    Q_INVOKABLE void playFrom(const QVariantList &list, int i, const QString &key);
    // Plays track i of a record as an album queue; the record becomes the now-playing record.
    Q_INVOKABLE void playAlbum(const QVariantMap &album, int i);
    Q_INVOKABLE void maybeQueueNext();
    Q_INVOKABLE void playArea(int area);
    Q_INVOKABLE void playNext();
    Q_INVOKABLE void skipNext();
    Q_INVOKABLE void playPrev();
    Q_INVOKABLE void syncNpToIndex();
    // Selects a queue without playing it (a queue restored from the previous run).
    Q_INVOKABLE void cue(const QVariantList &list, int i, const QString &key, const QVariantMap &album);
    // Appends tracks to the end of the playing queue and re-arms the next one.
    Q_INVOKABLE void append(const QVariantList &tracks);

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

private slots:
    void onPlayingChanged();
    void onTrackFailed();
    void onOutputLost();
    void onTrackFinished();
    void onSegmentAdvanced();
    void onPositionChanged();
    void onGoOn();

private:
    void setQueue(const QVariantList &list, int i, const QString &key);
    void setIndex(int i);
    void setFailNote(const QString &note);
    bool engineCall(const char *method, const QVariantList &args);
    QVariant engineValue(const char *name) const;
    void libraryCall(const char *method, const QVariantList &args);
    QString keyOf(const QString &path) const;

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
    QVariantMap m_lastHeard;
    QString m_heardKey;
    QString m_lastNoted;

    QTimer m_failGoOn;
    QTimer m_failNoteClear;
    QTimer m_versionNoteClear;
};

} // namespace velmora
