// The tidy pass that every opening starts on a thread of its own (the rest of the schema ladder,
// the launch heals and the wall's threshold catch-up), and the tidying note the window shows while
// the ladder's steps or the heals run. Owned by the Library, whose tidying properties it feeds and
// whose signals it emits.
#pragma once
#include <QtCore/QString>
#include <QtSql/QSqlDatabase>

#include <atomic>
#include <functional>
#include <thread>

class Library;

namespace velmora::jobs {

class LaunchTidy
{
public:
    explicit LaunchTidy(Library &library);
    LaunchTidy(const LaunchTidy &) = delete;
    LaunchTidy &operator=(const LaunchTidy &) = delete;

    // GUI thread: starts the tidy unless one runs.
    void start();
    bool running() const { return m_running.load(); }
    // GUI thread: waits for the tidy, if one ran (also the Library's destructor).
    void wait();
    // GUI thread.
    bool tidying() const { return m_tidying; }
    QString note() const { return m_note; }
    // The schema ladder on the caller's connection, with the tidying note while steps run.
    bool runMigrations(QSqlDatabase &db, int target, QString *errorText);
    // Called on the tidy thread before the tidy begins; tests hold the tidy with it. Empty lets it
    // begin at once.
    static void setStartProbe(std::function<void()> probe);

private:
    void body();
    void launchHeals(QSqlDatabase &db);
    void setTidying(bool on, const QString &note);
    void postTidying(bool on, const QString &note);

    Library &m_library;

    // GUI thread only.
    bool m_tidying = false;
    QString m_note;

    std::atomic<bool> m_running{false};      // raised on the GUI thread, lowered by the tidy thread
    std::atomic<bool> m_healsRunning{false}; // written by the tidy thread, read on the GUI thread
    std::thread m_thread; // GUI thread; joined before the next tidy and in the Library's destructor
};

} // namespace velmora::jobs
