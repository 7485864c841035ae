#pragma once
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <atomic>
#include <functional>
#include <memory>

namespace velmora {
class ServingRemote;
class ServingShares;
} // namespace velmora

// The program's life on the desktop as the window and start-up see it: whether it serves paired
// devices (and, with lending, guests) with the window closed, which brings the autostart entry,
// the keep-awake inhibitor and a notification at each change; the orderly quit; the restart once
// this process has gone; the measurement of what the program stores, and its removal once this
// process has gone. Published to the window as "appService". GUI thread.
class AppService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool startHidden READ startHidden CONSTANT)
    Q_PROPERTY(bool serving READ serving NOTIFY servingChanged)
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY servingChanged)
    Q_PROPERTY(bool closeHides READ closeHides CONSTANT)
    Q_PROPERTY(bool autostarts READ autostarts CONSTANT)

public:
    explicit AppService(bool startHidden, QObject *parent = nullptr);
    ~AppService() override;

    // The plain switches of this start without the program path; start-up fills them.
    QStringList restartArguments;

    bool startHidden() const { return m_startHidden; }
    bool serving() const { return m_serving; }
    QString statusLine() const;
    // While serving, closing the window hides it (true on Linux).
    bool closeHides() const { return true; }
    bool autostarts() const;

    // Logs the request, tells everyone who stops work on quitting, and ends the event loop with 0.
    Q_INVOKABLE void quit();
    // Starts the program again once this process has gone, then quits; false (and the program
    // stays open) when the helper could not be started. reason ends the log line ("to use the new
    // album database").
    Q_INVOKABLE bool restart(const QString &reason = QString());
    // Adds the minimised state to a window's states; anything that is not a window is left alone.
    Q_INVOKABLE void minimize(QObject *window);
    // Measures on a pool thread what removal would free and which notes it would leave; answers
    // with dataMeasured. A newer measurement, cancelMeasure, quit and the end of the event loop
    // drop it: a dropped measurement never answers.
    Q_INVOKABLE void measureData(bool keepPlaylists);
    Q_INVOKABLE void cancelMeasure();
    // Hands the removal to the restart script, which starts the program with "--remove-data"
    // once this process has gone, then quits; false (and the program stays open, nothing
    // removed) when the script could not be started.
    Q_INVOKABLE bool removeDataAndQuit(bool keepPlaylists);

    // The remote server and the share store, either may be null; makes the first serving decision,
    // quietly, and makes it again at each of their changes. Neither is owned.
    void attach(velmora::ServingRemote *remote, velmora::ServingShares *shares);

    // Whether first-run work is under way, during which the computer should not fall asleep.
    void setFirstRunAwake(bool on);
    bool firstRunAwake() const { return m_firstRunAwake; }
    // Whether logind holds the computer awake for us, as its last answer said.
    bool awakeHeld() const { return m_awakeHeld; }

    // The texts, for every state of the switches they depend on.
    static QString statusText(bool serving, bool lending, bool closeHides, bool autostarts);
    static QString servingBody(bool awakeHeld, bool lending, bool closeHides);
    static QString closingBody(bool lending);

    // Starts the restart script of a restart and of a removal: velmora::platform::startRestartHelper;
    // tests put a failing one here.
    std::function<bool(qint64 pid, const QString &programPath, const QStringList &arguments)> startHelper;

signals:
    void servingChanged();
    void quitting();
    // The bytes removal would free and the first six of its notes, joined by line feeds.
    void dataMeasured(double bytes, const QString &left);

private:
    void updateServing();
    void notify(const QString &title, const QString &body);
    void setKeepAwake(bool on);
    void applyAutostart(bool on);

    bool m_awakeHeld = false;
    const bool m_startHidden;
    bool m_serving = false;
    bool m_firstRunAwake = false;
    // A restart or a data removal has been handed to the restart script and the program is
    // quitting; never cleared.
    bool m_leaving = false;
    // The stop flag of the latest measurement, shared with its pool task, which only reads it;
    // set here on the GUI thread. Null before the first measurement.
    std::shared_ptr<std::atomic<bool>> m_measureCancel;
    bool m_decided = false;
    QPointer<velmora::ServingRemote> m_remote;
    QPointer<velmora::ServingShares> m_shares;
};
