// A logged-in phone's questions over real TLS against a real library: the albums, search, find,
// the playlists and a file's facts as the phone receives them; the cap on requests in flight and
// answers for a connection that went; the guest gate and the egress guard on the wire; and the
// listener's say over a phone's request to send this computer's log.
#include "audiofixtures.h"
#include "common/settings.h"
#include "library/schema/dbutil.h"
#include "modelsfixture.h"
#include "phonerun.h"
#include "queryrig.h"
#include "remote/queries/remoteworker.h"
#include "remote/queries/sharehooks.h"
#include "remote/server/remoteserver.h"
#include "serverrig.h"
#include "testmain.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QRegularExpression>
#include <QtCore/QSemaphore>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>

#include <functional>
#include <memory>

using namespace velmora;
using namespace velmora::test;

namespace {

QJsonObject q(const QString &name, const QJsonObject &fields = {}, const QJsonValue &id = 1)
{
    QJsonObject m{{"t", "q"}, {"q", name}, {"id", id}};
    for (auto it = fields.begin(); it != fields.end(); ++it)
        m.insert(it.key(), it.value());
    return m;
}

// The album folders of the rows, by their last part.
QStringList folders(const QJsonArray &rows)
{
    QStringList out;
    for (const QJsonValue &v : rows)
        out << v.toObject().value("dir").toString().section(QLatin1Char('/'), -1);
    return out;
}

bool isGateRefusal(const QJsonObject &answer)
{
    return answer.value("t").toString() == QLatin1String("err") && answer.value("code").toString() == QLatin1String("forbidden")
           && answer.value("msg").toString() == QLatin1String("not allowed for a guest");
}

// Holds the query worker's thread until released (or the guard goes), as a long query would. The
// semaphores are shared with the held call: it may still be leaving them when the guard is gone.
// Holds every query worker's thread until released: a phone's questions wait, whichever worker
// serves it.
class WorkerHold
{
public:
    explicit WorkerHold(const QList<RemoteWorker *> &workers)
        : m_entered(std::make_shared<QSemaphore>()), m_release(std::make_shared<QSemaphore>()), m_count(int(workers.size()))
    {
        for (RemoteWorker *worker : workers) {
            QMetaObject::invokeMethod(worker, [entered = m_entered, release = m_release] {
                entered->release();
                release->acquire();
            }, Qt::QueuedConnection);
        }
        m_held = m_count > 0 && m_entered->tryAcquire(m_count, 10000);
    }
    ~WorkerHold() { release(); }
    bool held() const { return m_held; }
    // Lets every worker go, also those that entered when not all of them did.
    void release()
    {
        if (!m_released)
            m_release->release(m_count);
        m_released = true;
        m_held = false;
    }

private:
    std::shared_ptr<QSemaphore> m_entered;
    std::shared_ptr<QSemaphore> m_release;
    int m_count = 0;
    bool m_held = false;
    bool m_released = false;
};

struct AlbumFacts
{
    const char *folder;
    const char *title;
    const char *artist;
    const char *genre;
    int year;
};

const AlbumFacts kAlbums[] = {
    {"a01", "Blue Train", "John Coltrane", "Jazz", 1957},
    {"a02", "Kind of Blue", "Miles Davis", "Jazz", 1959},
    {"a03", "Abbey Road", "The Beatles", "Rock", 1969},
    {"a04", "Ascension", "John Coltrane", "Jazz", 1965},
};

// One request of the gate's table and where a guest is refused it: one mark per column (paired;
// guest, lending off; guest in a share; guest in a share whose radio is allowed), "F" refused.
struct GateCase
{
    QString name;
    QJsonObject message;
    QString refused;
};

QList<GateCase> gateCases()
{
    QList<GateCase> cases;
    const auto type = [&cases](const char *t, const char *refused, QJsonObject extra = {}) {
        extra.insert("t", QLatin1String(t));
        cases.append({QStringLiteral("t %1").arg(QLatin1String(t)), extra, QLatin1String(refused)});
    };
    type("hello", ".F..");
    type("auth", ".F..");
    // A command without a verb: the type passes the gate, the verb does not.
    type("cmd", ".FFF");
    type("q", ".F..", {{"q", "albums"}});
    type("art", ".F..", {{"dir", "0123456789abcdef0123456789abcdef"}});
    for (const char *never : {"pair", "face", "viz-sub", "report"})
        type(never, ".FFF");
    // A phone's report of its player is never answered: "-" is a column that gets nothing.
    type("ps", "-FFF");
    for (const char *verb :
         {"play", "pause", "resume", "stop", "seek", "next", "prev", "playPause", "setDevice", "listDevices", "playPlaylist",
          "playDirs", "afterEnd", "createPlaylist", "deletePlaylist", "addToPlaylist", "removeFromPlaylist",
          "undoRemoveFromPlaylist", "startRadio", "stopRadio", "setVersionStar", "measureVersions", "switchVersion",
          "compareStart", "comparePress", "comparePlayAgain", "compareSong", "compareLevel", "compareStop", "blindStart",
          "blindBegin", "blindPress", "blindAnswer", "blindMore", "blindStop"})
        cases.append({QStringLiteral("cmd %1").arg(QLatin1String(verb)), QJsonObject{{"t", "cmd"}, {"cmd", verb}}, ".FFF"});
    for (const char *shared : {"albums", "artists", "genres", "tracks", "search"})
        cases.append({QStringLiteral("q %1").arg(QLatin1String(shared)), q(shared, {{"search", "blue"}}), ".F.."});
    cases.append({"q radio", q("radio"), ".FF."});
    // The last two are answered by the worker but named nowhere in the gate: never a guest's.
    for (const char *never : {"find", "playlists", "playlist", "versions", "performances", "work", "workAlbums",
                              "albumWorks", "composerWorks", "related", "worksPerformances", "fileFormat", "crate",
                              "crates", "alignVersion", "credits", "personAlbums"})
        cases.append({QStringLiteral("q %1").arg(QLatin1String(never)), q(never), ".FFF"});
    for (int i = 0; i < cases.size(); ++i)
        cases[i].message.insert("id", 1000 + i);
    return cases;
}

} // namespace

class TestRemoteQueries : public QObject
{
    Q_OBJECT

    std::unique_ptr<LookFixture> m_f;
    ServerRig m_remote;
    int m_files = 0;
    // The gate's four sessions, run once: each column's answers in the order of gateCases().
    QList<QList<QJsonObject>> m_gateAnswers;
    bool m_gateRun = false;

    QString state(const QString &name) const { return m_remote.state(name); }

    bool pairPhone(const QString &stateName, const QString &name = QStringLiteral("Test phone"))
    {
        return m_remote.pair(stateName, name);
    }

    // The phone of the state file logs in, waits until afterLogin has run on its session (when
    // given; its login is seen as the one client), then sends each request and reads one message
    // after it; extra steps follow. The messages after the welcome, or an empty list when the login failed.
    QList<QJsonObject> session(const QString &stateName, const QJsonArray &requests,
                               const std::function<void(quint64)> &afterLogin = {}, const QJsonArray &extra = {},
                               const QString &name = QStringLiteral("Test phone"))
    {
        return m_remote.session(stateName, name, requests, afterLogin, extra, 1);
    }

    QJsonObject ask(const QJsonObject &request)
    {
        return session(QStringLiteral("phone"), QJsonArray{request}).value(0);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_remote.isValid());
        m_f = std::make_unique<LookFixture>();
        QVERIFY(m_f->isValid());
        QList<AlbumSpec> specs;
        for (const AlbumFacts &a : kAlbums)
            specs.append({a.folder, a.title, a.artist, a.genre, {}, {}});
        QVERIFY(commitAlbums(*m_f, specs));
        QVERIFY(albumSearchReady());
        for (const AlbumFacts &a : kAlbums)
            QVERIFY(m_f->run("UPDATE albums SET year=? WHERE dir=?", {a.year, m_f->key(a.folder)}));
        QVERIFY(m_f->run("CREATE TABLE IF NOT EXISTS share_album(share_id TEXT, album_id INTEGER)"));
        // A real file behind the first track of a01, for its facts.
        QVERIFY(QDir().mkpath(m_f->path("a01")));
        QVERIFY(makeFlac(m_f->path("a01") + "/01.flac", 0.5, 2, 48000));
        QVariantList tracks;
        for (const char *folder : {"a01", "a02", "a03"})
            tracks << QVariantMap{{"path", m_f->path(folder) + "/01.flac"}, {"title", "Track 1"}, {"time", "62:05"}};
        m_f->library().addToPlaylist(QStringLiteral("Blue evening"), tracks);
        QCOMPARE(m_f->library().playlists().size(), 1);

        // The fixture cleared the settings; the port is set after it.
        QVERIFY(m_remote.start(&m_f->library()));
        QVERIFY(pairPhone(QStringLiteral("phone")));
    }

    void init()
    {
        setShareStoreHooks({});
        m_remote.server().setLendingForTest(true);
        QTRY_COMPARE(m_remote.server().clientCount(), 0);
    }

    void cleanupTestCase()
    {
        setShareStoreHooks({});
        m_remote.stop();
        m_f.reset();
    }

    void albums_data()
    {
        QTest::addColumn<QJsonObject>("request");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<int>("total");
        QTest::newRow("newest first") << q("albums") << QStringList{"a04", "a03", "a02", "a01"} << 4;
        QTest::newRow("by name") << q("albums", {{"sort", "name"}}) << QStringList{"a04", "a01", "a02", "a03"} << 4;
        QTest::newRow("by year") << q("albums", {{"sort", "year"}}) << QStringList{"a01", "a02", "a04", "a03"} << 4;
        QTest::newRow("a page") << q("albums", {{"sort", "name"}, {"offset", 1}, {"limit", 2}}) << QStringList{"a01", "a02"}
                                << 4;
        QTest::newRow("past the end") << q("albums", {{"offset", 10}}) << QStringList{} << 4;
        QTest::newRow("a genre") << q("albums", {{"genre", "Rock"}}) << QStringList{"a03"} << 1;
        QTest::newRow("search, ranked") << q("search", {{"search", "blue"}}) << QStringList{"a01", "a02"} << 2;
        QTest::newRow("search, a text id") << q("search", {{"search", "coltrane"}}, "s-1") << QStringList{"a04", "a01"}
                                           << 2;
    }
    // The worker's answers reach the phone with the album record and the id it sent.
    void albums()
    {
        QFETCH(QJsonObject, request);
        QFETCH(QStringList, rows);
        QFETCH(int, total);
        const QJsonObject answer = ask(request);
        QCOMPARE(answer.value("t").toString(), QStringLiteral("r"));
        QCOMPARE(answer.value("id"), request.value("id"));
        QCOMPARE(folders(answer.value("rows").toArray()), rows);
        QCOMPARE(answer.value("total").toInt(), total);
        for (const QJsonValue &v : answer.value("rows").toArray()) {
            const QJsonObject row = v.toObject();
            const QString folder = row.value("dir").toString().section(QLatin1Char('/'), -1);
            const AlbumFacts *facts = nullptr;
            for (const AlbumFacts &a : kAlbums)
                facts = folder == QLatin1String(a.folder) ? &a : facts;
            QVERIFY(facts);
            QCOMPARE(row.value("dir").toString(), m_f->key(folder));
            QCOMPARE(row.value("title").toString(), QLatin1String(facts->title));
            QCOMPARE(row.value("artist").toString(), QLatin1String(facts->artist));
            QVERIFY(!row.contains("path"));
            if (request.value("q").toString() == QLatin1String("albums")) {
                QCOMPARE(row.value("genre").toString(), QLatin1String(facts->genre));
                QCOMPARE(row.value("year").toInt(), facts->year);
                QCOMPARE(row.value("tracks").toInt(), 2);
            }
        }
    }

    // "find" groups the albums and the playlists, which the server adds from the library.
    void find()
    {
        const QJsonObject answer = ask(q("find", {{"search", "blue"}}, 42));
        QCOMPARE(answer.value("t").toString(), QStringLiteral("r"));
        QCOMPARE(answer.value("id").toInt(), 42);
        QStringList albums = folders(answer.value("albums").toArray());
        albums.sort();
        QCOMPARE(albums, (QStringList{"a01", "a02"}));
        QCOMPARE(answer.value("playlists").toArray(), (QJsonArray{QJsonObject{{"name", "Blue evening"}, {"tracks", 3}}}));
        QCOMPARE(answer.value("playlistsTotal").toInt(), 1);
        const QJsonObject none = ask(q("find", {{"search", "zzzz"}}, 43));
        QCOMPARE(none.value("playlists").toArray(), QJsonArray());
        QCOMPARE(none.value("albums").toArray(), QJsonArray());
    }

    void playlists()
    {
        const QJsonObject answer = ask(q("playlists", {}, "p"));
        QCOMPARE(answer, (QJsonObject{{"t", "r"}, {"id", "p"}, {"total", 1},
                                      {"rows", QJsonArray{QJsonObject{{"name", "Blue evening"}, {"tracks", 3}}}},
                                      {"next", "New playlist 1"}}));
    }

    void playlist_data()
    {
        QTest::addColumn<QJsonObject>("fields");
        QTest::addColumn<QStringList>("rows"); // album folders of the tracks
        QTest::newRow("the whole list") << QJsonObject{} << QStringList{"a01", "a02", "a03"};
        QTest::newRow("a page") << QJsonObject{{"offset", 1}, {"limit", 1}} << QStringList{"a02"};
        QTest::newRow("past the end") << QJsonObject{{"offset", 3}} << QStringList{};
        QTest::newRow("limit 0 gives one") << QJsonObject{{"limit", 0}} << QStringList{"a01"};
        QTest::newRow("an offset as text reads as 0") << QJsonObject{{"offset", "2"}, {"limit", 1}} << QStringList{"a01"};
        QTest::newRow("a fractional offset reads as 0") << QJsonObject{{"offset", 1.5}, {"limit", 1}} << QStringList{"a01"};
    }
    // One playlist page by page, each track with the phone's fields: the path only as its suffix.
    void playlist()
    {
        QFETCH(QJsonObject, fields);
        QFETCH(QStringList, rows);
        fields.insert("name", "Blue evening");
        const QJsonObject answer = ask(q("playlist", fields, 5));
        QCOMPARE(answer.value("t").toString(), QStringLiteral("r"));
        QCOMPARE(answer.value("id").toInt(), 5);
        QCOMPARE(answer.value("total").toInt(), 3);
        const QJsonArray got = answer.value("rows").toArray();
        QCOMPARE(folders(got), rows);
        for (const QJsonValue &v : got) {
            const QJsonObject t = v.toObject();
            QCOMPARE(t.value("path").toString(), QStringLiteral(".flac"));
            QCOMPARE(t.value("title").toString(), QStringLiteral("Track 1"));
            QCOMPARE(t.value("time").toString(), QStringLiteral("1:02:05"));
            QCOMPARE(t.value("pa"), QJsonValue(true));
            QVERIFY(!t.value("albumTitle").toString().isEmpty());
        }
    }

    void notFound_data()
    {
        QTest::addColumn<QJsonObject>("request");
        QTest::newRow("a playlist nobody made") << q("playlist", {{"name", "Blue Evening"}});
        QTest::newRow("fileFormat past the last track") << q("fileFormat", {{"dir", m_f->key("a01")}, {"i", 2}});
        QTest::newRow("fileFormat before the first") << q("fileFormat", {{"dir", m_f->key("a01")}, {"i", -1}});
        QTest::newRow("fileFormat without an index") << q("fileFormat", {{"dir", m_f->key("a01")}});
        QTest::newRow("fileFormat of an unknown folder") << q("fileFormat", {{"dir", m_f->key("a09")}, {"i", 0}});
        QTest::newRow("fileFormat of an unknown playlist") << q("fileFormat", {{"pl", "Nothing"}, {"i", 0}});
    }
    void notFound()
    {
        QFETCH(QJsonObject, request);
        const QJsonObject answer = ask(request);
        QCOMPARE(answer, (QJsonObject{{"t", "err"}, {"id", 1}, {"code", "not-found"}}));
    }

    void fileFormat_data()
    {
        QTest::addColumn<QJsonObject>("fields");
        QTest::addColumn<int>("total");
        QTest::newRow("by the album's folder") << QJsonObject{{"dir", m_f->key("a01")}, {"i", 0}} << 1;
        QTest::newRow("by the playlist") << QJsonObject{{"pl", "Blue evening"}, {"i", 0}} << 1;
        // The library lists a track whose file is not there: no facts, but an answer.
        QTest::newRow("a track without its file") << QJsonObject{{"dir", m_f->key("a01")}, {"i", 1}} << 0;
    }
    // The facts of the real file, read off the GUI thread, reach the phone with its id.
    void fileFormat()
    {
        QFETCH(QJsonObject, fields);
        QFETCH(int, total);
        const QJsonObject answer = ask(q("fileFormat", fields, "ff"));
        QCOMPARE(answer.value("t").toString(), QStringLiteral("r"));
        QCOMPARE(answer.value("id").toString(), QStringLiteral("ff"));
        QCOMPARE(answer.value("total").toInt(), total);
        const QJsonArray rows = answer.value("rows").toArray();
        QCOMPARE(rows.size(), total);
        if (total) {
            const QJsonObject facts = rows.first().toObject();
            QCOMPARE(facts.value("codec").toString(), QStringLiteral("FLAC"));
            QCOMPARE(facts.value("rate").toString(), QStringLiteral("48 kHz"));
            QCOMPARE(facts.value("chan").toString(), QStringLiteral("Stereo"));
            QCOMPARE(facts.value("lossy"), QJsonValue(false));
        }
    }

    void unknownQueries_data()
    {
        QTest::addColumn<QJsonObject>("request");
        QTest::newRow("a name nobody knows") << q("sing", {}, 3);
        QTest::newRow("names are exact") << q("Albums", {}, "x");
        QTest::newRow("no name") << QJsonObject{{"t", "q"}, {"id", 4.5}};
    }
    void unknownQueries()
    {
        QFETCH(QJsonObject, request);
        const QJsonObject answer = ask(request);
        QCOMPARE(answer.value("t").toString(), QStringLiteral("err"));
        QCOMPARE(answer.value("code").toString(), QStringLiteral("bad-request"));
        QVERIFY2(answer.value("msg").toString().startsWith(QStringLiteral("unknown query")),
                 qPrintable(answer.value("msg").toString()));
        QCOMPARE(answer.value("id"), request.value("id"));
    }

    // A worker's name travels from the phone to the worker and its answer, or its refusal, back.
    void workerNamesReachTheWorker_data()
    {
        QTest::addColumn<QJsonObject>("request");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("code");
        QTest::newRow("tracks without a folder") << q("tracks", {}, QJsonArray{1, 2}) << "err" << "not-found";
        QTest::newRow("genres") << q("genres", {}, "g") << "r" << "";
    }
    void workerNamesReachTheWorker()
    {
        QFETCH(QJsonObject, request);
        QFETCH(QString, type);
        QFETCH(QString, code);
        const QJsonObject answer = ask(request);
        QCOMPARE(answer.value("t").toString(), type);
        QCOMPARE(answer.value("code").toString(), code);
        QCOMPARE(answer.value("id"), request.value("id"));
    }

    // While the worker is held, 64 queries wait and the 65th is refused at once; once released
    // exactly the 64 are answered and nothing stays counted.
    void sixtyFifthInFlightIsBusy()
    {
        WorkerHold hold(m_remote.server().queryWorkersForTest());
        QVERIFY(hold.held());
        const QString go = m_remote.filePath("release");
        QJsonArray s{QJsonObject{{"do", "open"}}, QJsonObject{{"do", "hello"}}, QJsonObject{{"do", "auth"}},
                     QJsonObject{{"do", "flood"}, {"count", 65}, {"obj", q("albums", {{"limit", 1}}, 65)}},
                     QJsonObject{{"do", "recv"}}, QJsonObject{{"do", "wait_file"}, {"path", go}}};
        for (int i = 0; i < 64; ++i)
            s.append(QJsonObject{{"do", "recv"}});
        // Nothing more comes: this read runs out of time.
        s.append(QJsonObject{{"do", "recv"}, {"timeout", 2}});
        PhoneRun run(m_remote.port(), state("phone"), s);
        QTRY_COMPARE_WITH_TIMEOUT(m_remote.server().clientCount(), 1, 30000);
        const quint64 sid = m_remote.newestSid();
        QTRY_COMPARE_WITH_TIMEOUT(m_remote.server().queriesInFlightForTest(sid), 64, 30000);
        QTest::qWait(300);
        QCOMPARE(m_remote.server().queriesInFlightForTest(sid), 64);
        hold.release();
        QFile f(go);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(run.wait());
        const PhoneEvents events = run.result();
        const QList<QJsonObject> got = events.received();
        QCOMPARE(got.size(), 1 + 1 + 64);
        QCOMPARE(got.at(1), (QJsonObject{{"t", "err"}, {"id", 65}, {"code", "busy"}, {"msg", "too many requests in flight"}}));
        for (int i = 2; i < got.size(); ++i) {
            QCOMPARE(got.at(i).value("t").toString(), QStringLiteral("r"));
            QCOMPARE(got.at(i).value("id").toInt(), 65);
        }
        QCOMPARE(events.first("failed").value("why").toString(), QStringLiteral("TimeoutError"));
        QTRY_COMPARE(m_remote.server().queriesInFlightForTest(sid), 0);
    }

    // Answers the worker gives after their phone went are dropped: nothing reaches the next
    // phone, the count is gone, and the server goes on answering.
    void answersForAClosedConnectionAreDropped()
    {
        QVERIFY(pairPhone(QStringLiteral("second")));
        WorkerHold hold(m_remote.server().queryWorkersForTest());
        QVERIFY(hold.held());
        const QString leave = m_remote.filePath("first-leaves");
        const QJsonArray s{QJsonObject{{"do", "open"}}, QJsonObject{{"do", "hello"}}, QJsonObject{{"do", "auth"}},
                           QJsonObject{{"do", "flood"}, {"count", 5}, {"obj", q("albums", {}, 7)}},
                           QJsonObject{{"do", "wait_file"}, {"path", leave}}, QJsonObject{{"do", "close"}}};
        PhoneRun gone(m_remote.port(), state("phone"), s);
        QTRY_COMPARE_WITH_TIMEOUT(m_remote.server().clientCount(), 1, 30000);
        const quint64 sid = m_remote.newestSid();
        QTRY_COMPARE_WITH_TIMEOUT(m_remote.server().queriesInFlightForTest(sid), 5, 30000);
        {
            QFile f(leave);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QVERIFY(gone.wait());
        QTRY_COMPARE(m_remote.server().clientCount(), 0);
        QCOMPARE(m_remote.server().queriesInFlightForTest(sid), 0);

        // The next phone's query waits behind the five; it gets its own answer and nothing else.
        const QString go = m_remote.filePath("second-go");
        const QJsonArray t{QJsonObject{{"do", "open"}}, QJsonObject{{"do", "hello"}}, QJsonObject{{"do", "auth"}},
                           QJsonObject{{"do", "send"}, {"obj", q("albums", {{"limit", 1}}, 99)}},
                           QJsonObject{{"do", "wait_file"}, {"path", go}}, QJsonObject{{"do", "recv"}},
                           QJsonObject{{"do", "recv"}, {"timeout", 2}}};
        PhoneRun next(m_remote.port(), state("second"), t);
        QTRY_COMPARE_WITH_TIMEOUT(m_remote.server().clientCount(), 1, 30000);
        const quint64 nextSid = m_remote.newestSid();
        QVERIFY(nextSid != sid);
        QTRY_COMPARE_WITH_TIMEOUT(m_remote.server().queriesInFlightForTest(nextSid), 1, 30000);
        hold.release();
        QFile f(go);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(next.wait());
        const PhoneEvents events = next.result();
        const QList<QJsonObject> got = events.received();
        QCOMPARE(got.size(), 2);
        QCOMPARE(got.at(1).value("id").toInt(), 99);
        QCOMPARE(got.at(1).value("rows").toArray().size(), 1);
        QCOMPARE(events.first("failed").value("why").toString(), QStringLiteral("TimeoutError"));
        QCOMPARE(m_remote.server().queriesInFlightForTest(sid), 0);
        QTRY_COMPARE(m_remote.server().queriesInFlightForTest(nextSid), 0);
    }

    void gate_data()
    {
        QTest::addColumn<int>("at");
        QTest::addColumn<QString>("refused");
        const QList<GateCase> cases = gateCases();
        for (int i = 0; i < cases.size(); ++i)
            QTest::newRow(qPrintable(cases.at(i).name)) << i << cases.at(i).refused;
    }
    // Every message type, command verb and query name in each of four sessions: a paired phone,
    // a guest with lending off, a guest in a share, and one whose share allows the radio. The gate
    // refuses exactly where it says; elsewhere the request gets an answer of its own.
    void gate()
    {
        QFETCH(int, at);
        QFETCH(QString, refused);
        if (!m_gateRun) {
            m_gateRun = true;
            const QString columns[] = {"paired", "guest, lending off", "guest in a share", "guest in a share with the radio"};
            for (int column = 0; column < 4; ++column) {
                QJsonArray requests;
                QList<int> unanswered;
                for (int i = 0; i < gateCases().size(); ++i) {
                    if (gateCases().at(i).refused.at(column) == QLatin1Char('-'))
                        unanswered.append(i);
                    else
                        requests.append(gateCases().at(i).message);
                }
                installGuestStandIns(column == 3);
                m_remote.server().setLendingForTest(column != 1);
                std::function<void(quint64)> makeGuest;
                if (column > 0)
                    makeGuest = [this](quint64 sid) { QVERIFY(m_remote.server().makeGuestForTest(sid, "whole", "guest-key")); };
                QList<QJsonObject> answers = session(QStringLiteral("phone"), requests, makeGuest);
                QVERIFY2(answers.size() == requests.size(),
                         qPrintable(QStringLiteral("%1: %2 answers, the last %3")
                                            .arg(columns[column]).arg(answers.size())
                                            .arg(QString::fromUtf8(QJsonDocument(answers.value(answers.size() - 1)).toJson(QJsonDocument::Compact)))));
                for (int i : std::as_const(unanswered))
                    answers.insert(i, QJsonObject());
                m_gateAnswers.append(answers);
                QTRY_COMPARE(m_remote.server().clientCount(), 0);
            }
        }
        QCOMPARE(m_gateAnswers.size(), 4);
        for (const QList<QJsonObject> &column : std::as_const(m_gateAnswers))
            QCOMPARE(column.size(), gateCases().size());
        const QJsonObject sent = gateCases().at(at).message;
        for (int column = 0; column < 4; ++column) {
            const QJsonObject answer = m_gateAnswers.at(column).at(at);
            const QByteArray shown = QJsonDocument(answer).toJson(QJsonDocument::Compact);
            if (refused.at(column) == QLatin1Char('-'))
                continue;
            QVERIFY2(answer.value("id") == sent.value("id"), shown.constData());
            if (refused.at(column) == QLatin1Char('F')) {
                QVERIFY2(isGateRefusal(answer), shown.constData());
            } else {
                QVERIFY2(answer.value("code").toString() != QLatin1String("forbidden"), shown.constData());
                QVERIFY2(!answer.value("t").toString().isEmpty(), shown.constData());
            }
        }
    }

    void egressGuard_data()
    {
        QTest::addColumn<QString>("tokens");
        QTest::addColumn<bool>("held");
        QTest::newRow("share tokens") << "stand-in" << false;
        QTest::newRow("no token") << "none" << true;
        QTest::newRow("the folder itself") << "folder" << true;
        QTest::newRow("31 hex digits") << "short" << true;
    }
    // A guest's albums leave only when every "dir" is a share's token of 32 hex digits.
    void egressGuard()
    {
        QFETCH(QString, tokens);
        QFETCH(bool, held);
        installGuestStandIns(false);
        ShareStoreHooks hooks = shareStoreHooks();
        if (tokens == QLatin1String("none"))
            hooks.albumToken = [](QSqlDatabase &, const QString &, const QString &) { return QString(); };
        else if (tokens == QLatin1String("folder"))
            hooks.albumToken = [](QSqlDatabase &, const QString &, const QString &dir) { return dir; };
        else if (tokens == QLatin1String("short"))
            hooks.albumToken = [](QSqlDatabase &, const QString &s, const QString &d) { return standInToken(s, d).left(31); };
        setShareStoreHooks(hooks);
        const QList<QJsonObject> answers = session(QStringLiteral("phone"), QJsonArray{q("albums", {}, 11)},
                                                   [this](quint64 sid) { QVERIFY(m_remote.server().makeGuestForTest(sid, "whole", "k")); });
        QCOMPARE(answers.size(), 1);
        const QJsonObject answer = answers.first();
        if (held) {
            QCOMPARE(answer, (QJsonObject{{"t", "err"}, {"id", 11}, {"code", "forbidden"}}));
            return;
        }
        QCOMPARE(answer.value("t").toString(), QStringLiteral("r"));
        const QJsonArray rows = answer.value("rows").toArray();
        QCOMPARE(rows.size(), 4);
        QSet<QString> expected;
        for (const AlbumFacts &a : kAlbums)
            expected.insert(standInToken("whole", m_f->key(a.folder)));
        QSet<QString> seen;
        for (const QJsonValue &v : rows)
            seen.insert(v.toObject().value("dir").toString());
        QCOMPARE(seen, expected);
    }

    void reportRefs_data()
    {
        QTest::addColumn<QJsonValue>("ref");
        QTest::addColumn<bool>("asked");
        QTest::newRow("letters, digits and a dash") << QJsonValue("VEL-12AB") << true;
        QTest::newRow("four characters") << QJsonValue("ABCD") << true;
        QTest::newRow("twenty characters") << QJsonValue(QString(20, QLatin1Char('A'))) << true;
        QTest::newRow("three characters") << QJsonValue("ABC") << false;
        QTest::newRow("twenty-one characters") << QJsonValue(QString(21, QLatin1Char('A'))) << false;
        QTest::newRow("lower case") << QJsonValue("vel-12ab") << false;
        QTest::newRow("a space") << QJsonValue("VEL 12AB") << false;
        QTest::newRow("a line break after it") << QJsonValue("VEL-12AB\n") << false;
        QTest::newRow("a number") << QJsonValue(123456) << false;
        QTest::newRow("none") << QJsonValue() << false;
    }
    // A good ref asks the listener with the device's name and sends nothing yet; a bad one is
    // refused and asks nobody.
    void reportRefs()
    {
        QFETCH(QJsonValue, ref);
        QFETCH(bool, asked);
        const QString device = QStringLiteral("reporter-%1").arg(++m_files);
        QVERIFY(pairPhone(device, QStringLiteral("Anna's <b>phone</b>")));
        QStringList sent;
        m_remote.server().sendProblemReport = [&sent](const QString &what, const QString &r) { sent << r + QLatin1Char('|') + what; };
        QSignalSpy asks(&m_remote.server(), &RemoteServer::reportAsked);
        QJsonObject report{{"t", "report"}, {"id", 8}, {"what", "the phone froze"}};
        if (!ref.isNull())
            report.insert("ref", ref);
        const QJsonObject answer = session(device, QJsonArray{report}, {}, {}, QStringLiteral("Anna's <b>phone</b>")).value(0);
        if (!asked) {
            QCOMPARE(answer, (QJsonObject{{"t", "err"}, {"id", 8}, {"code", "bad-request"}, {"msg", "bad ref"}}));
            QCOMPARE(asks.count(), 0);
        } else {
            QCOMPARE(answer.value("t").toString(), QStringLiteral("ack"));
            QCOMPARE(answer.value("id").toInt(), 8);
            QCOMPARE(asks.count(), 1);
            QCOMPARE(asks.first().at(0).toString(), ref.toString());
            QCOMPARE(asks.first().at(1).toString(), QStringLiteral("Anna's bphone/b"));
        }
        QCOMPARE(sent, QStringList());
        m_remote.server().sendProblemReport = nullptr;
    }

    // Only the listener's yes sends, once; a no sends nothing ever; a second request from the
    // same device within ten minutes is busy, another device's is not.
    void reportAnswers()
    {
        QVERIFY(pairPhone("yes-device", "Yes"));
        QVERIFY(pairPhone("no-device", "No"));
        QStringList sent;
        m_remote.server().sendProblemReport = [&sent](const QString &what, const QString &r) { sent << r + QLatin1Char('|') + what; };
        QSignalSpy asks(&m_remote.server(), &RemoteServer::reportAsked);
        const QJsonObject first{{"t", "report"}, {"id", 1}, {"ref", "YES-1"}, {"what", "no sound"}};
        const QJsonObject again{{"t", "report"}, {"id", 2}, {"ref", "YES-2"}, {"what", "still no sound"}};
        const QList<QJsonObject> yes = session("yes-device", QJsonArray{first, again}, {}, {}, "Yes");
        QCOMPARE(yes.size(), 2);
        QCOMPARE(yes.at(0).value("t").toString(), QStringLiteral("ack"));
        QCOMPARE(yes.at(1).value("code").toString(), QStringLiteral("busy"));
        QCOMPARE(yes.at(1).value("id").toInt(), 2);
        const QList<QJsonObject> no = session("no-device", QJsonArray{QJsonObject{{"t", "report"}, {"id", 3}, {"ref", "NO-1"}}},
                                              {}, {}, "No");
        QCOMPARE(no.value(0).value("t").toString(), QStringLiteral("ack"));
        QCOMPARE(asks.count(), 2);
        QCOMPARE(asks.at(1).at(1).toString(), QStringLiteral("No"));
        QCOMPARE(sent, QStringList());

        // The busy request was never put to the listener.
        m_remote.server().answerReport("YES-2", true);
        QCOMPARE(sent, QStringList());
        m_remote.server().answerReport("NO-1", false);
        m_remote.server().answerReport("NO-1", true);
        QCOMPARE(sent, QStringList());
        m_remote.server().answerReport("YES-1", true);
        QCOMPARE(sent.size(), 1);
        QVERIFY2(sent.first().startsWith("YES-1|") && sent.first().contains("no sound"), qPrintable(sent.first()));
        m_remote.server().answerReport("YES-1", true);
        QCOMPARE(sent.size(), 1);
        m_remote.server().sendProblemReport = nullptr;
    }
};

VELMORA_TEST_MAIN(TestRemoteQueries)
#include "tst_remotequeries.moc"
