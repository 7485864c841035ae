// Notices drives being mounted or unmounted and music folders going missing or coming back.
#pragma once
#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QStringList>
#include <QtCore/QTimer>

#include <functional>
#include <memory>
#include <mutex>

class QSocketNotifier;

namespace velmora {

class DriveWatch : public QObject
{
    Q_OBJECT
public:
    // folderList gives the music folders' full paths; it is called on the test's own thread, never
    // on the GUI thread, and never once the watch is gone.
    explicit DriveWatch(std::function<QStringList()> folderList, QObject *parent = nullptr);
    ~DriveWatch() override;

    // Asks for the music folders and tests which are present, both on a thread of its own; asks for
    // one more test when one runs.
    void check();

Q_SIGNALS:
    void drivesChanged();
    void folderBack();

private Q_SLOTS:
    void applicationStateChanged(Qt::ApplicationState state);

private:
    void answer(const QStringList &tested, const QSet<QString> &missingNow);

    // What a test thread shares with the watch: the folder function, called only while the watch
    // lives, and the watch to answer. The mutex guards both; the destructor clears them under it.
    struct Shared
    {
        std::mutex mutex;
        std::function<QStringList()> folderList;
        DriveWatch *watch = nullptr;
    };
    std::shared_ptr<Shared> m_shared;
    QSet<QString> m_missing;
    bool m_firstTestDone = false;
    bool m_checking = false;
    bool m_checkAgain = false;
    QTimer m_settle;
    int m_mountinfo = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace velmora
