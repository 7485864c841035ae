// One listening comparison of two or three versions of a song: which versions take part (A, B, C),
// which is heard, how their levels are matched, the preparation's progress, whether it plays or
// has ended, where ordinary playback resumes afterwards, the blind test, and the words for each
// version. Published to QML as "compare"; the phone remote drives the same object.
#pragma once
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QTimer>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>

#include <functional>
#include <random>
#include <vector>

class AudioEngine;

namespace velmora {

// Whether one row of a versions list may take part in a comparison (always stereo against stereo).
bool comparableVersion(const QVariantMap &row);

// The blind test's arithmetic: the chance that one of n versions is named at least w times in m
// random rounds, and that chance in words.
double chanceOfReaching(int m, int n, int w);
QString oddsPhrase(double p);

class CompareSession : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int gen READ gen NOTIFY changed)
    Q_PROPERTY(QString phase READ phase NOTIFY changed)
    Q_PROPERTY(bool ready READ ready NOTIFY changed)
    Q_PROPERTY(QString ownerKind READ ownerKind NOTIFY changed)
    Q_PROPERTY(QString ownerId READ ownerId NOTIFY changed)
    Q_PROPERTY(QString ownerName READ ownerName NOTIFY changed)
    Q_PROPERTY(QString pageDir READ pageDir NOTIFY changed)
    Q_PROPERTY(int track READ track NOTIFY changed)
    Q_PROPERTY(QString song READ song NOTIFY changed)
    Q_PROPERTY(QVariantList picks READ picks NOTIFY changed)
    Q_PROPERTY(QVariantList progress READ progress NOTIFY changed)
    Q_PROPERTY(QVariantMap result READ result NOTIFY changed)
    Q_PROPERTY(int level READ level NOTIFY changed)
    Q_PROPERTY(int selected READ selected NOTIFY changed)
    Q_PROPERTY(bool exclusive READ exclusive NOTIFY changed)
    Q_PROPERTY(QString endWhy READ endWhy NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QString notes READ notes NOTIFY changed)
    Q_PROPERTY(QString allWord READ allWord NOTIFY changed)
    Q_PROPERTY(bool blindOn READ blindOn NOTIFY changed)
    Q_PROPERTY(bool blindIntro READ blindIntro NOTIFY changed)
    Q_PROPERTY(bool blindDone READ blindDone NOTIFY changed)
    Q_PROPERTY(int blindRound READ blindRound NOTIFY changed)
    Q_PROPERTY(int blindRounds READ blindRounds NOTIFY changed)
    Q_PROPERTY(int blindMax READ blindMax CONSTANT)
    Q_PROPERTY(int blindSel READ blindSel NOTIFY changed)
    Q_PROPERTY(QString blindSummary READ blindSummary NOTIFY changed)
    Q_PROPERTY(int liveTrack READ liveTrack NOTIFY changed)
    Q_PROPERTY(QVariantMap resumePoint READ resumePoint NOTIFY changed)
    Q_PROPERTY(bool pageStillPlaying READ pageStillPlaying WRITE setPageStillPlaying NOTIFY changed)

public:
    // What the session asks of the side that reads the versions' track lists and prepares them (the
    // library), installed by the program; its answers come back through preparationProgress and
    // preparationReady. Without one no preparation is ever asked for.
    struct Preparation
    {
        std::function<void(const QVariantList &requests, const QString &pageDir, int track, qint64 atMs,
                           const QVariantList &rates)>
            later;
        std::function<void()> cancel;
    };

    explicit CompareSession(AudioEngine &engine, QObject *parent = nullptr);

    // Installed once at start-up, before any comparison is started.
    void setPreparation(Preparation preparation) { m_preparation = std::move(preparation); }
    // A version's measuring has come this far (0 to 1), and the preparation's answer (or
    // {"error": text}).
    void preparationProgress(int index, double fraction);
    void preparationReady(const QVariantMap &result);

    int gen() const { return m_gen; }
    QString phase() const { return m_phase; }
    bool ready() const { return m_ready; }
    QString ownerKind() const { return m_ownerKind; }
    QString ownerId() const { return m_ownerId; }
    QString ownerName() const { return m_ownerName; }
    QString pageDir() const { return m_pageDir; }
    int track() const { return m_track; }
    QString song() const { return m_song; }
    QVariantList picks() const { return m_picks; }
    QVariantList progress() const;
    QVariantMap result() const { return m_result; }
    int level() const { return m_level; }
    int selected() const { return m_blindOn && !m_blindDone ? -1 : m_selected; }
    bool exclusive() const { return m_exclusive; }
    QString endWhy() const { return m_endWhy; }
    QString error() const { return m_error; }
    QString notes() const;
    QString allWord() const;
    bool blindOn() const { return m_blindOn; }
    bool blindIntro() const { return m_blindIntro; }
    bool blindDone() const { return m_blindDone; }
    int blindRound() const { return m_blindRound; }
    int blindRounds() const { return m_blindRounds; }
    int blindMax() const { return 30; }
    int blindSel() const { return m_blindSel; }
    QString blindSummary() const;
    int liveTrack() const { return m_liveTrack; }
    QVariantMap resumePoint() const { return m_resumePoint; }
    bool pageStillPlaying() const { return m_pageStillPlaying; }
    void setPageStillPlaying(bool on);

    Q_INVOKABLE QString start(const QVariantList &picks, const QString &pageDir, int track, qlonglong atMs, int liveTrack,
                              const QString &song, const QString &ownerKind, const QString &ownerId,
                              const QString &ownerName, bool force);
    Q_INVOKABLE bool press(int i, int gen = -1);
    Q_INVOKABLE bool setLevel(int l, int gen = -1);
    Q_INVOKABLE bool refused(int l) const;
    Q_INVOKABLE bool playAgain(int gen = -1);
    Q_INVOKABLE bool changeSong(int track, const QString &song, int gen = -1);
    Q_INVOKABLE bool stop(int gen = -1);
    Q_INVOKABLE void stopIfDesktop();
    Q_INVOKABLE void clearResume();

    Q_INVOKABLE bool blindStart(int gen = -1);
    Q_INVOKABLE bool blindBegin(int gen = -1);
    Q_INVOKABLE bool blindPress(int k, int gen = -1);
    Q_INVOKABLE bool blindAnswer(int round, bool noDiff, int gen = -1);
    Q_INVOKABLE bool blindMore(int gen = -1);
    Q_INVOKABLE bool blindStop(int gen = -1);

    Q_INVOKABLE QVariantMap info(int i) const;
    Q_INVOKABLE QVariantMap snapshot(bool forRemote) const;

    // Tests draw the button orders from a generator of their own.
    void seedShuffle(unsigned seed) { m_random.seed(seed); }

Q_SIGNALS:
    void changed();
    void readyReached();

private:
    void scheduleChanged();
    void resetState();
    bool accepts(int gen) const;
    void onSongFinished();
    void onCompareStopped();
    void onPlayingChanged();
    void playFromMs(qint64 ms);
    bool selectVersion(int i);
    bool perfFirst() const;
    void shuffleRound();

    AudioEngine &m_engine;
    Preparation m_preparation;
    QTimer m_changeTimer;
    int m_gen = 0;
    QString m_phase;
    bool m_ready = false;
    QString m_ownerKind, m_ownerId, m_ownerName, m_pageDir, m_song, m_endWhy, m_error;
    int m_track = 0;
    int m_liveTrack = -1;
    int m_level = 0;
    int m_selected = 0;
    qint64 m_startPosMs = 0;
    bool m_exclusive = false;
    bool m_pageStillPlaying = false;
    QVariantMap m_resumePoint;
    QVariantList m_picks;
    double m_progress[3] = {0, 0, 0};
    int m_pendingLevel = -1;
    int m_pendingSelected = -1;
    QVariantMap m_result;
    bool m_blindOn = false, m_blindIntro = false, m_blindDone = false;
    int m_blindRound = 0, m_blindRounds = 6, m_blindSel = 0;
    std::vector<int> m_buttonOrder;
    std::vector<int> m_answers;
    std::mt19937 m_random;
};

} // namespace velmora
