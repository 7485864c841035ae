#include "startup.h"

#include "app/common/ffmpeglog.h"
#include "app/common/runlog.h"
#include "app/common/settings.h"

#include <QtGui/QGuiApplication>
#include <QtQml/QQmlApplicationEngine>

namespace velmora {

int runProgram(int argc, char **argv)
{
    installLogHandler();
    installFfmpegLogRouting();
    QGuiApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Velmora"));
    app.setApplicationVersion(versionText());
    QQmlApplicationEngine engine;
    engine.load(QUrl(QStringLiteral("qrc:/VelmoraUi/main.qml")));
    if (engine.rootObjects().isEmpty())
        return -1;
    return app.exec();
}

} // namespace velmora
