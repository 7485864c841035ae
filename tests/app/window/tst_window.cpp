// The window's QML files with the real library and play queue, and stand-ins for the engine, the
// application service and the album database's download service.
#include "common/pathsforqml.h"
#include "common/runlog.h"
#include "common/settings.h"
#include "desktop/folderportal.h"
#include "desktop/problemreport.h"
#include "library/firstrun/firstrun.h"
#include "app/startup/spacepauses.h"
#include "app/window/playqueue.h"
#include "app/window/windowseams.h"
#include "remotestandin.h"
#include "albumdbfixture.h"
#include "audiofixtures.h"
#include "enginedouble.h"
#include "library/library.h"
#include "common/loc.h"
#include "library/pictures/windowpictures.h"
#include "librarian/compositionswriter.h"
#include "library/scan/filetags.h"
#include "libraryfixture.h"
#include "reportserverfixture.h"
#include "records/currentdatabase.h"
#include "models/modeltypes.h"
#include "testmain.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QSet>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtQml/QQmlComponent>
#include <QtQml/QQmlContext>
#include <QtQml/QQmlEngine>
#include <QtQuick/QQuickWindow>
#include <QtQuickTest/quicktest.h>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>
#include <QtSql/QSqlRecord>

#include <memory>

namespace {

class FakeAppService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool startHidden READ startHidden CONSTANT)
    Q_PROPERTY(int quits MEMBER quits NOTIFY quitsChanged)
public:
    int quits = 0;
    bool startHidden() const { return false; }
    Q_INVOKABLE void quit()
    {
        ++quits;
        emit quitsChanged();
    }
signals:
    void quitsChanged();
};

// The album database's download service, with the step that cannot be paused, the program notice
// and the look at the catalogue under the test's hand.
class FakeDownload : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool uninterruptible MEMBER uninterruptible NOTIFY changed)
    Q_PROPERTY(double offerBytes MEMBER offerBytes NOTIFY changed)
    Q_PROPERTY(double offerPlainBytes MEMBER offerPlainBytes NOTIFY changed)
    Q_PROPERTY(bool appKnown MEMBER appKnown NOTIFY changed)
    Q_PROPERTY(bool appNewer MEMBER appNewer NOTIFY changed)
    Q_PROPERTY(bool appAhead MEMBER appAhead NOTIFY changed)
    Q_PROPERTY(bool appSame MEMBER appSame NOTIFY changed)
    Q_PROPERTY(bool appFromPackage MEMBER appFromPackage NOTIFY changed)
    Q_PROPERTY(bool appInsecure MEMBER appInsecure NOTIFY changed)
    Q_PROPERTY(QString appLatest MEMBER appLatest NOTIFY changed)
    Q_PROPERTY(QString appDay MEMBER appDay NOTIFY changed)
    Q_PROPERTY(QString appNewsDay MEMBER appNewsDay NOTIFY changed)
    Q_PROPERTY(QString appCheckedAt MEMBER appCheckedAt NOTIFY changed)
    Q_PROPERTY(QString appPage MEMBER appPage NOTIFY changed)
    Q_PROPERTY(bool active MEMBER active NOTIFY changed)
    Q_PROPERTY(bool checking MEMBER checking NOTIFY changed)
    Q_PROPERTY(bool failed MEMBER failed NOTIFY changed)
    Q_PROPERTY(bool catalogueNamed MEMBER catalogueNamed NOTIFY changed)
    Q_PROPERTY(int checks MEMBER checks NOTIFY changed)
public:
    bool catalogueNamed = true;
    bool uninterruptible = false;
    double offerBytes = 2.5 * 1073741824.0;
    double offerPlainBytes = 6.3 * 1073741824.0;
    bool appKnown = false, appNewer = false, appAhead = false, appSame = false;
    bool appFromPackage = true, appInsecure = false;
    QString appLatest, appDay, appNewsDay, appCheckedAt, appPage;
    bool active = false, checking = false, failed = false;
    int checks = 0;
    // The look starts; the test ends it by setting the fields and emitting changed().
    Q_INVOKABLE void checkApp()
    {
        ++checks;
        active = checking = true;
        emit changed();
    }
signals:
    void changed();
};

// The comparison session as the page sees it: every property the test may set, each method
// answering as the session's rules say and written down in calls, so a test can drive the phases,
// the picks, the progress and the blind rounds and see what the page asked for.
class FakeCompare : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int gen MEMBER gen NOTIFY changed)
    Q_PROPERTY(QString phase MEMBER phase NOTIFY changed)
    Q_PROPERTY(bool ready MEMBER ready NOTIFY changed)
    Q_PROPERTY(QString ownerKind MEMBER ownerKind NOTIFY changed)
    Q_PROPERTY(QString ownerId MEMBER ownerId NOTIFY changed)
    Q_PROPERTY(QString ownerName MEMBER ownerName NOTIFY changed)
    Q_PROPERTY(QString pageDir MEMBER pageDir NOTIFY changed)
    Q_PROPERTY(int track MEMBER track NOTIFY changed)
    Q_PROPERTY(int liveTrack MEMBER liveTrack NOTIFY changed)
    Q_PROPERTY(QVariantList picks MEMBER picks NOTIFY changed)
    Q_PROPERTY(QString song MEMBER song NOTIFY changed)
    Q_PROPERTY(QVariantList progress MEMBER progress NOTIFY changed)
    Q_PROPERTY(QVariantMap result MEMBER result NOTIFY changed)
    Q_PROPERTY(int level MEMBER level NOTIFY changed)
    Q_PROPERTY(int selected MEMBER selected NOTIFY changed)
    Q_PROPERTY(bool exclusive MEMBER exclusive NOTIFY changed)
    Q_PROPERTY(QString endWhy MEMBER endWhy NOTIFY changed)
    Q_PROPERTY(QString error MEMBER error NOTIFY changed)
    Q_PROPERTY(QString notes MEMBER notes NOTIFY changed)
    Q_PROPERTY(QString allWord MEMBER allWord NOTIFY changed)
    Q_PROPERTY(bool blindOn MEMBER blindOn NOTIFY changed)
    Q_PROPERTY(bool blindIntro MEMBER blindIntro NOTIFY changed)
    Q_PROPERTY(bool blindDone MEMBER blindDone NOTIFY changed)
    Q_PROPERTY(int blindRound MEMBER blindRound NOTIFY changed)
    Q_PROPERTY(int blindRounds MEMBER blindRounds NOTIFY changed)
    Q_PROPERTY(int blindMax READ blindMax CONSTANT)
    Q_PROPERTY(int blindSel MEMBER blindSel NOTIFY changed)
    Q_PROPERTY(QString blindSummary MEMBER blindSummary NOTIFY changed)
    Q_PROPERTY(QVariantMap resumePoint MEMBER resumePoint NOTIFY changed)
    Q_PROPERTY(bool pageStillPlaying READ stillPlaying WRITE setStillPlaying NOTIFY changed)
    Q_PROPERTY(int stops MEMBER stops NOTIFY changed)
    // What the test controls: per-version info maps, the refused levels, the last start's
    // arguments, the calls made, and whether changes are announced a turn later as the session does.
    Q_PROPERTY(QVariantList infos MEMBER infos NOTIFY changed)
    Q_PROPERTY(QVariantList refusedLevels MEMBER refusedLevels NOTIFY changed)
    Q_PROPERTY(QVariantMap lastStart MEMBER lastStart NOTIFY changed)
    Q_PROPERTY(QStringList calls MEMBER calls NOTIFY changed)
    Q_PROPERTY(bool deferred MEMBER deferred NOTIFY changed)
public:
    FakeCompare()
    {
        announceTimer.setSingleShot(true);
        announceTimer.setInterval(0);
        connect(&announceTimer, &QTimer::timeout, this, &FakeCompare::changed);
    }
    int gen = 0;
    QString phase = QStringLiteral("idle"), ownerKind, ownerId, ownerName, pageDir, song, endWhy, error, notes,
            allWord, blindSummary;
    bool ready = false, exclusive = false, pageStillPlaying = false;
    int track = 0, liveTrack = -1, level = 0, selected = 0;
    QVariantList picks, progress{0, 0, 0}, infos, refusedLevels;
    QVariantMap result, resumePoint, lastStart;
    bool blindOn = false, blindIntro = false, blindDone = false;
    int blindRound = 0, blindRounds = 6, blindSel = 0, stops = 0;
    QStringList calls;
    bool deferred = false;
    QTimer announceTimer;
    int blindMax() const { return 30; }
    bool stillPlaying() const { return pageStillPlaying; }
    // Announced like the session's own writes, never from inside the page's binding.
    void setStillPlaying(bool on)
    {
        if (on == pageStillPlaying)
            return;
        pageStillPlaying = on;
        if (!announceTimer.isActive())
            announceTimer.start();
    }

    // Back to a session that never ran, for the next test.
    Q_INVOKABLE void reset()
    {
        announceTimer.stop();
        clearRun();
        gen = 0;
        phase = QStringLiteral("idle");
        ownerKind.clear();
        ownerId.clear();
        ownerName.clear();
        pageDir.clear();
        song.clear();
        track = 0;
        liveTrack = -1;
        exclusive = pageStillPlaying = false;
        picks.clear();
        infos.clear();
        refusedLevels.clear();
        lastStart.clear();
        resumePoint.clear();
        calls.clear();
        stops = 0;
        deferred = false;
        emit changed();
    }
    Q_INVOKABLE void reachReady()
    {
        phase = QStringLiteral("ready");
        ready = true;
        for (QVariant &p : progress)
            p = 1.0;
        announce();
        emit readyReached();
    }
    Q_INVOKABLE QString start(const QVariantList &p, const QString &dir, int t, qlonglong atMs, int live,
                              const QString &s, const QString &kind, const QString &id, const QString &name, bool force)
    {
        calls << QStringLiteral("start");
        lastStart = {{"picks", p}, {"pageDir", dir}, {"track", t}, {"atMs", atMs}, {"liveTrack", live}, {"song", s},
                     {"ownerKind", kind}, {"ownerId", id}, {"ownerName", name}, {"force", force}};
        if (p.size() < 2)
            return QStringLiteral("pick");
        clearRun();
        ++gen;
        phase = QStringLiteral("preparing");
        picks = p.mid(0, 3);
        pageDir = dir;
        track = t;
        liveTrack = live;
        song = s;
        ownerKind = kind;
        ownerId = id;
        ownerName = name;
        announce();
        return {};
    }
    Q_INVOKABLE bool press(int i, int g = -1)
    {
        calls << QStringLiteral("press %1").arg(i);
        if (!accepts(g) || !ready || (blindOn && !blindDone) || i < 0 || i >= picks.size())
            return false;
        selected = i;
        return announce();
    }
    Q_INVOKABLE bool setLevel(int l, int g = -1)
    {
        calls << QStringLiteral("setLevel %1").arg(l);
        if (!accepts(g) || phase == QLatin1String("idle") || blindOn || l < 0 || l > 3 || refused(l) || l == level)
            return false;
        level = l;
        if (ready) {
            phase = QStringLiteral("ready");
            endWhy.clear();
        }
        return announce();
    }
    Q_INVOKABLE bool refused(int l) const { return refusedLevels.contains(QVariant(l)); }
    Q_INVOKABLE bool playAgain(int g = -1)
    {
        calls << QStringLiteral("playAgain");
        if (!accepts(g) || !ready)
            return false;
        phase = QStringLiteral("ready");
        endWhy.clear();
        return announce();
    }
    Q_INVOKABLE bool changeSong(int t, const QString &s, int g = -1)
    {
        calls << QStringLiteral("changeSong %1 %2").arg(t).arg(s);
        if (!accepts(g) || blindOn || t < 0)
            return false;
        if (t == track && ready)
            return true;
        ++gen;
        phase = QStringLiteral("preparing");
        ready = false;
        track = t;
        song = s;
        liveTrack = -1;
        progress = {0, 0, 0};
        return announce();
    }
    Q_INVOKABLE bool stop(int g = -1)
    {
        calls << QStringLiteral("stop");
        if (!accepts(g) || phase == QLatin1String("idle"))
            return false;
        ++stops;
        ++gen;
        clearRun();
        phase = QStringLiteral("idle");
        return announce();
    }
    Q_INVOKABLE void stopIfDesktop()
    {
        if (phase != QLatin1String("idle") && ownerKind == QLatin1String("desktop"))
            stop();
    }
    Q_INVOKABLE void clearResume()
    {
        calls << QStringLiteral("clearResume");
        resumePoint.clear();
        announce();
    }
    Q_INVOKABLE bool blindStart(int g = -1)
    {
        calls << QStringLiteral("blindStart");
        if (!accepts(g) || phase == QLatin1String("idle") || !ready)
            return false;
        if (level == 3)
            level = 0;
        blindOn = blindIntro = true;
        blindDone = false;
        blindRounds = 6;
        blindRound = 0;
        blindSel = 0;
        return announce();
    }
    Q_INVOKABLE bool blindBegin(int g = -1)
    {
        calls << QStringLiteral("blindBegin");
        if (!accepts(g) || !blindOn || !blindIntro)
            return false;
        blindIntro = false;
        blindSel = 0;
        return announce();
    }
    Q_INVOKABLE bool blindPress(int k, int g = -1)
    {
        calls << QStringLiteral("blindPress %1").arg(k);
        if (!accepts(g) || !blindOn || k < 0 || k >= picks.size())
            return false;
        blindSel = k;
        return announce();
    }
    Q_INVOKABLE bool blindAnswer(int round, bool noDiff, int g = -1)
    {
        calls << QStringLiteral("blindAnswer %1 %2").arg(round).arg(noDiff ? "same" : "this");
        if (!accepts(g) || !blindOn || blindIntro || blindDone || round != blindRound)
            return false;
        ++blindRound;
        if (blindRound >= blindRounds)
            blindDone = true;
        else
            blindSel = 0;
        return announce();
    }
    Q_INVOKABLE bool blindMore(int g = -1)
    {
        calls << QStringLiteral("blindMore");
        if (!accepts(g) || !blindOn || blindRounds >= 30)
            return false;
        blindDone = false;
        blindRounds += 6;
        blindSel = 0;
        return announce();
    }
    Q_INVOKABLE bool blindStop(int g = -1)
    {
        calls << QStringLiteral("blindStop");
        if (!accepts(g) || !blindOn)
            return false;
        blindOn = blindIntro = blindDone = false;
        return announce();
    }
    Q_INVOKABLE QVariantMap info(int i) const
    {
        if (blindOn || i < 0 || i >= infos.size())
            return {};
        return infos.at(i).toMap();
    }
signals:
    void changed();
    void readyReached();

private:
    bool accepts(int g) const { return g < 0 || g == gen; }
    void clearRun()
    {
        ready = false;
        level = 0;
        selected = 0;
        endWhy.clear();
        error.clear();
        notes.clear();
        allWord.clear();
        blindSummary.clear();
        result.clear();
        progress = {0, 0, 0};
        blindOn = blindIntro = blindDone = false;
        blindRound = blindSel = 0;
        blindRounds = 6;
    }
    bool announce()
    {
        if (!deferred)
            emit changed();
        else if (!announceTimer.isActive())
            announceTimer.start();
        return true;
    }
};

// The sleeve fetch, whose only part the window hears is the sleeve that arrived.
class FakeSleeves : public QObject
{
    Q_OBJECT
signals:
    void artArrived(const QString &dir, const QString &cover);
};

// Helpers the QML side cannot do itself: the program's Space-key filter on a window, and a
// music folder made for the test.
class Helpers : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString music READ music CONSTANT)
public:
    QTemporaryDir dir;
    QString music() const { return dir.path() + QStringLiteral("/music"); }
    Q_INVOKABLE bool makeMusic()
    {
        return velmora::test::makeTaggedFlac(music() + "/Ann - One/01.flac", "One", "Ann", "First", "Jazz", 0.5)
            && velmora::test::makeTaggedFlac(music() + "/Ann - One/02.flac", "One", "Ann", "Second", "Jazz", 0.5)
            && velmora::test::makeTaggedFlac(music() + "/Bo - Two/01.flac", "Two", "Bo", "Third", "Jazz", 0.5);
    }
    // The record in a music folder identified as a release of the fixture album database, which is
    // written once and made the database in use, as the librarian would leave it.
    Q_INVOKABLE bool identify(const QString &path, const QString &mbid)
    {
        const QString db = dir.path() + QStringLiteral("/albums.db");
        if (!QFileInfo::exists(db) && !velmora::test::makeAlbumDb(db))
            return false;
        velmora::mb::resetCurrentDatabaseCache();
        velmora::mb::noteCurrentDatabasePath(db);
        QSqlQuery q(velmora::test::lib::gui());
        q.prepare(QStringLiteral("INSERT OR REPLACE INTO enrich_album(dir, mbid, mb_status, confidence) "
                                 "VALUES(?, ?, 'MB_OK', 1.0)"));
        q.addBindValue(velmora::loc::keyOrEmpty(path));
        q.addBindValue(mbid);
        return q.exec();
    }
    // The record answered as not found, as a run against an older album database leaves it.
    Q_INVOKABLE bool unplace(const QString &path)
    {
        QSqlQuery q(velmora::test::lib::gui());
        q.prepare(QStringLiteral("INSERT OR REPLACE INTO enrich_album(dir, mbid, mb_status, confidence) "
                                 "VALUES(?, NULL, 'MB_NOMATCH', 0)"));
        q.addBindValue(velmora::loc::keyOrEmpty(path));
        return q.exec();
    }
    Q_INVOKABLE QString peopleRelease(int number) const { return velmora::test::peopleMbid(number); }
    Q_INVOKABLE QString fixtureRelease(int id) const { return velmora::test::fixtureMbid(id); }
    // The records as one family of versions, the first its face, as the family builder stores them.
    Q_INVOKABLE bool makeFamily(const QStringList &paths)
    {
        QSqlQuery q(velmora::test::lib::gui());
        for (int i = 0; i < paths.size(); ++i) {
            q.prepare(QStringLiteral("UPDATE albums SET family='test family', family_n=?, face=? WHERE dir=?"));
            q.addBindValue(int(paths.size()));
            q.addBindValue(i == 0 ? 1 : 0);
            q.addBindValue(velmora::loc::keyOrEmpty(paths.at(i)));
            if (!q.exec() || q.numRowsAffected() != 1)
                return false;
        }
        return true;
    }
    Q_INVOKABLE void forget(const QStringList &paths)
    {
        QSqlQuery q(velmora::test::lib::gui());
        for (const QString &path : paths) {
            for (const char *sql : {"DELETE FROM enrich_album WHERE dir=?",
                                    "UPDATE albums SET family=NULL, family_n=NULL, face=NULL WHERE dir=?"}) {
                q.prepare(QString::fromLatin1(sql));
                q.addBindValue(velmora::loc::keyOrEmpty(path));
                q.exec();
            }
        }
    }
    // The window built in the engine's root context, as the program builds it: made by a TestCase,
    // the TestCase's own members (its compare()) would hide the program's context properties.
    QQmlEngine *qml = nullptr;
    Q_INVOKABLE QObject *newWindow()
    {
        QQmlComponent component(qml, QUrl(QStringLiteral("qrc:/VelmoraUi/main.qml")));
        QObject *window = component.create(qml->rootContext());
        if (!window) {
            qWarning().noquote() << component.errorString();
            return nullptr;
        }
        QQmlEngine::setObjectOwnership(window, QQmlEngine::JavaScriptOwnership);
        return window;
    }
    // The program's own log handler, so the report dialog's preview shows this run's lines. Called by
    // a TestCase: the test log sets its handler when the first TestCase starts and passes nothing on,
    // so ours goes in after it and passes every message to it. Once only: a second would call itself.
    Q_INVOKABLE void installRunLog()
    {
        if (!runLogIn) {
            velmora::installLogHandler();
            runLogIn = true;
        }
    }
    bool runLogIn = false;
    Q_INVOKABLE void installSpaceFilter(QObject *window)
    {
        if (auto *w = qobject_cast<QQuickWindow *>(window))
            w->installEventFilter(new velmora::main::SpacePauses(w));
    }
    // An empty folder beside the music, for a typed path that exists.
    Q_INVOKABLE QString makeFolder(const QString &name)
    {
        const QString path = dir.path() + QLatin1Char('/') + name;
        return QDir().mkpath(path) ? path : QString();
    }
    // The previous run, as the problem reporter finds it at start, left its marker behind.
    ProblemReport *report = nullptr;
    Q_INVOKABLE bool markEndedBadly()
    {
        QDir().mkpath(QFileInfo(runningMarkerPath()).path());
        QFile stale(runningMarkerPath());
        if (!stale.open(QIODevice::WriteOnly) || stale.write("2020-01-01T00:00:00Z") <= 0)
            return false;
        stale.close();
        checkPreviousSession(*report);
        return report->endedBadly();
    }
    Library *library = nullptr;
    // A new listener's first run, which the window's other tests have behind them; and its seal,
    // as the librarian's first pass through the library gives it.
    Q_INVOKABLE void beginFirstRun() { velmora::Settings().setValue(QStringLiteral("first/done"), false); }
    Q_INVOKABLE void endFirstRun() { library->firstRun().finishSettingUp(); }
    // A record marked not all here as the file check leaves it: the file that gave it away with the
    // check's words, and every marked file by name with its own words.
    Q_INVOKABLE bool markNotAllHere(const QString &path, const QString &file, const QString &why,
                                    const QStringList &files, const QVariantMap &whys)
    {
        QSqlQuery q(velmora::test::lib::gui());
        const QString dir = velmora::loc::keyOrEmpty(path);
        q.prepare(QStringLiteral("INSERT INTO enrich_album(dir, not_all_here, nah_file, nah_why) VALUES(?, 1, ?, ?) "
                                 "ON CONFLICT(dir) DO UPDATE SET not_all_here=1, nah_file=excluded.nah_file, "
                                 "nah_why=excluded.nah_why"));
        q.addBindValue(dir);
        q.addBindValue(file.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(dir + QLatin1Char('/') + file));
        q.addBindValue(why);
        if (!q.exec())
            return false;
        q.prepare(QStringLiteral("DELETE FROM nah_track WHERE dir=?"));
        q.addBindValue(dir);
        if (!q.exec())
            return false;
        for (const QString &f : files) {
            q.prepare(QStringLiteral("INSERT INTO nah_track(dir, file, why) VALUES(?, ?, ?)"));
            q.addBindValue(dir);
            q.addBindValue(f);
            q.addBindValue(whys.contains(f) ? whys.value(f) : QVariant(QMetaType(QMetaType::QString)));
            if (!q.exec())
                return false;
        }
        library->postMarkTick(true);
        return true;
    }
    Q_INVOKABLE void unmarkNotAllHere(const QString &path)
    {
        QSqlQuery q(velmora::test::lib::gui());
        const QString dir = velmora::loc::keyOrEmpty(path);
        q.prepare(QStringLiteral("UPDATE enrich_album SET not_all_here=NULL, nah_file=NULL, nah_why=NULL WHERE dir=?"));
        q.addBindValue(dir);
        q.exec();
        q.prepare(QStringLiteral("DELETE FROM nah_track WHERE dir=?"));
        q.addBindValue(dir);
        q.exec();
        library->postMarkTick(true);
    }
    // A track name the album database suggests for a record, stored as the librarian stores it
    // ("mb" showing, "mb-off" set aside for the disc's own name), or every suggestion forgotten.
    Q_INVOKABLE bool suggestName(const QString &path, int index, const QString &title, const QString &was,
                                 const QString &source)
    {
        QSqlQuery q(velmora::test::lib::gui());
        q.prepare(QStringLiteral("INSERT INTO overrides(dir, track_index, title, was, source, updated_at) "
                                 "VALUES(?, ?, ?, ?, ?, 1)"));
        q.addBindValue(velmora::loc::keyOrEmpty(path));
        q.addBindValue(index);
        q.addBindValue(title);
        q.addBindValue(was);
        q.addBindValue(source);
        return q.exec();
    }
    Q_INVOKABLE void forgetSuggestions(const QString &path)
    {
        QSqlQuery q(velmora::test::lib::gui());
        q.prepare(QStringLiteral("DELETE FROM overrides WHERE dir=? AND source IN ('mb', 'mb-off')"));
        q.addBindValue(velmora::loc::keyOrEmpty(path));
        q.exec();
    }
    // A picture of a given size beside the music, as a file URL.
    Q_INVOKABLE QString makePicture(const QString &name, int width, int height)
    {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        const QString path = dir.path() + QStringLiteral("/pictures/") + name;
        QDir().mkpath(QFileInfo(path).path());
        return image.save(path) ? QUrl::fromLocalFile(path).toString() : QString();
    }
    // The library's requests for a release's missing pictures, counted from the first call on.
    int artFetches = 0;
    bool countingArt = false;
    Q_INVOKABLE int countArtFetches()
    {
        if (!countingArt) {
            library->pictures().setFetchArtNow([this](const QString &, const QStringList &, const QString &) { ++artFetches; });
            countingArt = true;
        }
        return artFetches;
    }
    // The record's year as the library keeps it; 0 takes it away.
    Q_INVOKABLE bool setYear(const QString &path, int year)
    {
        QSqlQuery q(velmora::test::lib::gui());
        q.prepare(QStringLiteral("UPDATE albums SET year=? WHERE dir=?"));
        q.addBindValue(year > 0 ? QVariant(year) : QVariant(QMetaType(QMetaType::Int)));
        q.addBindValue(velmora::loc::keyOrEmpty(path));
        return q.exec() && q.numRowsAffected() == 1;
    }
    // The person credited on the records, as the librarian's people step links them; an empty
    // person takes every link of the records away.
    Q_INVOKABLE bool linkPerson(const QStringList &paths, const QString &person)
    {
        QSqlQuery q(velmora::test::lib::gui());
        for (const QString &path : paths) {
            q.prepare(person.isEmpty() ? QStringLiteral("DELETE FROM album_person WHERE dir=?")
                                       : QStringLiteral("INSERT OR REPLACE INTO album_person(dir, person) VALUES(?, ?)"));
            q.addBindValue(velmora::loc::keyOrEmpty(path));
            if (!person.isEmpty())
                q.addBindValue(person);
            if (!q.exec())
                return false;
        }
        return true;
    }
    // The records' family as the librarian keys it, which the listener's version choices are stored under.
    Q_INVOKABLE bool setWork(const QStringList &paths, const QString &work)
    {
        QSqlQuery q(velmora::test::lib::gui());
        for (const QString &path : paths) {
            q.prepare(QStringLiteral("UPDATE enrich_album SET work_id=? WHERE dir=?"));
            q.addBindValue(work);
            q.addBindValue(velmora::loc::keyOrEmpty(path));
            if (!q.exec() || q.numRowsAffected() != 1)
                return false;
        }
        return true;
    }
    // What the window last put on the clipboard.
    Q_INVOKABLE QString clipboardText() const { return QGuiApplication::clipboard()->text(); }
    // A record of short tracks in a folder of its own, one file per title, in order.
    Q_INVOKABLE bool makeAlbum(const QString &path, const QString &album, const QString &artist, const QStringList &titles)
    {
        for (int i = 0; i < titles.size(); ++i) {
            const QString file = path + QStringLiteral("/%1.flac").arg(i + 1, 2, 10, QLatin1Char('0'));
            if (!velmora::test::makeTaggedFlac(file, album, artist, titles.at(i), QStringLiteral("Classical"), 0.3))
                return false;
        }
        return true;
    }
    // The records as the CDs of one box of different albums, as the librarian stores a box's parts:
    // each entry a map of its folder `path`, its first CD `n` and, for a folder of several, `last`.
    Q_INVOKABLE bool makeBox(const QVariantList &cds, int of, const QString &release)
    {
        QSqlQuery q(velmora::test::lib::gui());
        for (const QVariant &v : cds) {
            const QVariantMap cd = v.toMap();
            const int n = cd.value(QStringLiteral("n")).toInt();
            q.prepare(QStringLiteral(
                "INSERT INTO enrich_album(dir, mbid, mb_status, confidence, work_id, part_first, part_last, part_of, "
                "box_album) VALUES(?, ?, 'MB_OK', 1.0, ?, ?, ?, ?, ?) ON CONFLICT(dir) DO UPDATE "
                "SET mbid=excluded.mbid, mb_status=excluded.mb_status, work_id=excluded.work_id, part_first=excluded.part_first, "
                "part_last=excluded.part_last, part_of=excluded.part_of, box_album=excluded.box_album"));
            q.addBindValue(velmora::loc::keyOrEmpty(cd.value(QStringLiteral("path")).toString()));
            q.addBindValue(release);
            q.addBindValue(QStringLiteral("box ") + release);
            q.addBindValue(n);
            q.addBindValue(cd.value(QStringLiteral("last"), n).toInt());
            q.addBindValue(of);
            q.addBindValue(QStringLiteral("%1 album %2").arg(release).arg(n));
            if (!q.exec() || q.numRowsAffected() != 1)
                return false;
        }
        return true;
    }
    // A folder taken away and brought back, as a drive is unplugged and plugged in again.
    Q_INVOKABLE bool moveFolder(const QString &from, const QString &to) { return QDir().rename(from, to); }
    // A record of a work outside the music folders, so no look at them takes it away: its tracks
    // with their lengths in seconds, each playing the part of the given number (0 for none).
    Q_INVOKABLE QString addPerformance(const QString &name, const QString &artist, int year, const QVariantList &secs)
    {
        const QString path = dir.path() + QStringLiteral("/works/") + name;
        QJsonArray list;
        for (int k = 0; k < secs.size(); ++k) {
            const int s = secs.at(k).toInt();
            list.append(QJsonObject{{QStringLiteral("path"), path + QStringLiteral("/%1.flac").arg(k + 1, 2, 10, QLatin1Char('0'))},
                                    {QStringLiteral("title"), QStringLiteral("Track %1").arg(k + 1)},
                                    {QStringLiteral("time"), QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'))}});
        }
        QSqlQuery q(velmora::test::lib::gui());
        q.prepare(QStringLiteral("INSERT INTO albums(dir, mtime, title, artist, genre, year, tracklist, track_count, search, "
                                 "artist_search, track_search) VALUES(?, 1, ?, ?, 'Classical', ?, ?, ?, '', '', '')"));
        q.addBindValue(velmora::loc::key(path));
        q.addBindValue(name);
        q.addBindValue(artist);
        q.addBindValue(year > 0 ? QVariant(year) : QVariant(QMetaType(QMetaType::Int)));
        q.addBindValue(QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact)));
        q.addBindValue(int(secs.size()));
        if (q.exec())
            return path;
        qWarning().noquote() << q.lastError().text();
        return {};
    }
    // A work of numbered parts in the album database, and the records that play it as the
    // librarian writes them: each record {path, parts: the part number of each track, 0 for none}.
    Q_INVOKABLE bool writeWork(qint64 work, const QString &title, const QStringList &partTitles, const QVariantList &records)
    {
        const QString db = dir.path() + QStringLiteral("/albums.db");
        if (!QFileInfo::exists(db) && !velmora::test::makeAlbumDb(db))
            return false;
        velmora::mb::resetCurrentDatabaseCache();
        velmora::mb::noteCurrentDatabasePath(db);
        QStringList sql{QStringLiteral("INSERT OR REPLACE INTO composition(id, title, type, catno, canon) VALUES(%1, '%2', 0, NULL, NULL)")
                            .arg(work).arg(QString(title).replace(QLatin1Char('\''), QStringLiteral("''")))};
        for (int k = 0; k < partTitles.size(); ++k) {
            sql << QStringLiteral("INSERT OR REPLACE INTO composition(id, title, type, catno, canon) VALUES(%1, '%2', 0, NULL, NULL)")
                       .arg(work + 1 + k).arg(QString(title + QStringLiteral(": ") + partTitles.at(k)).replace(QLatin1Char('\''), QStringLiteral("''")));
            sql << QStringLiteral("INSERT OR REPLACE INTO composition_parent VALUES(%1, %2, %3)").arg(work + 1 + k).arg(work).arg(k + 1);
        }
        if (!velmora::test::alterAlbumDb(db, sql))
            return false;
        QList<velmora::AlbumWorks> batch;
        for (const QVariant &v : records) {
            const QVariantMap r = v.toMap();
            const QVariantList parts = r.value(QStringLiteral("parts")).toList();
            velmora::AlbumWorks set;
            set.album = velmora::test::lib::value(QStringLiteral("SELECT id FROM albums WHERE dir=?"),
                                                  {velmora::loc::key(r.value(QStringLiteral("path")).toString())}).toLongLong();
            if (set.album <= 0)
                return false;
            set.perf = QStringLiteral("a:%1").arg(set.album);
            velmora::AlbumWork row;
            row.composition = row.canon = work;
            row.title = title;
            row.composer = QStringLiteral("test composer");
            row.composer_name = QStringLiteral("Test Composer");
            row.nparts_all = int(partTitles.size());
            row.first_idx = 0;
            row.last_idx = int(parts.size()) - 1;
            row.classical = true;
            QSet<int> held;
            for (int idx = 0; idx < parts.size(); ++idx) {
                const int n = parts.at(idx).toInt();
                if (n <= 0)
                    continue;
                held.insert(n);
                set.tracks.append(velmora::WorkTrack{idx, work + n, work + n, work, row.composer});
            }
            // A record may say it holds every part while its tracks play fewer of them.
            row.nparts_here = r.contains(QStringLiteral("here")) ? r.value(QStringLiteral("here")).toInt() : int(held.size());
            set.works.append(row);
            batch.append(set);
        }
        QSqlDatabase gui = velmora::test::lib::gui();
        return velmora::writeCompositions(gui, batch, QStringLiteral("mb"), "fixture", [](int) { return 1; });
    }
    // Records gone from the library, as a removed folder leaves it.
    Q_INVOKABLE void dropRecords(const QStringList &paths)
    {
        QSqlQuery q(velmora::test::lib::gui());
        for (const QString &path : paths) {
            q.prepare(QStringLiteral("DELETE FROM albums WHERE dir=?"));
            q.addBindValue(velmora::loc::key(path));
            q.exec();
        }
    }

    // A record of the test's own in the music folder: a looked-at record's files copied into a new
    // folder under the names given (one per track) and its row copied onto that folder, so that a
    // test may change its tags and files while the records other tests read stay as they were.
    // forgetRecord takes row and folder away again.
    Q_INVOKABLE QString copyRecord(const QString &from, const QString &folder, const QStringList &names)
    {
        const QString fromKey = velmora::loc::keyOrEmpty(from);
        const QString to = music() + QStringLiteral("/copies/") + folder;
        forgetRecord(to);
        if (!QDir().mkpath(to))
            return {};
        QSqlQuery q(velmora::test::lib::gui());
        q.prepare(QStringLiteral("SELECT * FROM albums WHERE dir=?"));
        q.addBindValue(fromKey);
        if (!q.exec() || !q.next())
            return {};
        const QSqlRecord row = q.record();
        QJsonArray tracks = QJsonDocument::fromJson(row.value(QStringLiteral("tracklist")).toString().toUtf8()).array();
        const QJsonArray full = velmora::loc::fullTrackPaths(fromKey, tracks);
        if (names.size() != tracks.size()) {
            qWarning().noquote() << "copyRecord:" << tracks.size() << "tracks, names for" << names.size();
            return {};
        }
        for (qsizetype i = 0; i < tracks.size(); ++i) {
            const QString target = to + QLatin1Char('/') + names.at(i);
            const QString source = full.at(i).toObject().value("path").toString();
            if (!QFileInfo::exists(target) && !QFile::copy(source, target)) {
                qWarning().noquote() << "copyRecord: could not copy" << source;
                return {};
            }
            QJsonObject t = tracks.at(i).toObject();
            t.insert(QStringLiteral("path"), names.at(i));
            tracks[i] = t;
        }
        QStringList columns, marks;
        QVariantList values;
        for (int c = 0; c < row.count(); ++c) {
            const QString name = row.fieldName(c);
            if (name == QLatin1String("id"))
                continue;
            columns << name;
            marks << QStringLiteral("?");
            if (name == QLatin1String("dir"))
                values << velmora::loc::keyOrEmpty(to);
            else if (name == QLatin1String("tracklist"))
                values << QString::fromUtf8(QJsonDocument(tracks).toJson(QJsonDocument::Compact));
            else if (name == QLatin1String("family") || name == QLatin1String("family_n") || name == QLatin1String("face"))
                values << QVariant();
            else
                values << row.value(c);
        }
        q.finish();
        QSqlQuery insert(velmora::test::lib::gui());
        insert.prepare(QStringLiteral("INSERT INTO albums(%1) VALUES(%2)").arg(columns.join(','), marks.join(',')));
        for (const QVariant &v : values)
            insert.addBindValue(v);
        if (!insert.exec()) {
            qWarning().noquote() << "copyRecord:" << insert.lastError().text();
            return {};
        }
        return to;
    }
    Q_INVOKABLE void forgetRecord(const QString &path)
    {
        const QString key = velmora::loc::keyOrEmpty(path);
        QSqlQuery q(velmora::test::lib::gui());
        for (const char *sql : {"DELETE FROM overrides WHERE dir=?", "DELETE FROM albums WHERE dir=?",
                                "DELETE FROM tag_backup WHERE path LIKE ? || '/%'"}) {
            q.prepare(QString::fromLatin1(sql));
            q.addBindValue(key);
            q.exec();
        }
        QDir(path).removeRecursively();
        QDir().rmdir(music() + QStringLiteral("/copies"));
    }
    // The file's bytes, as a digest.
    Q_INVOKABLE QString fileSum(const QString &path) const
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1).toHex());
    }
    // What the file's own tags say, as the look reads them.
    Q_INVOKABLE QVariantMap fileTags(const QString &path) const
    {
        const velmora::scan::FileTags t = velmora::scan::FileTags::read(path);
        return {{"album", t.album}, {"title", t.title}, {"artist", t.trackArtist}, {"albumArtist", t.albumArtist},
                {"genre", t.genre}};
    }
    Q_INVOKABLE bool setReadOnly(const QString &path, bool on)
    {
        const QFileDevice::Permissions rw = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
            | QFileDevice::WriteUser | QFileDevice::ReadGroup | QFileDevice::ReadOther;
        return QFile::setPermissions(path, on ? rw & ~(QFileDevice::WriteOwner | QFileDevice::WriteUser) : rw);
    }
    // Another program rewrites the file's tags.
    Q_INVOKABLE bool retag(const QString &path, const QString &album, const QString &title)
    {
        return velmora::test::makeTaggedFlac(path, album, QStringLiteral("Someone Else"), title, QStringLiteral("Jazz"), 0.5);
    }
};

class Setup : public QObject
{
    Q_OBJECT
public:
    std::unique_ptr<Library> library;
    velmora::test::EngineDouble engine;
    FakeAppService appService;
    FakeDownload mbdl;
    Helpers helpers;
    PathsForQml paths;
    ProblemReport report;
    velmora::StationStandIn station;
    velmora::test::RemoteStandIn remote;
    FakeCompare compare;
    FakeSleeves sleeves;
    std::unique_ptr<velmora::PlayQueue> queue;

public slots:
    void qmlEngineAvailable(QQmlEngine *qml)
    {
        engine.devices = {
            QVariantMap{{"id", "hw:CARD=Dac,DEV=0"}, {"name", "Little DAC"}, {"category", "primary"}, {"route", ""}},
            QVariantMap{{"id", "default"}, {"name", "System default (Shared)"}, {"category", "primary"},
                        {"route", "Speakers"}},
            QVariantMap{{"id", "hw:CARD=HDMI,DEV=3"}, {"name", "HDMI 3"}, {"category", "other"}, {"route", ""}}};
        velmora::registerVelmoraTypes();
        velmora::registerModelTypes();
        velmora::setAnchorLookups({velmora::loc::resolveKey, velmora::loc::keyOrEmpty});
        if (!library) {
            library = std::make_unique<Library>();
            queue = std::make_unique<velmora::PlayQueue>(&engine, library.get());
            queue->setStation(&station);
            queue->setRemote(&remote);
            queue->readRadioSwitches();
        }
        helpers.qml = qml;
        helpers.report = &report;
#if VELMORA_DEVELOPER_SWITCHES
        // The window's reports go to a loopback port where nothing listens: they fail at once.
        report.useEndpoint(QStringLiteral("https://127.0.0.1:%1").arg(velmora::test::closedLoopbackPort()), QString());
#endif
        helpers.library = library.get();
        QQmlContext *c = qml->rootContext();
        c->setContextProperty(QStringLiteral("library"), library.get());
        c->setContextProperty(QStringLiteral("engine"), &engine);
        c->setContextProperty(QStringLiteral("queue"), queue.get());
        c->setContextProperty(QStringLiteral("appService"), &appService);
        c->setContextProperty(QStringLiteral("mbdl"), &mbdl);
        c->setContextProperty(QStringLiteral("paths"), &paths);
        c->setContextProperty(QStringLiteral("helpers"), &helpers);
        c->setContextProperty(QStringLiteral("problemReport"), &report);
        c->setContextProperty(QStringLiteral("appVersion"), QStringLiteral("1.0.0 (test)"));
        c->setContextProperty(QStringLiteral("station"), &station);
        c->setContextProperty(QStringLiteral("remote"), &remote);
        c->setContextProperty(QStringLiteral("compare"), &compare);
        // The same object under a name a TestCase can reach (its own compare() hides "compare").
        c->setContextProperty(QStringLiteral("comparison"), &compare);
        c->setContextProperty(QStringLiteral("vizAvailable"), true);
        c->setContextProperty(QStringLiteral("sleeves"), &sleeves);
    }
};

} // namespace

int main(int argc, char **argv)
{
    velmora::test::IsolatedHome home;
    if (!home.isValid())
        return 2;
    velmora::test::holdOwnLooks();
    // The window's tests meet a library whose first run is over; the first-run test begins one.
    velmora::Settings().setValue(QStringLiteral("first/done"), true);
    Setup setup;
    return quick_test_main_with_setup(argc, argv, "window", VELMORA_SOURCE_DIR "/tests/app/window/qml", &setup);
}

#include "tst_window.moc"
