#include "startup.h"

#include "common/settings.h"
#include "app/startup/uiwatchdog.h"
#include "desktop/datalocations.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QStandardPaths>
#include <QtCore/QSysInfo>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtGui/QIcon>
#include <QtQml/QQmlContext>
#include <QtQml/QQmlEngine>
#include <QtQuick/QQuickWindow>
#include <QtQuick/QSGRendererInterface>

#include <malloc.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace velmora {
namespace {
int interceptorsRemoved = 0;
}

qint64 openFilesTarget(qint64 soft, qint64 hard)
{
    if (soft >= hard)
        return -1;
    return qMin<qint64>(hard, 65536);
}

void prepareProcess()
{
    ::umask(077);
    // SQLite's allocation counters take one process-wide lock on every allocation: the list models'
    // questions run side by side on their own connections and waited on each other there. Nothing
    // reads the counters. Must come before the first connection opens.
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        const qint64 hard = limit.rlim_max == RLIM_INFINITY ? std::numeric_limits<qint64>::max()
                                                            : qint64(limit.rlim_max);
        const qint64 soft = limit.rlim_cur == RLIM_INFINITY ? std::numeric_limits<qint64>::max()
                                                            : qint64(limit.rlim_cur);
        const qint64 target = openFilesTarget(soft, hard);
        if (target >= 0) {
            limit.rlim_cur = rlim_t(target);
            ::setrlimit(RLIMIT_NOFILE, &limit);
        }
    }
}

bool needsNoWindow(int argc, char **argv)
{
    bool version = false;
    bool removal = false;
    bool showResult = false;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "--help" || arg == "-h")
            return true;
        removal = removal || arg == "--remove-data";
        showResult = showResult || arg == "--show-result";
        version = version || arg == "--version" || arg == "-v";
    }
    return removal ? !showResult : version;
}

void setEnvironmentDefaults()
{
    if (qEnvironmentVariableIsEmpty("QML_PIXMAP_CACHE_LIMIT"))
        qputenv("QML_PIXMAP_CACHE_LIMIT", "67108864");
    if (qEnvironmentVariableIsEmpty("QT_QUICK_CONTROLS_STYLE"))
        qputenv("QT_QUICK_CONTROLS_STYLE", "Fusion");
}

QString whyFolderCannotBeMade(const QString &path)
{
    QFileInfo step(QDir::cleanPath(QDir(path).absolutePath()));
    while (!step.exists() && !step.isRoot() && step.absoluteFilePath() != step.absolutePath())
        step = QFileInfo(step.absolutePath());
    if (!step.exists())
        return QStringLiteral("no part of the path exists");
    if (!step.isDir())
        return QStringLiteral("%1 is a file, not a folder").arg(QDir::toNativeSeparators(step.absoluteFilePath()));
    return QStringLiteral("no permission to create folders in %1")
        .arg(QDir::toNativeSeparators(step.absoluteFilePath()));
}

bool prepareSettingsFolder()
{
    const QString dir = settingsDir();
    if (dir.isEmpty())
        return false;
    QDir().mkpath(dir);
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (QFileInfo(dir).isDir())
        return true;
    // Without it nothing is kept between runs and no second instance is kept out, so say so.
    qWarning().noquote() << QStringLiteral("[lock] the settings folder %1 cannot be created (%2): settings "
                                           "will not be kept and nothing stops a second Velmora")
                                .arg(QDir::toNativeSeparators(dir), whyFolderCannotBeMade(dir));
    return false;
}

void tidySettingsLeftovers()
{
    const QString file = Settings().fileName();
    const QFileInfo conf(file);
    // The lock is made empty and its holder's name written next: an empty one older than that
    // moment is a run that was killed in between, and no holder will ever release it.
    const QFileInfo lock(file + QStringLiteral(".lock"));
    if (lock.exists() && lock.size() == 0) {
        const qint64 age = lock.lastModified().msecsTo(QDateTime::currentDateTime());
        if (age < 1000)
            QThread::msleep(ulong(1000 - std::max<qint64>(age, 0)));
        if (QFileInfo(lock.filePath()).size() == 0 && QFile::remove(lock.filePath()))
            qInfo().noquote() << "[start] removed the settings lock an ended run left empty";
    }
    // The settings are written whole into "Velmora.conf.XXXXXX" and renamed over the file: a copy
    // still under that name is a write that never took place.
    static const QRegularExpression copy(QStringLiteral("\\A%1\\.[A-Za-z0-9]{6}\\z")
                                                 .arg(QRegularExpression::escape(conf.fileName())));
    const QFileInfoList beside = conf.dir().entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo &f : beside) {
        if (copy.match(f.fileName()).hasMatch() && QFile::remove(f.filePath()))
            qInfo().noquote() << "[start] removed a copy of the settings an ended run never put in place:"
                              << f.fileName();
    }
}

QString startBanner()
{
    return QStringLiteral("Velmora ") + versionText() + QStringLiteral(" \u00b7 ") + QSysInfo::prettyProductName()
           + QStringLiteral(" \u00b7 ") + QSysInfo::currentCpuArchitecture();
}

QIcon windowIcon()
{
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256, 512})
        icon.addFile(QStringLiteral(":/icons/velmora-%1.png").arg(size), QSize(), QIcon::Normal, QIcon::Off);
    return icon;
}

QString licenceFolder()
{
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/licenses");
    return QFileInfo(folder + QStringLiteral("/THIRD-PARTY-NOTICES.txt")).isFile() ? folder : QString();
}

QString dataFolder()
{
    return dataFolderPath();
}

void removeUrlInterceptors(QQmlEngine &engine)
{
    // The application engine's file selector would make every picture load look at the music
    // disks from the window's thread.
    const auto interceptors = engine.urlInterceptors();
    for (QQmlAbstractUrlInterceptor *interceptor : interceptors) {
        engine.removeUrlInterceptor(interceptor);
        ++interceptorsRemoved;
    }
}

void logUrlInterceptorCount()
{
    if (interceptorsRemoved > 0)
        qInfo().noquote() << QStringLiteral("[ui] Qt's file selector removed (%1)").arg(interceptorsRemoved);
    else
        qWarning().noquote() << QStringLiteral(
            "[ui] Qt's file selector was not found - cover loads may stat the music disks on the window's thread");
}

void scheduleStartupTiming(QCoreApplication &app)
{
    auto *clock = new QElapsedTimer;
    clock->start();
    QTimer::singleShot(0, Qt::PreciseTimer, &app, [clock] {
        qInfo().noquote() << QStringLiteral("[ui] startup: %1 ms until the window could answer").arg(clock->elapsed());
        restartUiHoldTimer();
        delete clock;
    });
}

void releaseStartMemory(QQuickWindow *window)
{
    // Building the window compiles and drops a great deal on several threads; glibc keeps those
    // pages in its arenas, where they would count as the window's for the whole session.
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [window] {
        QTimer::singleShot(2000, window, [] { malloc_trim(0); });
    }, Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
}

void onSceneGraphReady(QQuickWindow *window, QQmlEngine *engine)
{
    if (window->rendererInterface()->graphicsApi() != QSGRendererInterface::Software)
        return;
    engine->rootContext()->setContextProperty(QStringLiteral("vizAvailable"), false);
    qInfo().noquote() << QStringLiteral("Software rendering — the visualiser face is not offered.");
}

} // namespace velmora
