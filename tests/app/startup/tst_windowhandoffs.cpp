// The start options that hand a record to the window: "--nowplaying" with a folder opens the
// library's record of it, "--play" then plays it, "--tagedit" opens the tag editor on it, and a
// record the window cannot open is said in a sentence instead of being waited for.
#include "app/startup/startoptions.h"
#include "app/startup/windowhandoffs.h"
#include "library/library.h"
#include "logcollector.h"
#include "modelsfixture.h"
#include "testmain.h"

#include <QtCore/QDir>
#include <QtGui/QGuiApplication>
#include <QtQml/QQmlComponent>
#include <QtQml/QQmlEngine>
#include <QtQuick/QQuickWindow>

#include <memory>

using namespace velmora;
using namespace velmora::test;

namespace {

// A window that opens and plays as the program's does, in the functions the hand-offs call.
const char *const listeningWindow = R"(
import QtQuick
Window {
    property var opened: null
    property int played: -1
    // Opening a record shows its front, as the record page does.
    property int pageIndex: 0
    function openAlbum(a, trackIdx, viaPerson) { opened = a; pageIndex = 0 }
    function playTrack(i) { played = i }
    // What the record page showed when the tag editor was asked for.
    property var editedTitle: null
    property int edits: 0
    function openTagEditor() { edits++; editedTitle = opened ? opened.title : "" }
    // The folder a radio was started from, as the station is handed it.
    property string radioFrom: ""
    function startRadio(dir, title, index) { radioFrom = dir }
}
)";

// A window without the record page's entry: every opening is refused.
const char *const deafWindow = R"(
import QtQuick
Window {
    property int played: -1
    function playTrack(i) { played = i }
}
)";

// A window whose settings screen stands only after `delay` ms, as the asynchronous loader leaves
// it on a busy machine: the screen is in the window's tree a while before the loader has finished
// it and says it is ready. The screen notes what it was asked to open, and whether it stood then.
const char *const slowSettingsWindow = R"(
import QtQuick
Window {
    id: win
    property int delay: 0
    property bool hasLoader: true
    Item {
        id: loader
        objectName: win.hasLoader ? "settingsLoader" : "other"
        property bool active: true
        property int status: 2 // Loader.Loading
        property var item: null
    }
    property var opened: []
    Timer {
        id: appearing
        interval: delay; running: delay >= 0
        onTriggered: { screen = screenComp.createObject(contentItem); finishing.start() }
        property var screen: null
    }
    Timer {
        id: finishing
        interval: 300
        onTriggered: { loader.item = appearing.screen; loader.status = 1 }
    }
    Component {
        id: screenComp
        Item {
            objectName: "settingsView"
            function note(what) { opened = opened.concat([loader.status === 1 ? what : what + " before it stood"]) }
            function openGroup(g) { note(g) }
            function startAddFolder() { note("+add") }
        }
    }
}
)";

} // namespace

class TestWindowHandOffs : public QObject
{
    Q_OBJECT

    std::unique_ptr<LookFixture> m_f;
    QQmlEngine m_engine;

    std::unique_ptr<QQuickWindow> window(const char *qml)
    {
        QQmlComponent component(&m_engine);
        component.setData(qml, QUrl());
        auto *made = qobject_cast<QQuickWindow *>(component.create());
        if (!made)
            qWarning() << component.errorString();
        return std::unique_ptr<QQuickWindow>(made);
    }

    static EarlyStartOptions nowPlaying(const QString &folder)
    {
        EarlyStartOptions early;
        early.nowPlaying = true;
        early.nowPlayingFolder = folder;
        return early;
    }

private slots:
    void initTestCase()
    {
        m_f = std::make_unique<LookFixture>();
        QVERIFY(m_f->isValid());
        QVERIFY(commitAlbums(*m_f, {{"Pink Album", "Pink Album", "", "Rock", {"One", "Two"}},
                                   {"Nameless", "Nameless", "", "Rock", {"One"}}}));
        // A record stored without a title, as a look once stored an image named only for its kind.
        QVERIFY(m_f->run(QStringLiteral("UPDATE albums SET title='' WHERE title='Nameless'")));
    }
    void cleanupTestCase() { m_f.reset(); }

    void heldRecordOpensAndPlays_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::newRow("a named record") << "Pink Album";
        QTest::newRow("a record without a title") << "Nameless";
    }

    void heldRecordOpensAndPlays()
    {
        QFETCH(QString, folder);
        const auto win = window(listeningWindow);
        QVERIFY(win);
        const QString path = m_f->path(folder);
        applyWindowHandOffs(win.get(), &m_f->library(), {QStringLiteral("--nowplaying"), path, QStringLiteral("--play")},
                            nowPlaying(path));
        QVERIFY(!win->property("opened").isNull());
        QTRY_COMPARE_WITH_TIMEOUT(win->property("played").toInt(), 0, 10000);
    }

    // "--page" with "--nowplaying" opens the record at that face: the opening's own return to the
    // front does not undo it. Without "--page" the front stays.
    void recordOpensAtTheAskedFace_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("shown");
        QTest::newRow("the third face") << 2 << 2;
        QTest::newRow("the front, asked") << 0 << 0;
        QTest::newRow("not asked") << -1 << 0;
    }
    void recordOpensAtTheAskedFace()
    {
        QFETCH(int, page);
        QFETCH(int, shown);
        const auto win = window(listeningWindow);
        QVERIFY(win);
        win->setProperty("pageIndex", 5); // what an earlier step may have left
        const QString path = m_f->path(QStringLiteral("Pink Album"));
        EarlyStartOptions early = nowPlaying(path);
        early.page = page;
        QStringList line{QStringLiteral("--nowplaying"), path};
        if (page >= 0)
            line << QStringLiteral("--page") << QString::number(page);
        applyWindowHandOffs(win.get(), &m_f->library(), line, early);
        QVERIFY(!win->property("opened").isNull());
        QCOMPARE(win->property("pageIndex").toInt(), shown);
    }

    // "--tagedit" asks for the editor once, after the named record is on the page: asked before,
    // it found the window's empty record and opened nothing.
    void tagEditorOpensOnTheNamedRecord()
    {
        const auto win = window(listeningWindow);
        QVERIFY(win);
        const QString path = m_f->path(QStringLiteral("Pink Album"));
        const QStringList line{QStringLiteral("--nowplaying"), path, QStringLiteral("--tagedit")};
        applyUiStartOptions(win.get(), line, nowPlaying(path));
        QCOMPARE(win->property("edits").toInt(), 0);
        applyWindowHandOffs(win.get(), &m_f->library(), line, nowPlaying(path));
        QCOMPARE(win->property("edits").toInt(), 1);
        QCOMPARE(win->property("editedTitle").toString(), QStringLiteral("Pink Album"));
    }

    void recordTheWindowCannotOpenIsSaid()
    {
        LogCollector log;
        const auto win = window(deafWindow);
        QVERIFY(win);
        const QString path = m_f->path(QStringLiteral("Pink Album"));
        applyWindowHandOffs(win.get(), &m_f->library(), {QStringLiteral("--nowplaying"), path, QStringLiteral("--play")},
                            nowPlaying(path));
        // The play hand-off runs from the event loop; once it has, nothing is left waiting.
        QTRY_COMPARE_WITH_TIMEOUT(log.count(QStringLiteral("could not open the record of ") + path), 2, 10000);
        QCOMPARE(log.count(QStringLiteral("--nowplaying: openAlbum invoke failed")), 2);
        QCOMPARE(log.count(QStringLiteral("waiting for the library")), 0);
        Q_EMIT m_f->library().shelvesChanged();
        QCoreApplication::processEvents();
        QCOMPARE(log.count(QStringLiteral("could not open the record of ")), 2);
        QCOMPARE(win->property("played").toInt(), -1);
    }

    // "--radiofrom" with a folder as a listener types it: relative, with a slash at its end, or
    // under "~"; and one the library holds only a moment later.
    void radioFromATypedFolder_data()
    {
        QTest::addColumn<QString>("form");
        QTest::newRow("the whole path") << "whole";
        QTest::newRow("relative to where it was started") << "relative";
        QTest::newRow("with a slash at its end") << "slash";
        QTest::newRow("under ~") << "home";
        QTest::newRow("relative, with dots") << "dots";
    }
    void radioFromATypedFolder()
    {
        QFETCH(QString, form);
        const QString path = m_f->path(QStringLiteral("Pink Album"));
        const QString parent = QFileInfo(path).absolutePath();
        const QString wasHere = QDir::currentPath();
        const QByteArray wasHome = qgetenv("HOME");
        QString typed = path;
        if (form == QLatin1String("relative") || form == QLatin1String("dots")) {
            QVERIFY(QDir::setCurrent(parent));
            typed = form == QLatin1String("relative") ? QStringLiteral("Pink Album")
                                                      : QStringLiteral("./../%1/Pink Album/").arg(QFileInfo(parent).fileName());
        } else if (form == QLatin1String("slash")) {
            typed = path + QStringLiteral("/");
        } else if (form == QLatin1String("home")) {
            qputenv("HOME", parent.toUtf8());
            typed = QStringLiteral("~/Pink Album");
        }
        const auto win = window(listeningWindow);
        QVERIFY(win);
        applyWindowHandOffs(win.get(), &m_f->library(), {QStringLiteral("--radiofrom"), typed}, EarlyStartOptions());
        QDir::setCurrent(wasHere);
        qputenv("HOME", wasHome);
        QTRY_VERIFY_WITH_TIMEOUT(!win->property("radioFrom").toString().isEmpty(), 5000);
        QCOMPARE(win->property("radioFrom").toString(),
                 m_f->library().albumByDir(path).value(QStringLiteral("path")).toString());
    }

    // "--screen settings:<word>" opens the group once the screen stands, also when it stands only
    // after the 400 ms the option waits; the word "addfolder" starts adding a folder instead.
    void settingsGroupOpensWhenTheScreenStands_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<int>("delay");
        QTest::addColumn<QString>("expected");
        QTest::newRow("standing at once") << "records" << 0 << "records";
        QTest::newRow("standing a second late") << "pictures" << 1200 << "pictures";
        QTest::newRow("adding a folder, late") << "addfolder" << 900 << "+add";
        QTest::newRow("in the window before it stands") << "music" << 250 << "music";
    }
    void settingsGroupOpensWhenTheScreenStands()
    {
        QFETCH(QString, word);
        QFETCH(int, delay);
        QFETCH(QString, expected);
        const auto win = window(slowSettingsWindow);
        QVERIFY(win);
        win->setProperty("delay", delay);
        applyWindowHandOffs(win.get(), &m_f->library(), {QStringLiteral("--screen"), QStringLiteral("settings:") + word},
                            EarlyStartOptions());
        QTRY_COMPARE_WITH_TIMEOUT(win->property("opened").toStringList(), QStringList{expected}, 8000);
        // Asked once only, however long the screen took.
        QTest::qWait(300);
        QCOMPARE(win->property("opened").toStringList(), QStringList{expected});
    }

    // A window with no settings screen on its way says so instead of waiting.
    void settingsGroupWithoutTheScreenIsSaid()
    {
        const auto win = window(slowSettingsWindow);
        QVERIFY(win);
        win->setProperty("delay", -1);
        win->setProperty("hasLoader", false);
        LogCollector log;
        applyWindowHandOffs(win.get(), &m_f->library(), {QStringLiteral("--screen"), QStringLiteral("settings:music")},
                            EarlyStartOptions());
        QTRY_COMPARE_WITH_TIMEOUT(LogCollector::count(QStringLiteral("the settings page is not there to open music")), 1, 5000);
        QCOMPARE(win->property("opened").toStringList(), QStringList());
    }

    void radioFromAFolderTheLibraryHoldsLater()
    {
        LogCollector log;
        const auto win = window(listeningWindow);
        QVERIFY(win);
        const QString path = m_f->path(QStringLiteral("Late Album"));
        applyWindowHandOffs(win.get(), &m_f->library(), {QStringLiteral("--radiofrom"), path}, EarlyStartOptions());
        QTRY_COMPARE_WITH_TIMEOUT(log.count(QStringLiteral("the radio starts once it does")), 1, 5000);
        QVERIFY(win->property("radioFrom").toString().isEmpty());
        QVERIFY(commitAlbums(*m_f, {{"Late Album", "Late Album", "", "Rock", {"One"}}}));
        Q_EMIT m_f->library().albumCountChanged();
        QTRY_VERIFY_WITH_TIMEOUT(!win->property("radioFrom").toString().isEmpty(), 5000);
        QCOMPARE(win->property("radioFrom").toString(),
                 m_f->library().albumByDir(path).value(QStringLiteral("path")).toString());
    }
};

VELMORA_TEST_MAIN_IMPL(QGuiApplication, TestWindowHandOffs)
#include "tst_windowhandoffs.moc"
