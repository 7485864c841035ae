// Where the house's music sounds: the names under which phones are offered as outputs, the
// window's choice between the computer and a phone and what the phone that loses the output is
// told, a comparison stopped when a phone takes over, the shared-music switch, and the name of the
// computer's own output as phones see it.
#include "audio/audioengine.h"
#include "audio/compare/comparesession.h"
#include "common/settings.h"
#include "enginerig.h"
#include "phonehouse.h"
#include "remote/server/outputnames.h"
#include "remote/server/remoteserver.h"
#include "testmain.h"

#include <QtCore/QJsonArray>
#include <QtTest/QSignalSpy>

#include <memory>

using namespace velmora;
using namespace velmora::test;

namespace {

QJsonObject ps(bool active)
{
    return QJsonObject{{"t", "ps"}, {"active", active}, {"playing", active}, {"title", "Naima"}};
}

QJsonObject toDesktop(bool hush)
{
    QJsonObject m{{"t", "tc"}, {"cmd", "output"}, {"to", "desktop"}};
    if (hush)
        m.insert("hush", true);
    return m;
}

QStringList names(const QVariantList &outputs)
{
    QStringList out;
    for (const QVariant &v : outputs)
        out << v.toMap().value("name").toString();
    return out;
}

QString idOf(const QVariantList &outputs, const QString &name)
{
    for (const QVariant &v : outputs)
        if (v.toMap().value("name").toString() == name)
            return v.toMap().value("id").toString();
    return {};
}

QVariantMap pick(const QString &dir)
{
    return {{"dir", dir}, {"label", dir}, {"name", dir}, {"format", "FLAC"}, {"wayKind", ""}, {"wayKey", ""}};
}

} // namespace

class TestRemoteOutputs : public QObject
{
    Q_OBJECT

    std::unique_ptr<PhoneHouse> m_house;

    RemoteServer &server() { return m_house->server(); }

    // The phones log in and report, in this order, each then waiting for the test; the outputs
    // the server lists once all have reported.
    QVariantList startPhones(const QStringList &phones, bool active = false)
    {
        QSignalSpy changed(&server(), &RemoteServer::phonePlaybackChanged);
        for (const QString &phone : phones) {
            const int before = int(changed.size());
            if (!m_house->start(phone, {PhoneHouse::send(ps(active))}))
                return {};
            if (!QTest::qWaitFor([&] { return changed.size() > before; }, 30000))
                return {};
        }
        return server().remoteOutputs();
    }

private slots:
    void initTestCase()
    {
        m_house = std::make_unique<PhoneHouse>(nullptr);
        QVERIFY(m_house->isValid());
        QVERIFY(m_house->pair("one", "Pixel"));
        QVERIFY(m_house->pair("two", "Pixel"));
        QVERIFY(m_house->pair("three", "pixel"));
        QVERIFY(m_house->pair("tv", "Living room"));
    }

    void init()
    {
        server().setSharedMusic(true);
        server().setCompareSession(nullptr);
        QTRY_COMPARE(server().clientCount(), 0);
    }

    void cleanup() { m_house->finishAll(); }

    void cleanupTestCase() { m_house.reset(); }

    void outputName_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("deviceName");
        QTest::addColumn<QString>("name");
        QTest::newRow("label first") << "Kitchen" << "Pixel 7" << "Kitchen";
        QTest::newRow("device name without a label") << "" << "Pixel 7" << "Pixel 7";
        QTest::newRow("neither") << "" << "" << "Remote";
    }

    void outputName()
    {
        QFETCH(QString, label);
        QFETCH(QString, deviceName);
        QFETCH(QString, name);
        QCOMPARE(outputNameOf(label, deviceName), name);
    }

    void uniqueNames_data()
    {
        QTest::addColumn<QStringList>("given");      // name, device name, name, device name...
        QTest::addColumn<QStringList>("listed");
        QTest::newRow("different names stay plain") << QStringList{"Kitchen", "A", "Garden", "B"}
                                                    << QStringList{"Kitchen", "Garden"};
        QTest::newRow("one label, two devices") << QStringList{"L", "A", "L", "B"} << QStringList{"L", "L (B)"};
        QTest::newRow("the label holds the device name")
                << QStringList{"Pixel of Ann", "Pixel", "Pixel of Ann", "pixel", "Pixel of Ann", "PIXEL"}
                << QStringList{"Pixel of Ann", "Pixel of Ann (2)", "Pixel of Ann (3)"};
        QTest::newRow("case does not make names differ") << QStringList{"Tablet", "X", "TABLET", "Y"}
                                                         << QStringList{"Tablet", "TABLET (Y)"};
        QTest::newRow("no device name: counted") << QStringList{"Remote", "", "Remote", ""}
                                                 << QStringList{"Remote", "Remote (2)"};
        QTest::newRow("a percent sign in a name stays") << QStringList{"%1 phone", "", "%1 phone", ""}
                                                        << QStringList{"%1 phone", "%1 phone (2)"};
        QTest::newRow("a third of another name counts apart")
                << QStringList{"A", "", "B", "", "A", "", "B", "x"} << QStringList{"A", "B", "A (2)", "B (x)"};
    }

    void uniqueNames()
    {
        QFETCH(QStringList, given);
        QFETCH(QStringList, listed);
        QList<OutputNameSource> sources;
        for (int i = 0; i + 1 < given.size(); i += 2)
            sources.append({given.at(i), given.at(i + 1)});
        QCOMPARE(uniqueOutputNames(sources), listed);
    }

    // Over the wire: phones of one name (case aside) are told apart in the order they reported.
    void phonesOfOneName()
    {
        const QVariantList outputs = startPhones({"one", "two", "three"});
        QCOMPARE(names(outputs), (QStringList{"Pixel", "Pixel (2)", "pixel (3)"}));
        QStringList ids;
        for (const QVariant &v : outputs) {
            const QVariantMap o = v.toMap();
            QCOMPARE(o.value("selected").toBool(), false);
            QCOMPARE(o.value("kind").toString().toLower(), QStringLiteral("pixel"));
            ids << o.value("id").toString();
        }
        ids.removeDuplicates();
        QCOMPARE(ids.size(), 3);
        for (const char *phone : {"one", "two", "three"})
            m_house->finish(phone);
    }

    // The window's choice: a phone, another phone (the first is hushed), the computer again (the
    // second is told without a hush); repeating a choice or naming no phone does nothing.
    void choosingOutputs()
    {
        const QVariantList outputs = startPhones({"one", "tv"});
        const QString pixel = idOf(outputs, "Pixel");
        const QString tv = idOf(outputs, "Living room");
        QVERIFY(!pixel.isEmpty() && !tv.isEmpty());
        QSignalSpy took(&server(), &RemoteServer::remoteTookOutput);
        QSignalSpy changed(&server(), &RemoteServer::phonePlaybackChanged);

        server().selectRemoteOutput(pixel);
        QCOMPARE(changed.size(), 1);
        QVERIFY(server().phoneActive());
        QVERIFY(server().phonePlayback().isEmpty());
        QCOMPARE(server().remoteOutputs().at(0).toMap().value("selected").toBool(), true);
        server().selectRemoteOutput(pixel);
        server().selectRemoteOutput(QString());
        server().selectRemoteOutput(QStringLiteral("no-such-phone"));
        QCOMPARE(changed.size(), 1);
        QVERIFY(server().phoneActive());

        server().selectRemoteOutput(tv);
        QCOMPARE(changed.size(), 2);
        QCOMPARE(server().remoteOutputs().at(0).toMap().value("selected").toBool(), false);
        QCOMPARE(server().remoteOutputs().at(1).toMap().value("selected").toBool(), true);

        server().selectLocalOutput();
        QCOMPARE(changed.size(), 3);
        QVERIFY(!server().phoneActive());
        server().selectLocalOutput();
        QCOMPARE(changed.size(), 3);
        QCOMPARE(took.size(), 0);

        const PhoneEvents one = m_house->finish("one");
        const PhoneEvents living = m_house->finish("tv");
        QCOMPARE(one.pushes("tc"), QList<QJsonObject>{toDesktop(true)});
        QCOMPARE(living.pushes("tc"), QList<QJsonObject>{toDesktop(false)});
    }

    // A comparison plays on the computer: a phone taking the output stops one that runs, an idle
    // one is left alone, and the output coming back never stops one.
    void comparisonAndTheOutput_data()
    {
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("byReport"); // the phone takes it by becoming active, else the window chooses it
        QTest::addColumn<QString>("phase");
        QTest::newRow("idle, chosen") << false << false << "idle";
        QTest::newRow("running, chosen") << true << false << "idle";
        QTest::newRow("running, phone becomes active") << true << true << "idle";
    }

    void comparisonAndTheOutput()
    {
        QFETCH(bool, running);
        QFETCH(bool, byReport);
        QFETCH(QString, phase);
        EngineRig rig;
        CompareSession compare(*rig.engine);
        server().setCompareSession(&compare);
        if (running)
            QCOMPARE(compare.start({pick("/a"), pick("/b")}, "/a", 0, 0, -1, "", "desktop", "desktop", "x", true), QString());
        QCOMPARE(compare.phase(), running ? QStringLiteral("preparing") : QStringLiteral("idle"));
        const QVariantList outputs = startPhones({"one"}, byReport);
        if (!byReport)
            server().selectRemoteOutput(idOf(outputs, "Pixel"));
        QVERIFY(server().phoneActive());
        QCOMPARE(compare.phase(), phase);

        // With the phone holding the output, a new comparison survives the output coming back.
        QCOMPARE(compare.start({pick("/a"), pick("/b")}, "/a", 0, 0, -1, "", "desktop", "desktop", "x", true), QString());
        server().selectLocalOutput();
        QVERIFY(!server().phoneActive());
        QCOMPARE(compare.phase(), QStringLiteral("preparing"));
        server().setCompareSession(nullptr);
        m_house->finish("one");
    }

    // The switch is written only when it changes, and does not move the output.
    void sharedMusicSwitch()
    {
        Settings().remove("remote/sharedMusic");
        QSignalSpy shared(&server(), &RemoteServer::sharedMusicChanged);
        QSignalSpy changed(&server(), &RemoteServer::phonePlaybackChanged);
        server().setSharedMusic(true);
        QCOMPARE(shared.size(), 0);
        QCOMPARE(changed.size(), 0);
        QVERIFY(!Settings().contains("remote/sharedMusic"));

        startPhones({"one"}, true);
        QVERIFY(server().phoneActive());
        const int before = int(changed.size());
        server().setSharedMusic(false);
        QCOMPARE(shared.size(), 1);
        QCOMPARE(changed.size(), before + 1);
        QVERIFY(!server().sharedMusic());
        QCOMPARE(Settings().value("remote/sharedMusic", true).toBool(), false);
        QVERIFY(server().phoneActive());
        server().setSharedMusic(true);
        QCOMPARE(Settings().value("remote/sharedMusic", false).toBool(), true);
        QVERIFY(server().phoneActive());
        const PhoneEvents one = m_house->finish("one");
        QCOMPARE(one.pushes("tc"), QList<QJsonObject>{});
    }

    // The computer's output as phones see it: the engine's current device by its name and route.
    void deviceDisplayName_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("shown");
        QTest::newRow("with its route") << "default" << QString::fromUtf8("System default (Shared) \u00b7 Speakers");
        QTest::newRow("without a route") << "hw:CARD=Dac,DEV=0" << "USB DAC";
        QTest::newRow("not in the list") << "hw:CARD=Gone,DEV=0" << "";
    }

    void deviceDisplayName()
    {
        QFETCH(QString, device);
        QFETCH(QString, shown);
        RecordingSink::Script script;
        script.devices = {{"default", "System default (Shared)", "primary", "Speakers", ""},
                          {"hw:CARD=Dac,DEV=0", "USB DAC", "primary", "", ""}};
        EngineRig rig(script, device);
        QCOMPARE(rig.engine->currentDevice(), device);
        QTemporaryDir keys;
        QVERIFY(keys.isValid());
        QSignalSpy listed(rig.engine.get(), &AudioEngine::devicesListed);
        // A second server that does not listen beside the house's.
        Settings().setValue("remote/enabled", false);
        RemoteServer quiet(nullptr, rig.engine.get(), nullptr, keys.path());
        Settings().setValue("remote/enabled", true);
        // The engine lists its outputs on a thread of its own; the name follows the list.
        QTRY_VERIFY(listed.size() >= 1);
        QCOMPARE(quiet.deviceDisplayNameForTest(), shown);
    }
};

VELMORA_TEST_MAIN(TestRemoteOutputs)
#include "tst_remoteoutputs.moc"
