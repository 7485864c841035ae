// A phone that plays the library itself, over real TLS: what the server keeps of its "ps"
// reports, how a phone that becomes active takes the output under shared music and the one that
// loses it is told, the "tc" commands the window and other devices send the holder, and what a
// closing phone leaves behind.
#include "library/library.h"
#include "lookfixture.h"
#include "modelsfixture.h"
#include "phonehouse.h"
#include "remote/server/phonereport.h"
#include "remote/server/remoteserver.h"
#include "testmain.h"

#include <QtCore/QJsonArray>
#include <QtTest/QSignalSpy>

#include <memory>

using namespace velmora;
using namespace velmora::test;

namespace {

// Builds the report a phone sends. Entries of more are inserted last, so one with the same key
// would replace a basic field: ps(true, true, "Giant Steps", {{"posMs", 5000}}) gives the four
// basic fields plus a position.
QJsonObject ps(bool active, bool playing, const QString &title, const QJsonObject &more = {})
{
    QJsonObject m{{"t", "ps"}, {"active", active}, {"playing", playing}, {"title", title}};
    for (auto it = more.begin(); it != more.end(); ++it)
        m.insert(it.key(), it.value());
    return m;
}

// The state expected from a report, starting from what a report with no usable field gives: false,
// 0, -1 or an empty string. The device is "Phone" because reportFields() passes that name to
// phoneStateFrom(). A row names only the fields that differ.
QVariantMap kept(const QVariantMap &changes = {})
{
    QVariantMap m{{"playing", false}, {"active", false}, {"posMs", 0.0},  {"durMs", 0.0},   {"dir", ""},
                  {"index", -1},      {"queue", ""},     {"srcDir", ""},  {"srcPl", ""},    {"srcIndex", -1},
                  {"title", ""},      {"artist", ""},    {"trackTitle", ""}, {"device", "Phone"}};
    for (auto it = changes.begin(); it != changes.end(); ++it)
        m.insert(it.key(), it.value());
    return m;
}

// The command expected at a phone. It is compared as a whole object, so a field too many fails the
// test as much as a missing one.
QJsonObject tc(const QString &cmd, const QJsonObject &more = {})
{
    QJsonObject m{{"t", "tc"}, {"cmd", cmd}};
    for (auto it = more.begin(); it != more.end(); ++it)
        m.insert(it.key(), it.value());
    return m;
}

// Looks an entry up by name, so the checks do not depend on the order of the list. A name that is
// not listed gives an empty map, whose "selected" also reads as false; check the size of the list
// before relying on an entry being unselected.
QVariantMap outputEntry(const QVariantList &outputs, const QString &name)
{
    for (const QVariant &v : outputs)
        if (v.toMap().value("name").toString() == name)
            return v.toMap();
    return {};
}

} // namespace

// The library and the house are built once and shared by the tests, while the phones connect anew
// in each test that needs them. A test scripts its phones, steps them on with release(), and reads
// what they received from the events that finish() returns.
class TestRemotePhone : public QObject
{
    Q_OBJECT

    std::unique_ptr<LookFixture> m_f;
    // Declared after m_f because it is given a pointer to that fixture's library: members are
    // destroyed in reverse order, so the house goes first.
    std::unique_ptr<PhoneHouse> m_house;

    RemoteServer &server() { return m_house->server(); }

private slots:
    void initTestCase()
    {
        // One album is enough: "a01" is the key phonePlayTrack() must find, against "nowhere",
        // which it must refuse.
        m_f = std::make_unique<LookFixture>();
        QVERIFY(m_f->isValid());
        QVERIFY(commitAlbums(*m_f, {{"a01", "Blue Train", "John Coltrane", "Jazz", {}, {}}}));
        m_house = std::make_unique<PhoneHouse>(&m_f->library());
        QVERIFY(m_house->isValid());
        QVERIFY(m_house->pair("kitchen", "Kitchen"));
        QVERIFY(m_house->pair("garden", "Garden"));
    }

    // Puts back what an earlier test may have changed, as sharedMusicOffMovesNothing() leaves the
    // switch off. Sessions close asynchronously, so the client count is waited for first; a phone
    // still closing could otherwise hold the output when the next test starts counting signals.
    void init()
    {
        server().setSharedMusic(true);
        QTRY_COMPARE(server().clientCount(), 0);
        QVERIFY(!server().phoneActive());
        QVERIFY(!server().phoneReachable());
    }

    // Also runs after a test that failed halfway, where a QVERIFY returned before the phones were
    // finished.
    void cleanup() { m_house->finishAll(); }

    void cleanupTestCase()
    {
        // The house goes before the fixture whose library it points to.
        m_house.reset();
        m_f.reset();
    }

    void reportFields_data()
    {
        QTest::addColumn<QJsonObject>("report");
        QTest::addColumn<QVariantMap>("state");
        QTest::newRow("nothing given") << QJsonObject{{"t", "ps"}} << kept();
        // This report has no "t", so the row also shows that the fields are read without looking
        // at the message type.
        QTest::newRow("every field")
                << QJsonObject{{"playing", true},   {"active", true},       {"posMs", 1234.5},     {"durMs", 300000},
                               {"dir", "@r/a01"},   {"index", 3},           {"queue", "pl:Blue"},  {"srcDir", "@r/a02"},
                               {"srcPl", "Blue"},   {"srcIndex", 7},        {"title", "Blue Train"},
                               {"artist", "John Coltrane"}, {"trackTitle", "Moment's Notice"}}
                << kept({{"playing", true}, {"active", true}, {"posMs", 1234.5}, {"durMs", 300000.0}, {"dir", "@r/a01"},
                         {"index", 3}, {"queue", "pl:Blue"}, {"srcDir", "@r/a02"}, {"srcPl", "Blue"}, {"srcIndex", 7},
                         {"title", "Blue Train"}, {"artist", "John Coltrane"}, {"trackTitle", "Moment's Notice"}});
        // No value is converted to the expected type: 1 is not true, "3" is not an index, and a
        // null title reads as an empty string.
        QTest::newRow("wrong types take the defaults")
                << QJsonObject{{"playing", "true"}, {"active", 1},        {"posMs", "12"},   {"durMs", true},
                               {"dir", 5},          {"index", "3"},       {"queue", QJsonArray{1}},
                               {"srcDir", QJsonObject{}}, {"srcPl", false}, {"srcIndex", "2"},
                               {"title", 7},        {"artist", QJsonArray{"a"}}, {"trackTitle", QJsonValue()}}
                << kept();
        // A fraction is not rounded or cut: 2.5 does not become 2, nor -0.5 become 0; both give
        // -1.
        QTest::newRow("indexes that are not whole")
                << QJsonObject{{"index", 2.5}, {"srcIndex", -0.5}} << kept();
        // An int ends at 2147483647, so 1e12 and -1e12 do not fit and give -1 rather than a
        // wrapped or clamped number.
        QTest::newRow("indexes beyond an int") << QJsonObject{{"index", 1e12}, {"srcIndex", -1e12}} << kept();
        // JSON numbers carry no integer type, so 4.0 counts as the whole number 4. The -3 shows
        // that -1 is the default and not a lower limit.
        QTest::newRow("whole indexes, negative kept")
                << QJsonObject{{"index", 4.0}, {"srcIndex", -3}} << kept({{"index", 4}, {"srcIndex", -3}});
        // Only the characters < and > are dropped, and what stood between them stays: "<b>Blue</b>
        // Train" becomes "bBlue/b Train". The dir keeps its brackets, since it is a key that must
        // still match and not a text to show.
        QTest::newRow("markup loses its brackets only")
                << QJsonObject{{"title", "<b>Blue</b> Train"}, {"artist", "a<>b"}, {"trackTitle", "<script>x</script>"},
                               {"dir", "@r/<a>"}}
                << kept({{"title", "bBlue/b Train"}, {"artist", "ab"}, {"trackTitle", "scriptx/script"}, {"dir", "@r/<a>"}});
        // 1000 times the three characters of "<i>" plus 7000 letters make 10000. Without the 2000
        // brackets 8000 remain, so the expected title also shows that nothing is cut off at the
        // end.
        const QString longTitle = QString(QStringLiteral("<i>")).repeated(1000) + QString(7000, QChar(u'é'));
        QTest::newRow("ten thousand characters")
                << QJsonObject{{"title", longTitle}} << kept({{"title", QString(1000, u'i') + QString(7000, QChar(u'é'))}});
    }

    // Calls the parser directly, without a server or a connection. Whole maps are compared, so a
    // field that is added to the state must be added to kept() too.
    void reportFields()
    {
        QFETCH(QJsonObject, report);
        QFETCH(QVariantMap, state);
        QCOMPARE(phoneStateFrom(report, QStringLiteral("Phone")), state);
    }

    // Shared music: the phone that becomes active takes the output; the window's and the other
    // devices' commands go to it; a second phone taking over hushes the first; going inactive
    // hands the output back.
    void activePhoneTakesTheOutput()
    {
        // The two counters separate two events: took grows when a phone's report wins it the
        // output, changed with each report and each move of the output in this test. Their exact
        // values show that a step caused one signal and not several.
        QSignalSpy took(&server(), &RemoteServer::remoteTookOutput);
        QSignalSpy changed(&server(), &RemoteServer::phonePlaybackChanged);

        // The phone runs its steps in order and stops at waitFor("k2") until the test calls
        // release("k2"). Without that stop the second report could overwrite the first before it
        // is checked.
        QVERIFY(m_house->start("kitchen", {PhoneHouse::send(ps(true, true, "<i>Blue</i> Train", {{"durMs", 420000}})),
                                           m_house->waitFor("k2"),
                                           PhoneHouse::send(ps(true, true, "Giant Steps", {{"posMs", 5000}}))}));
        // The report arrives over the network, so the signal is waited for. What follows is
        // checked at once, as it must be settled by then.
        QTRY_COMPARE(changed.size(), 1);
        QCOMPARE(took.size(), 1);
        QVERIFY(server().phoneActive());
        QVERIFY(server().phonePlaying());
        QVERIFY(server().phoneReachable());
        QCOMPARE(server().phonePlayback().value("title").toString(), QStringLiteral("iBlue/i Train"));
        QCOMPARE(server().phonePlayback().value("device").toString(), QStringLiteral("Kitchen"));
        QCOMPARE(server().phonePlayback().value("durMs").toDouble(), 420000.0);
        QVariantList outputs = server().remoteOutputs();
        QCOMPARE(outputs.size(), 1);
        const QString kitchenId = outputs.at(0).toMap().value("id").toString();
        QVERIFY(!kitchenId.isEmpty());
        // Compared as a whole map; the id is the server's own choice, so it is taken from the
        // entry itself and only required not to be empty.
        QCOMPARE(outputs.at(0).toMap(), (QVariantMap{{"id", kitchenId}, {"name", "Kitchen"}, {"kind", "Kitchen"},
                                                     {"selected", true}}));

        // Active again: the report is taken, nothing moves.
        QVERIFY(m_house->release("k2"));
        QTRY_COMPARE(changed.size(), 2);
        QCOMPARE(took.size(), 1);
        QCOMPARE(server().phonePlayback().value("title").toString(), QStringLiteral("Giant Steps"));
        QCOMPARE(server().phonePlayback().value("posMs").toDouble(), 5000.0);

        // A phone that does not hold the output reports: stored and listed, the holder's state stays,
        // and no state is broadcast.
        int states = server().statesBuiltForTest();
        // The garden is scripted in three stages: idle, active after "g2", idle again after "g3".
        // Both stops let the test look at the server while one phone holds the output and the
        // other is merely connected.
        QVERIFY(m_house->start("garden", {PhoneHouse::send(ps(false, false, "")), m_house->waitFor("g2"),
                                          PhoneHouse::send(ps(true, true, "Kind of Blue")), m_house->waitFor("g3"),
                                          PhoneHouse::send(ps(false, false, "Kind of Blue"))}));
        // The signal also comes for a phone that does not hold the output, because its report
        // changes the list of outputs.
        QTRY_COMPARE(changed.size(), 3);
        QCOMPARE(took.size(), 1);
        QCOMPARE(server().phonePlayback().value("title").toString(), QStringLiteral("Giant Steps"));
        // The garden's welcome brought it one state of its own, its report none.
        QCOMPARE(server().statesBuiltForTest(), states + 1);
        outputs = server().remoteOutputs();
        QCOMPARE(outputs.size(), 2);
        QCOMPARE(outputEntry(outputs, "Garden").value("selected").toBool(), false);
        QCOMPARE(outputEntry(outputs, "Kitchen").value("selected").toBool(), true);

        // The commands the holder is sent; the garden's pause is passed on, the kitchen's own is not
        // echoed back to it.
        server().forwardPhoneCommandForTest("pause", m_house->sid("garden"), 0);
        // The session id says who asked. This one is the holder's, so nothing is sent; the check
        // is that the kitchen's list below has one "pause" and then goes straight on to "seek".
        server().forwardPhoneCommandForTest("pause", m_house->sid("kitchen"), 0);
        // The fraction is cut, not rounded: the phone is sent 12345 ms.
        server().phoneCommand("seek", 12345.9);
        server().phoneCommand("next");
        server().phoneSetOutput("phone");
        QVERIFY(server().phonePlayPlaylist("Blue evening", 2));
        // The refused calls, with an empty name, a negative index, an unknown album or an empty
        // key, return false and send nothing. Otherwise they would show up as extra entries in the
        // kitchen's seven commands.
        QVERIFY(!server().phonePlayPlaylist("", 0));
        QVERIFY(!server().phonePlayPlaylist("Blue evening", -1));
        QVERIFY(server().phonePlayTrack(m_f->key("a01"), 1));
        QVERIFY(!server().phonePlayTrack(m_f->key("a01"), -1));
        QVERIFY(!server().phonePlayTrack(m_f->key("nowhere"), 0));
        QVERIFY(!server().phonePlayTrack(QString(), 0));

        // The garden becomes active: it takes the output, the kitchen is hushed.
        QVERIFY(m_house->release("g2"));
        // The takeover counts as one change, not one for the phone that loses the output and
        // another for the phone that gains it.
        QTRY_COMPARE(changed.size(), 4);
        QCOMPARE(took.size(), 2);
        QCOMPARE(server().phonePlayback().value("title").toString(), QStringLiteral("Kind of Blue"));
        QCOMPARE(server().phonePlayback().value("device").toString(), QStringLiteral("Garden"));
        outputs = server().remoteOutputs();
        QCOMPARE(outputEntry(outputs, "Garden").value("selected").toBool(), true);
        QCOMPARE(outputEntry(outputs, "Kitchen").value("selected").toBool(), false);

        // The garden stops: the output comes back to the computer, without a state from that report.
        states = server().statesBuiltForTest();
        QVERIFY(m_house->release("g3"));
        QTRY_COMPARE(changed.size(), 5);
        QCOMPARE(server().statesBuiltForTest(), states);
        // The output going back to the computer is not a phone taking it, so this counter stays at
        // 2.
        QCOMPARE(took.size(), 2);
        QVERIFY(!server().phoneActive());
        QVERIFY(!server().phonePlaying());
        QVERIFY(server().phonePlayback().isEmpty());
        // Reachable does not depend on holding the output: both phones are still connected and
        // have reported.
        QVERIFY(server().phoneReachable());
        // With nobody holding it, commands go nowhere.
        QVERIFY(!server().phonePlayPlaylist("Blue evening", 0));
        QVERIFY(!server().phonePlayTrack(m_f->key("a01"), 0));

        // finish() ends the phone and hands over what it received, so the pushes can be examined
        // only now, after the last step that sends one.
        const PhoneEvents kitchen = m_house->finish("kitchen");
        const PhoneEvents garden = m_house->finish("garden");
        // A report is never answered: the welcome is all either phone received besides pushes.
        QCOMPARE(kitchen.received().size(), 1);
        QCOMPARE(garden.received().size(), 1);
        const QList<QJsonObject> k = kitchen.pushes("tc");
        // The seven are pause, seek, next, output, playPlaylist, play and the hush, in the order
        // of the calls above.
        QCOMPARE(k.size(), 7);
        QCOMPARE(k.at(0), tc("pause"));
        QCOMPARE(k.at(1), tc("seek", {{"ms", 12345}}));
        QCOMPARE(k.at(2), tc("next"));
        QCOMPARE(k.at(3), tc("output", {{"to", "phone"}}));
        QCOMPARE(k.at(4), tc("playPlaylist", {{"name", "Blue evening"}, {"index", 2}}));
        // Checked field by field, unlike its neighbours: the test pins only the dir and title of
        // the album object.
        QCOMPARE(k.at(5).value("cmd").toString(), QStringLiteral("play"));
        QCOMPARE(k.at(5).value("index").toInt(), 1);
        QCOMPARE(k.at(5).value("album").toObject().value("dir").toString(), m_f->key("a01"));
        QCOMPARE(k.at(5).value("album").toObject().value("title").toString(), QStringLiteral("Blue Train"));
        // The kitchen lost the output to another phone and is told to hush. The garden gave it up
        // by its own report, so its "output" command carries no hush.
        QCOMPARE(k.at(6), tc("output", {{"to", "desktop"}, {"hush", true}}));
        QCOMPARE(garden.pushes("tc"), (QList<QJsonObject>{tc("output", {{"to", "desktop"}})}));

        // The holder's reports are the house's "state" and "tick".
        const auto stateFrom = [](const PhoneEvents &events, const QString &device, const QString &title) {
            // A phone receives several states, so all are searched for one in which device and
            // title match together; a title under the wrong device does not count.
            for (const QJsonObject &st : events.pushes("state"))
                if (st.value("deviceName").toString() == device
                    && st.value("np").toObject().value("title").toString() == title)
                    return true;
            return false;
        };
        QVERIFY(stateFrom(kitchen, "Kitchen", "Giant Steps"));
        // The kitchen is told what the garden plays even though it no longer holds the output.
        QVERIFY(stateFrom(kitchen, "Garden", "Kind of Blue"));
        QVERIFY(stateFrom(garden, "Garden", "Kind of Blue"));
        bool ticked = false;
        // 5000 is the position in the kitchen's second report, so a tick with that value must come
        // from the phone and not from the computer's player.
        for (const QJsonObject &tick : kitchen.pushes("tick"))
            ticked = ticked || tick.value("posMs").toInteger() == 5000;
        QVERIFY(ticked);
    }

    // Another device's transport commands are passed on to the holding phone and answered; the
    // holder's own are not echoed back to it.
    void commandsOfOtherDevicesReachTheHolder()
    {
        QSignalSpy changed(&server(), &RemoteServer::phonePlaybackChanged);
        // The id comes back in the answer, which lets each ack be matched to its command.
        const auto cmd = [](int id, const QString &verb, const QJsonObject &args = {}) {
            return QJsonObject{{"t", "cmd"}, {"id", id}, {"cmd", verb}, {"args", args}};
        };
        // The kitchen stops at "own" until the garden is done, so its own pause, with id 9, cannot
        // mix with the three commands passed on to it.
        QVERIFY(m_house->start("kitchen", {PhoneHouse::send(ps(true, true, "Naima")), m_house->waitFor("own"),
                                           PhoneHouse::send(cmd(9, "pause")), QJsonObject{{"do", "recv"}}}));
        // The kitchen must hold the output before the garden starts, or the garden's commands
        // would find no phone to go to.
        QTRY_COMPARE(changed.size(), 1);
        QVERIFY(server().phoneActive());
        // Each command is followed by a step that reads its answer, so the acks are collected in
        // the order 1, 2, 3.
        const QJsonObject recv{{"do", "recv"}};
        QVERIFY(m_house->start("garden", {PhoneHouse::send(cmd(1, "pause")), recv,
                                          PhoneHouse::send(cmd(2, "seek", {{"ms", 4000}})), recv,
                                          PhoneHouse::send(cmd(3, "next")), recv}));
        const PhoneEvents garden = m_house->finish("garden");
        QVERIFY(m_house->release("own"));
        const PhoneEvents kitchen = m_house->finish("kitchen");

        const QList<QJsonObject> answers = garden.received();
        // The welcome and three acks. The loop starts at 1 to skip the welcome, and the index then
        // equals the command's id.
        QCOMPARE(answers.size(), 4);
        for (int i = 1; i <= 3; ++i)
            QCOMPARE(answers.at(i), (QJsonObject{{"t", "ack"}, {"id", i}, {"ok", true}}));
        QCOMPARE(kitchen.pushes("tc"), (QList<QJsonObject>{tc("pause"), tc("seek", {{"ms", 4000}}), tc("next")}));
        // The kitchen's own pause is answered by the computer, not passed back to it.
        QCOMPARE(kitchen.received().size(), 2);
        QCOMPARE(kitchen.received().at(1).value("id").toInt(), 9);
    }

    // Shared music off: activity moves nothing; the window's choice does, and the holder's reports
    // then fill the playback.
    void sharedMusicOffMovesNothing()
    {
        // Switched off before the phone connects, so that its first active report already finds
        // the switch off.
        server().setSharedMusic(false);
        QSignalSpy took(&server(), &RemoteServer::remoteTookOutput);
        QSignalSpy changed(&server(), &RemoteServer::phonePlaybackChanged);
        // The second report says inactive but playing. With shared music on, going inactive would
        // give the output back, as the garden does in activePhoneTakesTheOutput().
        QVERIFY(m_house->start("kitchen", {PhoneHouse::send(ps(true, true, "Ascension")), m_house->waitFor("s2"),
                                           PhoneHouse::send(ps(false, true, "Ascension, part 2"))}));
        QTRY_COMPARE(changed.size(), 1);
        QCOMPARE(took.size(), 0);
        QVERIFY(!server().phoneActive());
        QVERIFY(server().phonePlayback().isEmpty());
        QVERIFY(server().phoneReachable());
        const QVariantList outputs = server().remoteOutputs();
        QCOMPARE(outputs.size(), 1);
        QCOMPARE(outputs.at(0).toMap().value("selected").toBool(), false);

        server().selectRemoteOutput(outputs.at(0).toMap().value("id").toString());
        // The choice is a direct call and not a network message, so its signal has come by the
        // time the call returns and no waiting is needed.
        QCOMPARE(changed.size(), 2);
        QVERIFY(server().phoneActive());
        // The report stored earlier, "Ascension", is not used for the playback; it stays empty
        // until the phone reports as the holder.
        QVERIFY(server().phonePlayback().isEmpty());
        // Inactive now, but shared music is off: it keeps the output the window gave it.
        QVERIFY(m_house->release("s2"));
        QTRY_COMPARE(changed.size(), 3);
        QVERIFY(server().phoneActive());
        QCOMPARE(server().phonePlayback().value("title").toString(), QStringLiteral("Ascension, part 2"));
        // Neither the window's choice nor the reports after it count as a phone taking the output.
        QCOMPARE(took.size(), 0);
        const PhoneEvents kitchen = m_house->finish("kitchen");
        // The phone gets no "tc" for being chosen, and none when it leaves while holding the
        // output.
        QCOMPARE(kitchen.pushes("tc"), QList<QJsonObject>{});
        QCOMPARE(kitchen.received().size(), 1);
    }

    // A phone that goes takes its state and output with it; a holder that goes empties the playback.
    void closingPhonesLeaveNothing()
    {
        QSignalSpy changed(&server(), &RemoteServer::phonePlaybackChanged);
        QVERIFY(m_house->start("kitchen", {PhoneHouse::send(ps(true, true, "Naima"))}));
        // Waiting here fixes the order: the kitchen holds the output before the garden reports, so
        // the counts that follow are certain.
        QTRY_COMPARE(changed.size(), 1);
        QVERIFY(m_house->start("garden", {PhoneHouse::send(ps(false, false, "Lush Life"))}));
        QTRY_COMPARE(changed.size(), 2);
        QCOMPARE(server().remoteOutputs().size(), 2);

        m_house->finish("garden");
        QTRY_COMPARE(server().remoteOutputs().size(), 1);
        // A phone that leaves is a change of its own even when it did not hold the output, because
        // the list gets shorter.
        QCOMPARE(changed.size(), 3);
        QCOMPARE(server().phonePlayback().value("title").toString(), QStringLiteral("Naima"));
        QVERIFY(server().phoneActive());

        m_house->finish("kitchen");
        QTRY_VERIFY(!server().phoneActive());
        QCOMPARE(changed.size(), 4);
        QVERIFY(server().phonePlayback().isEmpty());
        QVERIFY(!server().phoneReachable());
        QVERIFY(server().remoteOutputs().isEmpty());
        // The album exists in the library, so the refusal comes from there being no holder.
        QVERIFY(!server().phonePlayTrack(m_f->key("a01"), 0));
    }

    // Reports of the wrong shape are read with the defaults, never answered, and the session goes on.
    void badReportsAreReadWithDefaults()
    {
        QSignalSpy took(&server(), &RemoteServer::remoteTookOutput);
        QSignalSpy changed(&server(), &RemoteServer::phonePlaybackChanged);
        // "<a>x" 2500 times makes 10000 characters, half of them brackets.
        QString marked;
        for (int i = 0; i < 2500; ++i)
            marked += QStringLiteral("<a>x");
        // The first three reports go out without a stop between them. None has a real boolean true
        // in "active", so none may take the output; the good report waits behind "b2" until that
        // has been checked.
        QVERIFY(m_house->start("kitchen",
                               {PhoneHouse::send(QJsonObject{{"t", "ps"}, {"active", "yes"}, {"playing", 1},
                                                              {"title", marked}, {"index", 1.5}, {"posMs", "x"}}),
                                PhoneHouse::send(QJsonObject{{"t", "ps"}, {"active", QJsonArray{true}},
                                                              {"title", QJsonObject{{"a", 1}}}}),
                                PhoneHouse::send(QJsonObject{{"t", "ps"}}), m_house->waitFor("b2"),
                                PhoneHouse::send(ps(true, true, marked, {{"durMs", -5}}))}));
        // Reports with unusable fields are counted like good ones, and the phone is reachable
        // after them.
        QTRY_COMPARE(changed.size(), 3);
        QCOMPARE(took.size(), 0);
        QVERIFY(!server().phoneActive());
        QVERIFY(server().phoneReachable());
        QVERIFY(m_house->release("b2"));
        QTRY_COMPARE(changed.size(), 4);
        QCOMPARE(took.size(), 1);
        const QString title = server().phonePlayback().value("title").toString();
        // Each repeat loses its two brackets: 10000 - 5000 leaves 5000 characters, so the long
        // title has not been shortened.
        QCOMPARE(title.size(), 10000 - 2 * 2500);
        QVERIFY(!title.contains(u'<') && !title.contains(u'>'));
        const PhoneEvents kitchen = m_house->finish("kitchen");
        QCOMPARE(kitchen.received().size(), 1);
        QCOMPARE(kitchen.received().at(0).value("t").toString(), QStringLiteral("welcome"));
        // Waits for the server to notice that the phone is gone, which happens some time after
        // finish() returns.
        QTRY_VERIFY(!server().phoneActive());
    }
};

// The .moc file is included after the class because a Q_OBJECT class declared in a .cpp needs its
// generated code in the same translation unit.
VELMORA_TEST_MAIN(TestRemotePhone)
#include "tst_remotephone.moc"
