// The window's key and input filters: Space pauses unless a text field has the focus, and any
// local input takes playback back from the phone.
#include "testmain.h"

#include "app/startup/localhands.h"
#include "app/startup/spacepauses.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtQml/QQmlApplicationEngine>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>

namespace {
const char windowQml[] = R"(import QtQuick
import QtQuick.Window
Window {
    width: 300; height: 200; visible: true
    property int pauses: 0
    function spacePauses() { pauses += 1 }
    TextInput { objectName: "field"; width: 200; height: 30 }
    Item { objectName: "plain"; focus: true; width: 10; height: 10 }
}
)";
} // namespace

class TestWindowFilters : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void spaceKey_data();
    void spaceKey();
    void spaceInTextFieldReachesIt();
    void localInput_data();
    void localInput();

private:
    QQmlApplicationEngine m_engine;
    QQuickWindow *m_window = nullptr;
};

void TestWindowFilters::initTestCase()
{
    m_engine.loadData(QByteArray(windowQml), QUrl());
    QCOMPARE(m_engine.rootObjects().size(), 1);
    m_window = qobject_cast<QQuickWindow *>(m_engine.rootObjects().constFirst());
    QVERIFY(m_window);
    m_window->installEventFilter(new velmora::main::SpacePauses(m_window));
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
}

void TestWindowFilters::spaceKey_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("autoRepeat");
    QTest::addColumn<bool>("consumed");
    QTest::addColumn<int>("pauses");
    QTest::newRow("press pauses") << int(QEvent::KeyPress) << int(Qt::Key_Space) << 0 << false << true << 1;
    QTest::newRow("release swallowed") << int(QEvent::KeyRelease) << int(Qt::Key_Space) << 0 << false << true << 0;
    QTest::newRow("auto-repeat swallowed") << int(QEvent::KeyPress) << int(Qt::Key_Space) << 0 << true << true << 0;
    QTest::newRow("keypad space pauses")
        << int(QEvent::KeyPress) << int(Qt::Key_Space) << int(Qt::KeypadModifier) << false << true << 1;
    QTest::newRow("shift space passes")
        << int(QEvent::KeyPress) << int(Qt::Key_Space) << int(Qt::ShiftModifier) << false << false << 0;
    QTest::newRow("ctrl space passes")
        << int(QEvent::KeyPress) << int(Qt::Key_Space) << int(Qt::ControlModifier) << false << false << 0;
    QTest::newRow("other key passes") << int(QEvent::KeyPress) << int(Qt::Key_A) << 0 << false << false << 0;
}

void TestWindowFilters::spaceKey()
{
    QFETCH(int, type);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, autoRepeat);
    QFETCH(bool, consumed);
    QFETCH(int, pauses);
    m_engine.rootObjects().constFirst()->findChild<QQuickItem *>(QStringLiteral("plain"))->forceActiveFocus();
    m_window->setProperty("pauses", 0);
    QKeyEvent event(QEvent::Type(type), key, Qt::KeyboardModifiers(modifiers),
                    key == Qt::Key_Space ? QStringLiteral(" ") : QStringLiteral("a"), autoRepeat);
    QObject *filter = nullptr;
    for (QObject *child : m_window->children()) {
        if (dynamic_cast<velmora::main::SpacePauses *>(child))
            filter = child;
    }
    QVERIFY(filter);
    QCOMPARE(filter->eventFilter(m_window, &event), consumed);
    QCOMPARE(m_window->property("pauses").toInt(), pauses);
}

void TestWindowFilters::spaceInTextFieldReachesIt()
{
    auto *field = m_engine.rootObjects().constFirst()->findChild<QQuickItem *>(QStringLiteral("field"));
    QVERIFY(field);
    m_window->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(m_window));
    field->forceActiveFocus();
    QCOMPARE(m_window->activeFocusItem(), field);
    m_window->setProperty("pauses", 0);
    QTest::keyClick(m_window, Qt::Key_A);
    QTest::keyClick(m_window, Qt::Key_Space);
    QTest::keyClick(m_window, Qt::Key_B);
    QCOMPARE(field->property("text").toString(), QStringLiteral("a b"));
    QCOMPARE(m_window->property("pauses").toInt(), 0);
}

void TestWindowFilters::localInput_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("clears");
    QTest::newRow("mouse press") << int(QEvent::MouseButtonPress) << true;
    QTest::newRow("key press") << int(QEvent::KeyPress) << true;
    QTest::newRow("shortcut override") << int(QEvent::ShortcutOverride) << true;
    QTest::newRow("touch begin") << int(QEvent::TouchBegin) << true;
    QTest::newRow("mouse move") << int(QEvent::MouseMove) << false;
    QTest::newRow("key release") << int(QEvent::KeyRelease) << false;
    QTest::newRow("mouse release") << int(QEvent::MouseButtonRelease) << false;
}

void TestWindowFilters::localInput()
{
    QFETCH(int, type);
    QFETCH(bool, clears);
    std::atomic<bool> startedFromRemote{true};
    velmora::main::LocalHands hands(m_window, &startedFromRemote);
    // The filter is called directly: it must never consume, whatever the event.
    QEvent event{QEvent::Type(type)};
    QCOMPARE(static_cast<QObject &>(hands).eventFilter(m_window, &event), false);
    QCOMPARE(startedFromRemote.load(), !clears);
}

VELMORA_TEST_MAIN_IMPL(QGuiApplication, TestWindowFilters)
#include "tst_windowfilters.moc"
