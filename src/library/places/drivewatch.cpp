#include "drivewatch.h"

#include "common/crashrecord.h"
#include "common/platform.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QMetaObject>
#include <QtCore/QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

#include <thread>

namespace velmora {

DriveWatch::DriveWatch(std::function<QStringList()> folderList, QObject *parent)
    : QObject(parent), m_shared(std::make_shared<Shared>())
{
    m_shared->folderList = std::move(folderList);
    m_shared->watch = this;
    m_settle.setSingleShot(true);
    m_settle.setInterval(1500);
    connect(&m_settle, &QTimer::timeout, this, &DriveWatch::check);

    m_mountinfo = ::open(QFile::encodeName(platform::mountTablePath()).constData(), O_RDONLY | O_CLOEXEC);
    if (m_mountinfo >= 0) {
        // The kernel marks the mount table exceptional whenever a mount comes or goes; reading it
        // to the end clears the mark.
        m_notifier = std::make_unique<QSocketNotifier>(m_mountinfo, QSocketNotifier::Exception);
        connect(m_notifier.get(), &QSocketNotifier::activated, this, [this]() {
            ::lseek(m_mountinfo, 0, SEEK_SET);
            char buffer[4096];
            while (::read(m_mountinfo, buffer, sizeof buffer) > 0) {
            }
            m_settle.start();
        });
    }
    // Coming back to the window is a good moment to look again (a drive may have been plugged in
    // meanwhile); only a GUI application has that signal.
    if (QCoreApplication *app = QCoreApplication::instance()) {
        if (app->metaObject()->indexOfSignal("applicationStateChanged(Qt::ApplicationState)") >= 0)
            connect(app, SIGNAL(applicationStateChanged(Qt::ApplicationState)), this,
                    SLOT(applicationStateChanged(Qt::ApplicationState)));
    }
    check();
}

DriveWatch::~DriveWatch()
{
    {
        // A test thread inside the folder function is waited for: what the function reads goes
        // with the watch's owner.
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->folderList = nullptr;
        m_shared->watch = nullptr;
    }
    m_notifier.reset();
    if (m_mountinfo >= 0)
        ::close(m_mountinfo);
}

void DriveWatch::applicationStateChanged(Qt::ApplicationState state)
{
    if (state == Qt::ApplicationActive)
        m_settle.start();
}

void DriveWatch::check()
{
    if (m_checking) {
        m_checkAgain = true;
        return;
    }
    m_checking = true;
    // The folder list too is asked for here and not on the GUI thread: the function may wait on
    // a lock that a thread stuck on a hung drive holds.
    std::thread([shared = m_shared]() {
        velmora::platform::ensureAltSignalStack();
        QStringList folders;
        {
            std::lock_guard<std::mutex> lock(shared->mutex);
            if (!shared->watch)
                return;
            if (shared->folderList)
                folders = shared->folderList();
        }
        QSet<QString> missing;
        for (const QString &f : std::as_const(folders)) {
            if (f.trimmed().isEmpty())
                continue;
            const QDir dir(f);
            if (!dir.exists() || dir.isEmpty(QDir::Dirs | QDir::Files | QDir::Drives | QDir::NoDotAndDotDot))
                missing.insert(f);
        }
        std::lock_guard<std::mutex> lock(shared->mutex);
        // Queued to the watch itself: an answer still on its way when the watch goes is dropped.
        if (DriveWatch *watch = shared->watch) {
            QMetaObject::invokeMethod(watch, [watch, folders, missing]() {
                watch->answer(folders, missing);
            }, Qt::QueuedConnection);
        }
    }).detach();
}

void DriveWatch::answer(const QStringList &tested, const QSet<QString> &missingNow)
{
    m_checking = false;
    if (tested.isEmpty()) {
        // No music folders: no test, no signal.
        if (m_checkAgain) {
            m_checkAgain = false;
            check();
        }
        return;
    }
    const bool later = m_firstTestDone;
    QStringList back;
    for (const QString &f : std::as_const(m_missing)) {
        if (tested.contains(f) && !missingNow.contains(f))
            back << f;
    }
    if (later && missingNow != m_missing) {
        for (const QString &f : missingNow) {
            if (!m_missing.contains(f))
                qInfo().noquote() << QStringLiteral("[drives] a music folder is not there:") << f;
        }
    }
    m_missing = missingNow;
    m_firstTestDone = true;
    if (!back.isEmpty()) {
        qInfo().noquote() << QStringLiteral("[drives] a music folder is back:") << back.join(QStringLiteral(", "));
        Q_EMIT folderBack();
    }
    if (later)
        Q_EMIT drivesChanged();
    if (m_checkAgain) {
        m_checkAgain = false;
        check();
    }
}

} // namespace velmora
