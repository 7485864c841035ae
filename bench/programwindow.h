// The program's window as main builds it, for the benchmarks' children: the library, the engine,
// the object graph and the window's other context objects, then main.qml.
#pragma once
#include "art/coverstore.h"
#include "art/thumbprovider.h"
#include "common/pathsforqml.h"
#include "desktop/folderportal.h"
#include "app/startup/objectgraph.h"
#include "app/startup/startup.h"
#include "desktop/problemreport.h"
#include "audio/audioengine.h"
#include "library/library.h"
#include "common/loc.h"
#include "models/modeltypes.h"
#include "records/mbdownload.h"
#include "records/recordsfolder.h"

#include <QtQml/QQmlApplicationEngine>
#include <QtQml/QQmlContext>
#include <QtQuick/QQuickWindow>

namespace velmora::bench {

struct ProgramWindow
{
    // main names the album database's folder before anything can ask for it; opening a record
    // asks, and an unnamed folder stops the process.
    bool dataDirSet = (mb::setDataDir(dataFolder()), true);
    Library library;
    AudioEngine engine;
    // Set before the graph is built, as the program sets the device it was asked for.
    bool deviceSet = (engine.setDevice(QStringLiteral("hw:0,0")), true);
    ObjectGraph graph{library, engine, {QStringLiteral("velmora")}};
    MbDownload notice;
    ProblemReport report;
    PathsForQml paths;
    QQmlApplicationEngine qml;

    // Loads main.qml; the window, or null when it did not load.
    QQuickWindow *load()
    {
        setAnchorLookups({loc::resolveKey, loc::keyOrEmpty});
        QQmlContext *c = qml.rootContext();
        qml.addImageProvider(QStringLiteral("thumb"), new ThumbProvider(thumbsFolder()));
        graph.publish(*c);
        c->setContextProperty(QStringLiteral("mbdl"), &notice);
        c->setContextProperty(QStringLiteral("problemReport"), &report);
        c->setContextProperty(QStringLiteral("paths"), &paths);
        c->setContextProperty(QStringLiteral("appVersion"), QStringLiteral("bench"));
        c->setContextProperty(QStringLiteral("logFolder"), QString());
        c->setContextProperty(QStringLiteral("licenceFolder"), QString());
        registerVelmoraTypes();
        registerModelTypes();
        qml.load(QUrl(QStringLiteral("qrc:/VelmoraUi/main.qml")));
        auto *window = qml.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(qml.rootObjects().first());
        if (window)
            releaseStartMemory(window);
        return window;
    }
};

} // namespace velmora::bench
