#pragma once
#include <QtCore/QObject>
#include <QtCore/QStringList>

// The program's life on the desktop as the window and start-up see it. For now it holds what
// start-up needs: whether the window starts hidden, the switches a restart passes again, and the
// orderly quit. Serving with the window closed, restart, measuring and removing data join it later.
class AppService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool startHidden READ startHidden CONSTANT)

public:
    explicit AppService(bool startHidden, QObject *parent = nullptr);
    ~AppService() override;

    bool startHidden() const { return m_startHidden; }

    // The plain switches of this start without the program path; start-up fills them.
    QStringList restartArguments;

    // Logs the request, tells everyone who stops work on quitting, and ends the event loop with 0.
    Q_INVOKABLE void quit();

    // Whether first-run work is under way, during which the computer should not fall asleep.
    void setFirstRunAwake(bool on);
    bool firstRunAwake() const { return m_firstRunAwake; }

signals:
    void quitting();

private:
    const bool m_startHidden;
    bool m_firstRunAwake = false;
};
