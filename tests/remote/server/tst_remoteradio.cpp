// The phones' radio over real TLS against a library of shelves, people and track lengths: seeds,
// what the station is told of each request, one batch for every phone that waits, a station that
// runs dry, picks that name no track, bad requests that leave the station as it was, and the
// guests' side behind the gate.
#include "lookfixture.h"
#include "phonerun.h"
#include "queryrig.h"
#include "radio/radiostation.h"
#include "radiofixture.h"
#include "remote/queries/sharehooks.h"
#include "remote/server/remoteserver.h"
#include "serverrig.h"
#include "testmain.h"

#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QTemporaryDir>
#include <QtSql/QSqlQuery>
#include <QtTest/QTest>

#include <functional>
#include <memory>

using namespace velmora;
using namespace velmora::test;

namespace {

QJsonObject radioQ(const QJsonObject &fields = {}, const QJsonValue &id = 1)
{
    QJsonObject m{{"t", "q"}, {"q", "radio"}, {"id", id}};
    for (auto it = fields.begin(); it != fields.end(); ++it)
        m.insert(it.key(), it.value());
    return m;
}

QJsonObject send(const QJsonObject &obj)
{
    return QJsonObject{{"do", "send"}, {"obj", obj}};
}

const QJsonObject recvStep{{"do", "recv"}};

QString shown(const QJsonObject &o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

QJsonObject error(const QJsonValue &id, const char *code, const char *msg)
{
    return QJsonObject{{"t", "err"}, {"id", id}, {"code", code}, {"msg", msg}};
}

} // namespace

class TestRemoteRadio : public QObject
{
    Q_OBJECT

    std::unique_ptr<LookFixture> m_f;
    ServerRig m_remote;
    // What the server did to a station, and whether a batch asked for is dropped on its way (the
    // test then asks for it itself once every phone it wants waits).
    QStringList m_calls;
    bool m_hold = false;

    QString key(const QString &folder) const { return m_f->key(folder); }
    velmora::radio::RadioStation *station() const { return m_remote.server().radioStationForTest(); }

    // Login, then the steps; the run is the caller's to wait for.
    std::unique_ptr<PhoneRun> startPhone(const QString &stateName, const QJsonArray &steps)
    {
        return m_remote.startPhone(stateName, stateName, steps);
    }

    static QList<QJsonObject> answersOf(PhoneRun &run) { return ServerRig::answersOf(run); }

    // Each request followed by one answer, as one phone's session.
    QList<QJsonObject> session(const QJsonArray &requests, const QString &stateName = QStringLiteral("a"))
    {
        return m_remote.session(stateName, stateName, requests);
    }

    // A guest's session: logs in, becomes a guest of the share, then asks.
    QList<QJsonObject> guestSession(const QString &share, const QString &device, const QJsonArray &requests)
    {
        QJsonArray steps;
        for (const QJsonValue &r : requests) {
            steps.append(send(r.toObject()));
            steps.append(QJsonObject{{"do", "recv"}, {"timeout", 40}});
        }
        bool guest = false;
        const QList<QJsonObject> answers = m_remote.session(
                QStringLiteral("a"), QStringLiteral("a"), {},
                [&](quint64 sid) { guest = m_remote.server().makeGuestForTest(sid, share, device); }, steps, 1);
        return guest ? answers : QList<QJsonObject>();
    }

    QJsonObject seedRequest(const QString &folder) const { return radioQ({{"dir", key(folder)}}, "seed"); }

    // The station runs from the record of a seed request so answered, its first picks given.
    bool seeded(const QJsonObject &answer) const
    {
        return answer.value("t").toString() == QLatin1String("r") && answer.value("total").toInt() > 0 && station()->isOn();
    }

    // The station runs from this record, its first picks answered.
    bool seed(const QString &folder) { return seeded(session({seedRequest(folder)}).value(0)); }

    // Those of the calls after the last seed.
    QStringList callsAfterSeed() const
    {
        QStringList out = m_calls;
        for (qsizetype i = out.size() - 1; i >= 0; --i) {
            if (out.at(i).startsWith(QLatin1String("start|")))
                return out.mid(i + 1);
        }
        return out;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_remote.isValid());
        m_f = std::make_unique<LookFixture>();
        QVERIFY(m_f->isValid());
        // The radio tests' three shelves, below the music folder, each track a FLAC file by name.
        for (test::radio::Record r : test::radio::threeShelves()) {
            r.dir = key(r.dir.mid(3));
            for (qsizetype i = 0; i < r.trackTitles.size(); ++i)
                r.trackPaths.append(QStringLiteral("%1 %2.flac").arg(i + 1, 2, 10, QLatin1Char('0')).arg(r.trackTitles.at(i)));
            QVERIFY(test::radio::addRecord(m_f->db(), r));
            QVERIFY(m_f->run("UPDATE albums SET genre=?, base='#203040', accent='#c08020' WHERE dir=?",
                             {r.shelves.value(0).first, r.dir}));
        }
        QVERIFY(m_f->run("CREATE TABLE IF NOT EXISTS share_album(share_id TEXT, album_id INTEGER)"));
        QVERIFY(m_remote.start(&m_f->library()));
        QVERIFY(m_remote.pair(QStringLiteral("a"), QStringLiteral("a")));
        QVERIFY(m_remote.pair(QStringLiteral("b"), QStringLiteral("b")));
        m_remote.server().setRadioWatchForTest([this](const QString &call) {
            m_calls.append(call);
            if (m_hold && call.startsWith(QLatin1String("more ")))
                station()->replan();
        });
    }

    void init()
    {
        setShareStoreHooks({});
        m_remote.server().setLendingForTest(true);
        m_hold = false;
        m_calls.clear();
        QTRY_COMPARE(m_remote.server().clientCount(), 0);
    }

    void cleanupTestCase()
    {
        setShareStoreHooks({});
        m_remote.stop();
        m_f.reset();
    }

    // Before any seed: reports change nothing, and a request for picks needs a seed.
    void beforeTheFirstSeed()
    {
        QVERIFY(!station() || !station()->isOn());
        const QList<QJsonObject> answers = session({radioQ({{"heard", 95}, {"skip", key("jazz/01")}, {"limit", 0}}, 1),
                                                    radioQ({}, QJsonObject{{"n", 1}}), radioQ({{"heard", 95}}, "x")});
        QCOMPARE(answers.size(), 3);
        QCOMPARE(answers.at(0), (QJsonObject{{"t", "r"}, {"id", 1}, {"total", 0}, {"rows", QJsonArray()}}));
        QCOMPARE(answers.at(1), error(QJsonObject{{"n", 1}}, "bad-request", "a seed is needed the first time"));
        QCOMPARE(answers.at(2), error("x", "bad-request", "a seed is needed the first time"));
        QCOMPARE(m_calls, QStringList());
    }

    // A seed starts the station for 8 minutes with the listener's settings; its first picks come
    // back as tracks of the library with the album's fields.
    void seedsAndRows()
    {
        const QString seedDir = key("jazz/03");
        const QString longTitle = QString(150, QLatin1Char('x')) + QString(100, QLatin1Char('y'));
        const QList<QJsonObject> answers =
                session({radioQ({{"dir", seedDir}, {"track", longTitle}, {"index", 1}, {"limit", 2}}, "s")});
        QCOMPARE(answers.size(), 1);
        const QJsonObject a = answers.first();
        QCOMPARE(a.value("t").toString(), QStringLiteral("r"));
        QCOMPARE(a.value("id").toString(), QStringLiteral("s"));
        const QJsonArray rows = a.value("rows").toArray();
        QVERIFY2(!rows.isEmpty(), qPrintable(shown(a)));
        QCOMPARE(a.value("total").toInt(), rows.size());
        QCOMPARE(m_calls, (QStringList{QStringList{"start", seedDir, longTitle.left(200), "1", "8"}.join('|')}));
        QVERIFY(station()->isOn());
        QCOMPARE(station()->seedTitle(), longTitle.left(200));

        for (const QJsonValue &v : rows) {
            const QJsonObject row = v.toObject();
            const QString dir = row.value("dir").toString();
            const int index = row.value("index").toInt(-1);
            const QVariantMap album = m_f->library().albumByDir(dir);
            const QVariantList tracks = m_f->library().tracksFor(dir);
            QVERIFY2(!album.isEmpty() && index >= 0 && index < tracks.size(), qPrintable(shown(row)));
            const QVariantMap entry = tracks.at(index).toMap();
            QCOMPARE(row.value("title").toString(), entry.value("title").toString());
            QCOMPARE(row.value("time").toString(), entry.value("time").toString());
            QCOMPARE(row.value("path").toString(), QStringLiteral(".flac"));
            QCOMPARE(row.value("pa"), QJsonValue(true));
            QCOMPARE(row.value("albumTitle").toString(), album.value("title").toString());
            QCOMPARE(row.value("albumArtist").toString(), album.value("artist").toString());
            // The tracklist names no artist of its own here: the album's stands in.
            QCOMPARE(row.value("artist").toString(), album.value("artist").toString());
            QCOMPARE(row.value("genre").toString(), album.value("genre").toString());
            QCOMPARE(row.value("base").toString(), QStringLiteral("#203040"));
            QCOMPARE(row.value("accent").toString(), QStringLiteral("#c08020"));
            QCOMPARE(row.value("badge").toString(), QStringLiteral("FLAC"));
            QVERIFY(!row.value("why").toString().isEmpty());
            QVERIFY(dir != seedDir);
        }
    }

    void reports_data()
    {
        QTest::addColumn<QJsonObject>("fields");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<int>("atMost"); // rows; -1: exactly none
        const QString skip = m_f->key("rock/04");
        QTest::newRow("heard 95 with limit 0") << QJsonObject{{"heard", 95}, {"limit", 0}} << QStringList{"heard 95"} << -1;
        QTest::newRow("heard 5000 is an hour") << QJsonObject{{"heard", 5000}, {"limit", 0}} << QStringList{"heard 3600"} << -1;
        QTest::newRow("heard beyond any clock") << QJsonObject{{"heard", 1e16}, {"limit", 0}} << QStringList{"heard 3600"} << -1;
        QTest::newRow("heard 0") << QJsonObject{{"heard", 0}, {"limit", 0}} << QStringList{} << -1;
        QTest::newRow("heard negative") << QJsonObject{{"heard", -40}, {"limit", 0}} << QStringList{} << -1;
        QTest::newRow("a skip of the library") << QJsonObject{{"skip", skip}, {"limit", 0}}
                                               << QStringList{"skipped " + skip} << -1;
        QTest::newRow("a skip of no record") << QJsonObject{{"skip", m_f->key("rock/99")}, {"limit", 0}} << QStringList{}
                                             << -1;
        QTest::newRow("limit negative") << QJsonObject{{"limit", -3}} << QStringList{} << -1;
        QTest::newRow("limit 3") << QJsonObject{{"limit", 3}} << QStringList{"more 3"} << 3;
        QTest::newRow("limit 30 asks for 12") << QJsonObject{{"limit", 30}} << QStringList{"more 12"} << 12;
        QTest::newRow("a huge limit asks for 12") << QJsonObject{{"limit", 1e16}} << QStringList{"more 12"} << 12;
        QTest::newRow("heard and more at once") << QJsonObject{{"heard", 200}, {"skip", skip}}
                                                << QStringList{"heard 200", "skipped " + skip, "more 4"} << 4;
    }
    // What each request tells the running station, and how many picks it asks for.
    void reports()
    {
        QFETCH(QJsonObject, fields);
        QFETCH(QStringList, calls);
        QFETCH(int, atMost);
        // Seeded and asked in one session.
        const QList<QJsonObject> answers = session({seedRequest(QStringLiteral("jazz/05")), radioQ(fields, 9)});
        QCOMPARE(answers.size(), 2);
        QVERIFY2(seeded(answers.at(0)), qPrintable(shown(answers.at(0))));
        const QJsonObject a = answers.at(1);
        QCOMPARE(a.value("t").toString(), QStringLiteral("r"));
        QCOMPARE(a.value("id").toInt(), 9);
        const int total = a.value("total").toInt(-1);
        QCOMPARE(total, a.value("rows").toArray().size());
        if (atMost < 0)
            QCOMPARE(total, 0);
        else
            QVERIFY2(total >= 1 && total <= atMost, qPrintable(shown(a)));
        QCOMPARE(callsAfterSeed(), calls);
    }

    void badRequests_data()
    {
        QTest::addColumn<QJsonObject>("fields");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("msg");
        const auto bad = [](const char *name, QJsonObject fields, const char *msg) {
            // Each also reports a listen, which must not reach the station either.
            if (!fields.contains("heard"))
                fields.insert("heard", 300);
            QTest::newRow(name) << fields << "bad-request" << msg;
        };
        bad("a folder as a number", {{"dir", 12}}, "\"dir\" must be a text");
        bad("a folder as a list", {{"dir", QJsonArray{"a"}}}, "\"dir\" must be a text");
        bad("a title as a number", {{"track", 3}}, "\"track\" must be a text");
        bad("a skip as an object", {{"skip", QJsonObject{{"dir", "x"}}}}, "\"skip\" must be a text");
        bad("an index as text", {{"index", "1"}}, "\"index\" must be a whole number");
        bad("a fractional index", {{"index", 1.5}}, "\"index\" must be a whole number");
        bad("a limit as text", {{"limit", "4"}}, "\"limit\" must be a whole number");
        bad("a limit as a boolean", {{"limit", true}}, "\"limit\" must be a whole number");
        bad("heard as text", {{"heard", "95"}, {"limit", 0}}, "\"heard\" must be a whole number");
        const auto missing = [](const char *name, const QString &dir) {
            QTest::newRow(name) << QJsonObject{{"dir", dir}, {"heard", 300}} << "not-found" << "that record is not in the library";
        };
        missing("a folder outside the library", m_f->outside("Album"));
        missing("a place in the music folder that is no record", m_f->path("jazz/77"));
        missing("a key of no record", m_f->key("jazz/77"));
        missing("a climb out of the library", m_f->key("jazz/../../../etc"));
        missing("a system folder", QStringLiteral("/etc"));
    }
    // A bad request gets a clear error, and the station goes on from where it was.
    void badRequests()
    {
        QFETCH(QJsonObject, fields);
        QFETCH(QString, code);
        QFETCH(QString, msg);
        // One phone seeds, then waits while the station's state is noted before it asks on.
        const QString seededMark = m_remote.newFile(QStringLiteral("seeded"));
        const QString go = m_remote.newFile(QStringLiteral("go"));
        const auto run = startPhone(QStringLiteral("a"),
                                    {send(seedRequest(QStringLiteral("rock/02"))), QJsonObject{{"do", "recv"}},
                                     QJsonObject{{"do", "mark"}, {"path", seededMark}},
                                     QJsonObject{{"do", "wait_file"}, {"path", go}}, send(radioQ(fields, "bad")),
                                     QJsonObject{{"do", "recv"}}, send(radioQ({{"limit", 2}}, "after")),
                                     QJsonObject{{"do", "recv"}}});
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(seededMark), 30000);
        QVERIFY(station()->isOn());
        const QString title = station()->seedTitle();
        m_calls.clear();
        {
            QFile f(go);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QList<QJsonObject> answers = answersOf(*run);
        QCOMPARE(answers.size(), 3);
        const QJsonObject seedAnswer = answers.takeFirst();
        QVERIFY2(seeded(seedAnswer), qPrintable(shown(seedAnswer)));
        QCOMPARE(answers.at(0), (QJsonObject{{"t", "err"}, {"id", "bad"}, {"code", code}, {"msg", msg}}));
        QVERIFY(station()->isOn());
        QCOMPARE(station()->seedTitle(), title);
        // Only the good request that follows reaches the station, and it is answered.
        QCOMPARE(m_calls, QStringList{"more 2"});
        QCOMPARE(answers.at(1).value("id").toString(), QStringLiteral("after"));
        QVERIFY2(answers.at(1).value("total").toInt() >= 1, qPrintable(shown(answers.at(1))));
    }

    // Two phones asking before any picks arrive: one batch is asked for, and both get its rows.
    void twoPhonesOneBatch()
    {
        QVERIFY(seed(QStringLiteral("jazz/07")));
        m_hold = true;
        m_calls.clear();
        const QString go = m_remote.newFile(QStringLiteral("go"));
        const auto a = startPhone("a", {send(radioQ({{"limit", 3}}, "from a")), recvStep});
        QTRY_COMPARE_WITH_TIMEOUT(m_calls, QStringList{"more 3"}, 30000);
        const auto b = startPhone("b", {QJsonObject{{"do", "wait_file"}, {"path", go}}, send(radioQ({{"limit", 9}}, "from b")),
                                        recvStep});
        QTRY_COMPARE_WITH_TIMEOUT(m_remote.server().clientCount(), 2, 30000);
        QFile f(go);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QTRY_COMPARE_WITH_TIMEOUT(m_remote.server().radioWaitersForTest(), 2, 30000);
        QCOMPARE(m_calls, QStringList{"more 3"});
        // The batch held back goes out now, as it would have.
        m_hold = false;
        station()->more(3);
        const QJsonObject fromA = answersOf(*a).value(0);
        const QJsonObject fromB = answersOf(*b).value(0);
        QCOMPARE(fromA.value("id").toString(), QStringLiteral("from a"));
        QCOMPARE(fromB.value("id").toString(), QStringLiteral("from b"));
        const QJsonArray rows = fromA.value("rows").toArray();
        QVERIFY2(rows.size() >= 1 && rows.size() <= 3, qPrintable(shown(fromA)));
        QCOMPARE(fromA.value("total").toInt(), rows.size());
        QCOMPARE(fromB.value("rows").toArray(), rows);
        QCOMPARE(fromB.value("total").toInt(), rows.size());
        QCOMPARE(m_remote.server().radioWaitersForTest(), 0);
        QCOMPARE(m_calls, QStringList{"more 3"});
    }

    // A phone that asks again before its answer is answered once, under its second request's id.
    void askingTwiceAnsweredOnce()
    {
        QVERIFY(seed(QStringLiteral("rock/06")));
        m_hold = true;
        m_calls.clear();
        const auto a = startPhone("a", {send(radioQ({{"limit", 2}}, 1)), send(radioQ({{"limit", 2}}, 2)), recvStep,
                                        QJsonObject{{"do", "recv"}, {"timeout", 2}}});
        QTRY_COMPARE_WITH_TIMEOUT(m_calls.size(), 2, 30000);
        QCOMPARE(m_remote.server().radioWaitersForTest(), 1);
        m_hold = false;
        station()->more(2);
        QVERIFY(a->wait());
        const PhoneEvents events = a->result();
        const QList<QJsonObject> got = events.received();
        QCOMPARE(got.size(), 2); // the welcome, then one answer
        QCOMPARE(got.at(1).value("id").toInt(), 2);
        QVERIFY(got.at(1).value("total").toInt() >= 1);
        QCOMPARE(events.first("failed").value("why").toString(), QStringLiteral("TimeoutError"));
    }

    // Picks whose track is not on their album's list, or whose album is not in the library, are
    // left out, and the total counts the rows sent.
    void picksOfNoTrackLeftOut()
    {
        QVERIFY(seed(QStringLiteral("jazz/02")));
        m_hold = true;
        const auto a = startPhone("a", {send(radioQ({}, "p")), recvStep});
        QTRY_COMPARE_WITH_TIMEOUT(m_remote.server().radioWaitersForTest(), 1, 30000);
        const auto pick = [](const QString &dir, const QVariant &index) {
            return QVariantMap{{"dir", dir}, {"trackIndex", index}, {"why", "because"}};
        };
        // Five tracks each.
        emit station()->picks({pick(key("jazz/00"), 4), pick(key("jazz/00"), 5), pick(key("jazz/01"), 9),
                               pick(key("jazz/01"), -1), pick(key("jazz/66"), 0), pick(QString(), 0),
                               pick(key("rock/01"), "two"), pick(key("rock/01"), 0)});
        const QJsonObject got = answersOf(*a).value(0);
        QCOMPARE(got.value("id").toString(), QStringLiteral("p"));
        QCOMPARE(got.value("total").toInt(), 2);
        const QJsonArray rows = got.value("rows").toArray();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(0).toObject().value("dir").toString(), key("jazz/00"));
        QCOMPARE(rows.at(0).toObject().value("index").toInt(), 4);
        QCOMPARE(rows.at(0).toObject().value("title").toString(), QStringLiteral("Jazz Tune 0-4"));
        QCOMPARE(rows.at(1).toObject().value("dir").toString(), key("rock/01"));
        QCOMPARE(rows.at(1).toObject().value("index").toInt(), 0);
        QCOMPARE(rows.at(1).toObject().value("why").toString(), QStringLiteral("because"));
    }

    // A station that runs dry answers every phone waiting, and needs a seed again.
    void dryStationAnswersEveryone()
    {
        QVERIFY(seed(QStringLiteral("rock/03")));
        m_hold = true;
        const QString go = m_remote.newFile(QStringLiteral("go"));
        const auto a = startPhone("a", {send(radioQ({}, "a")), recvStep});
        QTRY_COMPARE_WITH_TIMEOUT(m_remote.server().radioWaitersForTest(), 1, 30000);
        const auto b = startPhone("b", {QJsonObject{{"do", "wait_file"}, {"path", go}}, send(radioQ({}, "b")), recvStep,
                                        send(radioQ({}, "b2")), recvStep});
        QTRY_COMPARE_WITH_TIMEOUT(m_remote.server().clientCount(), 2, 30000);
        QFile f(go);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QTRY_COMPARE_WITH_TIMEOUT(m_remote.server().radioWaitersForTest(), 2, 30000);
        // A record that cannot be read leaves the station nothing to play.
        station()->start(QStringLiteral("@9/nowhere"), QString(), -1, 8);
        const QList<QJsonObject> fromA = answersOf(*a);
        const QList<QJsonObject> fromB = answersOf(*b);
        QCOMPARE(fromA.value(0), (QJsonObject{{"t", "r"}, {"id", "a"}, {"total", 0}, {"rows", QJsonArray()}}));
        QCOMPARE(fromB.value(0), (QJsonObject{{"t", "r"}, {"id", "b"}, {"total", 0}, {"rows", QJsonArray()}}));
        QCOMPARE(fromB.value(1), error("b2", "bad-request", "a seed is needed the first time"));
        QVERIFY(!station()->isOn());
    }

    // A phone that goes while it waits leaves the waiting list; the next phone's request asks anew.
    void goneWaiterLeaves()
    {
        QVERIFY(seed(QStringLiteral("jazz/09")));
        m_hold = true;
        m_calls.clear();
        const auto a = startPhone("a", {send(radioQ({}, "a")), QJsonObject{{"do", "sleep"}, {"s", 0.5}}});
        QTRY_COMPARE_WITH_TIMEOUT(m_remote.server().radioWaitersForTest(), 1, 30000);
        QVERIFY(a->wait());
        QTRY_COMPARE(m_remote.server().clientCount(), 0);
        QCOMPARE(m_remote.server().radioWaitersForTest(), 0);
        m_hold = false;
        const QJsonObject b = session({radioQ({{"limit", 2}}, "b")}, "b").value(0);
        QCOMPARE(b.value("id").toString(), QStringLiteral("b"));
        QVERIFY2(b.value("total").toInt() >= 1, qPrintable(shown(b)));
        QCOMPARE(m_calls, (QStringList{"more 4", "more 2"}));
    }

    void guestGate_data()
    {
        QTest::addColumn<bool>("lending");
        QTest::addColumn<bool>("radio");
        QTest::addColumn<QString>("device");
        QTest::addColumn<QJsonArray>("requests");
        QTest::addColumn<QJsonArray>("answers");
        QTest::addColumn<QStringList>("calls");
        const QJsonObject ask = radioQ({{"heard", 100}});
        const QJsonObject gate = error(1, "forbidden", "not allowed for a guest");
        const QJsonObject vague = error(1, "bad-request", "that request could not be answered");
        QTest::newRow("lending off") << false << true << "k" << QJsonArray{ask} << QJsonArray{gate} << QStringList{};
        QTest::newRow("a share without the radio") << true << false << "k" << QJsonArray{ask} << QJsonArray{gate} << QStringList{};
        QTest::newRow("no device key") << true << true << "" << QJsonArray{ask}
                                       << QJsonArray{error(1, "forbidden", "that request could not be answered")} << QStringList{};
        QTest::newRow("no station yet") << true << true << "k" << QJsonArray{ask} << QJsonArray{vague} << QStringList{};
        QTest::newRow("no station yet, nothing wanted")
                << true << true << "k" << QJsonArray{radioQ({{"limit", 0}, {"heard", 100}})}
                << QJsonArray{QJsonObject{{"t", "r"}, {"id", 1}, {"total", 0}, {"rows", QJsonArray()}}} << QStringList{};
        // The token names the album in another share only; the station it made stays off, and goes
        // with the guest.
        QTest::newRow("a token of another share")
                << true << true << "k" << QJsonArray{radioQ({{"dir", standInToken("other", key("jazz/04"))}}), ask}
                << QJsonArray{vague, vague} << QStringList{"guest stop"};
        QTest::newRow("a folder for a token") << true << true << "k" << QJsonArray{radioQ({{"dir", key("jazz/04")}}), ask}
                                              << QJsonArray{vague, vague} << QStringList{"guest stop"};
        QTest::newRow("a token as a number") << true << true << "k" << QJsonArray{radioQ({{"dir", 7}})}
                                             << QJsonArray{vague} << QStringList{};
    }
    // The radio is a guest's only while lending is on and the share allows it the radio, and only
    // from a record of the share.
    void guestGate()
    {
        QFETCH(bool, lending);
        QFETCH(bool, radio);
        QFETCH(QString, device);
        QFETCH(QJsonArray, requests);
        QFETCH(QJsonArray, answers);
        QFETCH(QStringList, calls);
        installGuestStandIns(radio);
        m_remote.server().setLendingForTest(lending);
        const QList<QJsonObject> got = guestSession("whole", device, requests);
        QCOMPARE(got.size(), answers.size());
        for (qsizetype i = 0; i < got.size(); ++i)
            QCOMPARE(got.at(i), answers.at(i).toObject());
        QTRY_COMPARE(m_calls, calls);
    }

    // A guest seeds by a share token and hears the share's albums by their tokens, with nothing
    // of the tracklist but the listed fields; a token of another share seeds nothing.
    void guestStation()
    {
        installGuestStandIns(true);
        const QString seedToken = standInToken("whole", key("jazz/04"));
        const QList<QJsonObject> got =
                guestSession("whole", "k", {radioQ({{"dir", seedToken}}, "g1"), radioQ({{"dir", standInToken("other", key("jazz/04"))}}, "g2"),
                                            radioQ({{"limit", 0}, {"heard", 5000}, {"skip", standInToken("whole", key("rock/01"))}}, "g3")});
        QCOMPARE(got.size(), 3);
        const QJsonObject first = got.at(0);
        QCOMPARE(first.value("id").toString(), QStringLiteral("g1"));
        const QJsonArray rows = first.value("rows").toArray();
        QVERIFY2(!rows.isEmpty(), qPrintable(shown(first)));
        QCOMPARE(first.value("total").toInt(), rows.size());
        const QSet<QString> listed{"title", "time", "pa", "dir", "index", "artist", "albumTitle", "albumArtist",
                                   "base", "accent", "genre", "badge", "why"};
        for (const QJsonValue &v : rows) {
            const QJsonObject row = v.toObject();
            const QStringList keys = row.keys();
            QCOMPARE(QSet<QString>(keys.begin(), keys.end()), listed);
            QVERIFY(looksLikeToken(row.value("dir").toString()));
            QVERIFY(row.value("dir").toString() != seedToken);
        }
        QCOMPARE(got.at(1), error("g2", "bad-request", "that request could not be answered"));
        QCOMPARE(got.at(2), (QJsonObject{{"t", "r"}, {"id", "g3"}, {"total", 0}, {"rows", QJsonArray()}}));
        QCOMPARE(m_calls, (QStringList{QStringList{"guest start", key("jazz/04"), "", "-1", "8"}.join('|'), "guest heard 3600",
                                       "guest skipped " + key("rock/01"), "guest stop"}));
    }
};

VELMORA_TEST_MAIN(TestRemoteRadio)
#include "tst_remoteradio.moc"
