// Notices drives being mounted or unmounted and music folders going missing or coming back.
#pragma once
#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QStringList>
#include <QtCore/QTimer>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace velmora {

class DriveWatch : public QObject
{
    Q_OBJECT
public:
    // folderList gives the music folders' full paths; it is called on the GUI thread only.
    explicit DriveWatch(std::function<QStringList()> folderList, QObject *parent = nullptr);
    ~DriveWatch() override;

    // Tests which music folders are present, on a thread of its own; asks for one more test when
    // one runs.
    void check();

Q_SIGNALS:
    void drivesChanged();
    void folderBack();

private Q_SLOTS:
    void applicationStateChanged(Qt::ApplicationState state);

private:
    void answer(const QStringList &tested, const QSet<QString> &missingNow);

    std::function<QStringList()> m_folderList;
    QSet<QString> m_missing;
    bool m_firstTestDone = false;
    bool m_checking = false;
    bool m_checkAgain = false;
    QTimer m_settle;
    int m_mountinfo = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace velmora
