// The folder picker over the real FolderPortal, on a session bus of the test's own with the
// stand-in portal, in a real window on an X display of the test's own (offscreen where Xvfb does
// not start): the three roads in their order, the late failure, and a Qt dialog that is missing or
// cannot show, through copies of the picker beside stand-ins of that dialog.
#include "common/pathsforqml.h"
#include "desktop/folderportal.h"
#include "logcollector.h"
#include "portalbus.h"
#include "portalstandin.h"
#include "testmain.h"
#include "virtualdisplay.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>
#include <QtGui/QGuiApplication>
#include <QtGui/QWindow>
#include <QtQml/QQmlContext>
#include <QtQml/QQmlEngine>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>
#include <QtQuickTest/quicktest.h>

#include <memory>

using namespace velmora;
using namespace velmora::test;

namespace {

// What the QML tests ask of the C++ side: the stand-in portal, what it received, the log, and
// copies of the picker beside other Qt dialogs.
class Helpers : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString platform READ platform CONSTANT)
    Q_PROPERTY(bool onDisplay MEMBER onDisplay CONSTANT)
public:
    // Xvfb started, so the window is a real X window.
    bool onDisplay = false;
    QTemporaryDir variants;
    std::unique_ptr<PortalStandIn> portal;
    std::unique_ptr<LogCollector> log;

    QString platform() const { return QGuiApplication::platformName(); }

    // Starts the stand-in portal with this plan (see fakeportal.py); false when it did not come up.
    Q_INVOKABLE bool startPortal(const QString &planJson)
    {
        portal = std::make_unique<PortalStandIn>(planJson);
        return portal->isReady();
    }
    Q_INVOKABLE void stopPortal() { portal.reset(); }
    Q_INVOKABLE int calls(const QString &kind) const { return int(PortalStandIn::calls(kind).size()); }
    Q_INVOKABLE QVariantMap lastOpenFile() const
    {
        const QJsonArray all = PortalStandIn::calls(QStringLiteral("OpenFile"));
        return all.isEmpty() ? QVariantMap() : all.last().toObject().toVariantMap();
    }
    Q_INVOKABLE bool release() const { return PortalStandIn::release(); }
    Q_INVOKABLE QString workingFolder() const { return QDir::currentPath(); }
    // Once the portal answers this, everything it sent before is on its way to the picker.
    Q_INVOKABLE bool ping() const { return PortalStandIn::ping(); }
    // Every line logged from now on, the QML engine's included. Called by a TestCase: the test
    // log's handler is in place by then and still gets every line.
    Q_INVOKABLE void collectLog()
    {
        if (!log)
            log = std::make_unique<LogCollector>(LogCollector::PassOn::Everything);
        LogCollector::clear();
    }
    Q_INVOKABLE int logCount(const QString &containing) const { return LogCollector::count(containing); }
    // The portal's name for the window that holds the item.
    Q_INVOKABLE QString windowHandle(QQuickItem *item) const
    {
        return item && item->window() ? FolderPortal::parentHandle(item->window()) : QString();
    }

    // The program's FolderPicker.qml copied into a folder of its own beside another
    // QtFolderDialog.qml: "missing" (its module is not there, so its Loader fails) or "cannot show"
    // (its tryOpen() answers false).
    Q_INVOKABLE QUrl pickerBeside(const QString &dialog)
    {
        const QString dir = variants.path() + QLatin1Char('/') + QString(dialog).replace(QLatin1Char(' '), QLatin1Char('_'));
        QDir().mkpath(dir);
        QFile::remove(dir + QStringLiteral("/FolderPicker.qml"));
        if (!QFile::copy(QStringLiteral(":/VelmoraUi/FolderPicker.qml"), dir + QStringLiteral("/FolderPicker.qml")))
            return QUrl();
        QByteArray text;
        if (dialog == QLatin1String("missing"))
            text = "import QtQuick\nimport VelmoraNoSuchDialogs\nItem {}\n";
        else
            text = "import QtQuick\nItem { signal picked(string path)\n"
                   "  property int asked: 0\n  function tryOpen() { asked++; return false } }\n";
        QFile f(dir + QStringLiteral("/QtFolderDialog.qml"));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text) != text.size())
            return QUrl();
        return QUrl::fromLocalFile(dir + QStringLiteral("/FolderPicker.qml"));
    }
};

class Setup : public QObject
{
    Q_OBJECT
    Helpers m_helpers;
    PathsForQml m_paths;

public:
    explicit Setup(bool onDisplay) { m_helpers.onDisplay = onDisplay; }

public slots:
    void applicationAvailable() { registerVelmoraTypes(); }
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->rootContext()->setContextProperty(QStringLiteral("helpers"), &m_helpers);
        engine->rootContext()->setContextProperty(QStringLiteral("paths"), &m_paths);
        engine->addImportPath(QStringLiteral("qrc:/"));
    }
    void cleanupTestCase()
    {
        m_helpers.portal.reset();
        m_helpers.log.reset();
    }
};

} // namespace

int main(int argc, char **argv)
{
    IsolatedHome home;
    if (!home.isValid())
        return 2;
    // Before anything touches the session bus.
    PortalBus bus;
    if (bus.address().isEmpty())
        qFatal("dbus-daemon did not start");
    // A real window, so the portal is told the picker's own window.
    VirtualDisplay display;
    if (!display.name().isEmpty()) {
        qputenv("DISPLAY", display.name().toUtf8());
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    Setup setup(!display.name().isEmpty());
    return quick_test_main_with_setup(argc, argv, "folderpicker", VELMORA_SOURCE_DIR "/tests/app/picker/qml", &setup);
}

#include "tst_folderpicker.moc"
