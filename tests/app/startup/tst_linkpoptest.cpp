// --linkpoptest: its two checks over popups made to keep, lose or never clear the name handed to
// them, its word when the screen has no popup, and the built program's run of it.
#include "app/startup/linkpoptest.h"
#include "common/buildswitches.h"

#include "childprogram.h"
#include "logcollector.h"
#include "testmain.h"

#include <QtCore/QRegularExpression>
#include <QtGui/QGuiApplication>
#include <QtQml/QQmlComponent>
#include <QtQml/QQmlEngine>
#include <QtQuick/QQuickWindow>

#include <memory>

using namespace velmora;

namespace {

// A settings screen with one popup whose opening runs `onOpened`.
QByteArray sceneWith(const QByteArray &onOpened)
{
    return R"(
import QtQuick
import QtQuick.Controls
Window {
    width: 400; height: 300
    Item {
        objectName: "settingsView"
        anchors.fill: parent
        Popup {
            objectName: "linkPop"
            property string shareId: ""
            property string prefill: ""
            property string personName: ""
            onOpened: { )" + onOpened + R"( }
        }
    }
}
)";
}

const QString w1a = QStringLiteral("W1a prefill survives open() (onOpened used to wipe it to \"\")");
const QString w1b = QStringLiteral("W1b empty prefill -> blank field (no stale name from a previous open)");

} // namespace

class TestLinkPopTest : public QObject
{
    Q_OBJECT

private slots:
    void popups_data()
    {
        QTest::addColumn<QByteArray>("onOpened");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("count");
        QTest::addColumn<int>("status");
        QTest::newRow("keeps the name, then clears it") << QByteArray("personName = prefill; prefill = \"\"")
                                                        << "  ok  " << "  ok  " << "2 πέρασαν, 0 απέτυχαν" << 0;
        // The fault the check is there for: the opening wipes what the caller set.
        QTest::newRow("clears the name on opening") << QByteArray("personName = \"\"; prefill = \"\"") << " FAIL "
                                                    << "  ok  " << "1 πέρασαν, 1 απέτυχαν" << 1;
        // The second check empties the hand-over itself, so a popup that never does passes.
        QTest::newRow("never empties the hand-over") << QByteArray("personName = prefill") << "  ok  " << "  ok  "
                                                     << "2 πέρασαν, 0 απέτυχαν" << 0;
        QTest::newRow("keeps the last name") << QByteArray("if (prefill !== \"\") personName = prefill; prefill = \"\"")
                                             << "  ok  " << " FAIL " << "1 πέρασαν, 1 απέτυχαν" << 1;
    }
    void popups()
    {
        QFETCH(QByteArray, onOpened);
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, count);
        QFETCH(int, status);

        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData(sceneWith(onOpened), QUrl());
        std::unique_ptr<QObject> window(component.create());
        QVERIFY2(window, qPrintable(component.errorString()));
        static_cast<QQuickWindow *>(window.get())->show();
        QObject *settings = window->findChild<QObject *>(QStringLiteral("settingsView"));
        QVERIFY(settings);

        test::LogCollector log;
        QCOMPARE(runLinkPopTest(settings), status);
        QCOMPARE(test::LogCollector::lines(QStringLiteral("W1a")), QStringList{first + ' ' + w1a});
        QCOMPARE(test::LogCollector::lines(QStringLiteral("W1b")), QStringList{second + ' ' + w1b});
        QCOMPARE(test::LogCollector::lines(QStringLiteral("απέτυχαν")), QStringList{'\n' + count});
        QCOMPARE(settings->findChild<QObject *>(QStringLiteral("linkPop"))->property("visible").toBool(), false);
    }

    void withoutPopup()
    {
        test::LogCollector log;
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nItem { objectName: \"settingsView\" }", QUrl());
        std::unique_ptr<QObject> settings(component.create());
        QVERIFY(settings);
        QCOMPARE(runLinkPopTest(settings.get()), 1);
        QCOMPARE(runLinkPopTest(nullptr), 1);
        QCOMPARE(test::LogCollector::count(QStringLiteral("--linkpoptest: linkPop not found")), 2);
        QCOMPARE(test::LogCollector::count(QStringLiteral("πέρασαν")), 0);
    }

    // The program opens its settings and checks its own popup: with lending built in there is
    // one, and both checks hold; without, the popup is never made.
    void theProgram()
    {
        test::ChildProgram child;
        child.start({QStringLiteral("--linkpoptest")});
        QVERIFY(child.finish(60000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        const QStringList verdicts = child.standardError().split('\n').filter(QRegularExpression("^(  ok  | FAIL )"));
        if (sharingEnabled) {
            QCOMPARE(verdicts, (QStringList{"  ok   " + w1a, "  ok   " + w1b}));
            QVERIFY(child.standardError().contains(QStringLiteral("2 πέρασαν, 0 απέτυχαν")));
            QCOMPARE(child.exitCode(), 0);
        } else {
            QVERIFY(verdicts.isEmpty());
            QVERIFY(child.standardError().contains(QStringLiteral("--linkpoptest: linkPop not found")));
            QCOMPARE(child.exitCode(), 1);
        }
    }
};

VELMORA_TEST_MAIN_IMPL(QGuiApplication, TestLinkPopTest)
#include "tst_linkpoptest.moc"
